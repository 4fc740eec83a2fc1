// Fuzzes the reader of binary solutions: loadSolutionBinary into the table of the small model,
// kept in full rows and in compact storage, of the input and of the input with its two checksums
// written anew (so that mutations reach the checks behind them). For a sized table it throws only
// std::runtime_error, the table keeps its shape whatever the bytes hold, and a file it accepts in
// the table's own storage is written back byte for byte.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <sstream>
#include <stdexcept>
#include <string>

#include "KeldaModel.h"
#include "SolutionBinary.h"
#include "support/FuzzInput.h"
#include "support/SmallModel.h"

namespace {

const KeldaSolution& pristineTable(SolutionStorage storage) {
  static const KeldaSolution rows = smallModel().solution;
  static const KeldaSolution compact = [] {
    KeldaSolution table = smallModel().solution;
    table.useStorage(SolutionStorage::Compact);
    return table;
  }();
  return storage == SolutionStorage::Compact ? compact : rows;
}

void requireShape(const KeldaSolution& table, SolutionStorage storage) {
  const KeldaSolution& shape = pristineTable(storage);
  require(table.timesteps.size() == shape.timesteps.size(), "load changed the number of timesteps");
  for (std::size_t t = 0; t < shape.timesteps.size(); ++t) {
    const KeldaSolutionAtTime& atTime = table.timesteps[t];
    require(atTime.storage == storage, "load changed the storage");
    require(atTime.rowCount() == shape.timesteps[t].rowCount(), "load changed the number of rows");
    for (const KeldaSolutionPoint& point : atTime.points) {
      require(point.state.size() == 2 && point.decision.size() == 1 && point.random.size() <= 1 &&
                  point.next.indices.size() <= 2 && point.next.snappedValues.size() <= 2 &&
                  point.next.values.size() <= 2,
              "load gave a row lists of impossible lengths");
    }
  }
}

// True when the bytes declare the storage (the uint32 after the two sizes and two int32s).
bool declares(const std::string& bytes, SolutionStorage storage) {
  const std::size_t at = 8 + 4 + 4 + 8 + 8 + 4 + 4;
  if (bytes.size() < at + 4) return false;
  return static_cast<unsigned char>(bytes[at]) == static_cast<int>(storage) && bytes[at + 1] == 0 &&
         bytes[at + 2] == 0 && bytes[at + 3] == 0;
}

void loadFrom(const std::string& bytes, SolutionStorage storage) {
  KeldaSolution table = pristineTable(storage);
  std::istringstream in(bytes);
  bool loaded = false;
  try {
    loadSolutionBinary(table, in);
    loaded = true;
  } catch (const std::runtime_error&) {
  }
  requireShape(table, storage);
  if (!loaded || !declares(bytes, storage)) return;
  std::ostringstream out;
  saveSolutionBinary(table, out);
  require(out.str() == bytes, "an accepted file is not written back byte for byte");
}

std::uint64_t fnv(const std::string& bytes, std::size_t n) {
  std::uint64_t hash = 14695981039346656037ull;
  for (std::size_t k = 0; k < n; ++k) {
    hash ^= static_cast<unsigned char>(bytes[k]);
    hash *= 1099511628211ull;
  }
  return hash;
}

// The bytes with the checksum after the header (of the size the prefix gives) and the last
// checksum written anew, where the bytes have room for them.
std::string resealed(std::string bytes) {
  const std::size_t prefix = 32;
  if (bytes.size() < prefix + 16) return bytes;
  std::uint64_t header = 0;
  std::memcpy(&header, bytes.data() + 24, sizeof header);
  if (header > bytes.size() - prefix - 16) return bytes;
  const std::size_t at = prefix + static_cast<std::size_t>(header);
  const std::uint64_t headerSum = fnv(bytes, at);
  std::memcpy(&bytes[at], &headerSum, sizeof headerSum);
  const std::uint64_t sum = fnv(bytes, bytes.size() - 8);
  std::memcpy(&bytes[bytes.size() - 8], &sum, sizeof sum);
  return bytes;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string bytes = textOf(data, size);
  loadFrom(bytes, SolutionStorage::Rows);
  loadFrom(bytes, SolutionStorage::Compact);
  const std::string sealed = resealed(bytes);
  if (sealed == bytes) return 0;
  loadFrom(sealed, SolutionStorage::Rows);
  loadFrom(sealed, SolutionStorage::Compact);
  return 0;
}
