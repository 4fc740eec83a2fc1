// Fuzzes the text-to-number conversions. They never fail, and a single-value conversion reads
// what the first element of the matching list conversion reads (or 0 when the list is empty).
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "KeldaUtils.h"
#include "support/FuzzInput.h"

namespace {

template <class T>
void requireFirst(T single, const std::vector<T>& list, const char* what) {
  require(single == (list.empty() ? T{} : list.front()), what);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string text = textOf(data, size);
  requireFirst(toInt(text), toInts(text), "toInt differs from toInts");
  requireFirst(toLng(text), toLngs(text), "toLng differs from toLngs");
  requireFirst(toDbl(text), toDbls(text), "toDbl differs from toDbls");
  const unsigned int u = toUInt(text);
  const bool b = toBool(text);
  require(!b || toLng(text) == 1, "toBool is true for a text that does not start with 1");
  (void)u;
  return 0;
}
