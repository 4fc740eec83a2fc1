#include "KeldaUtils.h"

#include <cerrno>
#include <cstdio>
#include <fstream>
#include <sstream>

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

// Reads a stream that has no size, such as a pipe, to its end, after the byte already taken.
// Refuses (closing the file) a stream that would not fit in memory.
void readToTheEnd(std::FILE* file, int first, std::string& contents) {
  if (first != EOF) contents.push_back(static_cast<char>(first));
  char chunk[65536];
  for (std::size_t n; (n = std::fread(chunk, 1, sizeof chunk, file)) > 0;) {
    contents.append(chunk, n);
    try {
      kelda_internal::requireMemory(4.0 * static_cast<double>(contents.size()), "The file");
    } catch (...) {
      std::fclose(file);
      throw;
    }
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

std::string get_file_contents(const char* path) {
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
      contents.resize(static_cast<std::string::size_type>(size));
      std::rewind(file);
      const std::size_t read = std::fread(&contents[0], 1, contents.size(), file);
      (void)read;  // a short read leaves the rest of the string as NUL bytes
    }
  } else {
    readToTheEnd(file, first, contents);
  }
  std::fclose(file);
  return contents;
}

bool file_exists(const std::string& path) {
  std::ifstream in(path);
  return in.good();
}
