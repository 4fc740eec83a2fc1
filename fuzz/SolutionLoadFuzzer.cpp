// Fuzzes the reader of solution texts: KeldaSolution::load into the table of a small model, from
// a plain stream and from one with exceptions enabled. It never throws for a sized table, and the
// table keeps its shape whatever the text holds.
#include <cstddef>
#include <cstdint>
#include <iostream>
#include <sstream>
#include <string>

#include "KeldaModel.h"
#include "support/FuzzInput.h"
#include "support/SmallModel.h"

namespace {

const KeldaSolution& pristineTable() {
  static const KeldaSolution table = smallModel().solution;
  return table;
}

void requireShape(const KeldaSolution& table) {
  const KeldaSolution& shape = pristineTable();
  require(table.timesteps.size() == shape.timesteps.size(), "load changed the number of timesteps");
  for (std::size_t t = 0; t < shape.timesteps.size(); ++t) {
    require(table.timesteps[t].points.size() == shape.timesteps[t].points.size(),
            "load changed the number of rows");
    for (const KeldaSolutionPoint& point : table.timesteps[t].points) {
      require(point.state.size() == 2 && point.decision.size() == 1 && point.random.size() == 1,
              "load changed the size of a row");
    }
  }
}

void loadFrom(const std::string& text, bool exceptions) {
  KeldaSolution table = pristineTable();
  std::istringstream in(text);
  if (exceptions) in.exceptions(std::ios::failbit | std::ios::badbit);
  table.load(in);
  requireShape(table);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string text = textOf(data, size);
  NullBuffer discard;
  std::streambuf* const previous = std::cerr.rdbuf(&discard);
  loadFrom(text, false);
  loadFrom(text, true);
  std::cerr.rdbuf(previous);
  return 0;
}
