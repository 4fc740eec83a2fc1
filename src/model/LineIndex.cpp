/*
 * Records the offset after each '\n' once, then answers line and column queries by binary search
 * over those sorted offsets.
 */
#include "model/LineIndex.h"

#include <algorithm>
#include <cstring>

#include "util/MemoryBudget.h"

namespace kelda_internal {

LineIndex::LineIndex(const char* text) {
  const char* const end = text + std::strlen(text);
  starts_.reserve(static_cast<std::size_t>(std::count(text, end, '\n')));
  // The increment steps past the '\n' just found; a final '\n' still records a start, equal to the
  // text's length.
  for (const char* p = text; (p = static_cast<const char*>(std::memchr(p, '\n', end - p))); ++p) {
    starts_.push_back(p + 1 - text);
  }
}

double LineIndex::bytes(const char* text) {
  return listBytes(static_cast<double>(std::count(text, text + std::strlen(text), '\n')));
}

int LineIndex::line(std::ptrdiff_t offset) const {
  return 1 + static_cast<int>(std::upper_bound(starts_.begin(), starts_.end(), offset) -
                              starts_.begin());
}

int LineIndex::column(std::ptrdiff_t offset) const {
  const auto after = std::upper_bound(starts_.begin(), starts_.end(), offset);
  const std::ptrdiff_t start = after == starts_.begin() ? 0 : *std::prev(after);
  return static_cast<int>(offset - start) + 1;
}

}  // namespace kelda_internal
