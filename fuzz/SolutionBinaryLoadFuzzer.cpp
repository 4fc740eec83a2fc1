// Fuzzes the reader of binary solutions: loadSolutionBinary into the table of the small model,
// kept in full rows and in compact storage. For a sized table it throws only std::runtime_error,
// the table keeps its shape whatever the bytes hold, and a file it accepts in the table's own
// storage is written back byte for byte.
#include <cstddef>
#include <cstdint>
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
      require(point.state.size() == 2 && point.decision.size() == 1 && point.random.size() == 1,
              "load changed the size of a row");
    }
  }
}

// True when the bytes declare the storage (the uint32 after the header size and two int32s).
bool declares(const std::string& bytes, SolutionStorage storage) {
  const std::size_t at = 8 + 4 + 4 + 8 + 4 + 4;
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

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string bytes = textOf(data, size);
  loadFrom(bytes, SolutionStorage::Rows);
  loadFrom(bytes, SolutionStorage::Compact);
  return 0;
}
