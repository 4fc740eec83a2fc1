#include "KeldaUtils.h"

#include <cerrno>
#include <cstdio>
#include <fstream>
#include <sstream>

#include "util/FileContents.h"
#include "util/MemoryBudget.h"

namespace {

// One formatted extraction of T from the text; value-initialised T when it fails.
template <class T>
T readOne(const std::string& text) {
  std::istringstream in(text);
  T value{};
  if (!(in >> value)) return T{};
  return value;
}

// Repeated extractions of T until one fails.
template <class T>
std::vector<T> readAll(const std::string& text) {
  std::istringstream in(text);
  std::vector<T> values;
  T value{};
  while (in >> value) values.push_back(value);
  return values;
}

// What the memory refusal of get_file_contents names: "<what> would need <n> GB, more than the
// <m> GB of memory available to this process."
const char* const kFileTooLarge = "The file";

// Reads a stream that has no size, such as a pipe, to its end, after the byte already taken.
// Refuses (closing the file) a stream whose string, with its old and new storage while it grows,
// would not fit in the budget.
void readToTheEnd(std::FILE* file, int first, std::string& contents,
                  const kelda_internal::MemoryBudget& budget) {
  if (first != EOF) contents.push_back(static_cast<char>(first));
  char chunk[65536];
  for (std::size_t n; (n = std::fread(chunk, 1, sizeof chunk, file)) > 0;) {
    const double size = static_cast<double>(contents.size() + n);
    if (size > static_cast<double>(contents.capacity())) {
      try {
        budget.require(kelda_internal::heapBlockBytes(static_cast<double>(contents.capacity())) +
                       kelda_internal::heapBlockBytes(2.0 * size));
      } catch (...) {
        std::fclose(file);
        throw;
      }
    }
    contents.append(chunk, n);
  }
}

// Refuses (closing the file) a file of that size whose string would not fit in the budget.
void requireFileMemory(std::FILE* file, long size, kelda_internal::MemoryBudget& budget) {
  try {
    budget.add(kelda_internal::heapBlockBytes(static_cast<double>(size) + 1.0));
  } catch (...) {
    std::fclose(file);
    throw;
  }
}

}  // namespace

int toInt(const std::string& text) {
  return readOne<int>(text);
}
unsigned int toUInt(const std::string& text) {
  return readOne<unsigned int>(text);
}
long long toLng(const std::string& text) {
  return readOne<long long>(text);
}
double toDbl(const std::string& text) {
  return readOne<double>(text);
}
bool toBool(const std::string& text) {
  return readOne<bool>(text);
}

std::vector<int> toInts(const std::string& text) {
  return readAll<int>(text);
}
std::vector<long long> toLngs(const std::string& text) {
  return readAll<long long>(text);
}
std::vector<double> toDbls(const std::string& text) {
  return readAll<double>(text);
}

std::string kelda_internal::readFile(const char* path, MemoryBudget& budget) {
  std::FILE* file = std::fopen(path, "rb");
  if (file == nullptr) throw errno;
  // A folder opens like a file but cannot be read; its reported size would be meaningless.
  const int first = std::fgetc(file);
  if (first == EOF && std::ferror(file)) {
    const int error = errno;
    std::fclose(file);
    throw error;
  }
  std::string contents;
  long size = -1;
  if (std::fseek(file, 0, SEEK_END) == 0) size = std::ftell(file);
  if (size >= 0) {
    if (size > 0) {
      requireFileMemory(file, size, budget);
      contents.resize(static_cast<std::string::size_type>(size));
      std::rewind(file);
      const std::size_t read = std::fread(&contents[0], 1, contents.size(), file);
      (void)read;  // a short read leaves the rest of the string as NUL bytes
    }
  } else {
    readToTheEnd(file, first, contents, budget);
    budget.add(heapBlockBytes(static_cast<double>(contents.capacity()) + 1.0));
  }
  std::fclose(file);
  return contents;
}

std::string get_file_contents(const char* path) {
  kelda_internal::MemoryBudget budget(kFileTooLarge);
  return kelda_internal::readFile(path, budget);
}

bool file_exists(const std::string& path) {
  std::ifstream in(path);
  return in.good();
}
