// Fuzzes the reader of one solution row: KeldaSolutionPoint::load never throws from a plain
// stream and never changes the sizes of the point's lists.
#include <cstddef>
#include <cstdint>
#include <sstream>
#include <string>

#include "KeldaSolutionPoint.h"
#include "support/FuzzInput.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  KeldaSolutionPoint point(2, 1, 1);
  std::istringstream in(textOf(data, size));
  point.load(in);
  require(point.state.size() == 2 && point.decision.size() == 1 && point.random.size() == 1 &&
              point.next.values.size() == 2,
          "load changed the size of a list");
  // A second row read from the rest of the text, as the table reader does.
  point.load(in);
  require(point.state.size() == 2 && point.decision.size() == 1, "load changed the size of a list");
  return 0;
}
