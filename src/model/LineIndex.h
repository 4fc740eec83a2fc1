// Lines and columns of a text: where each line starts, found once, so that the line and column of
// any place in the text are looked up without counting line ends again. The reader and its check
// locate their findings and refusals with it in a document of any size.
#ifndef KELDA_SRC_MODEL_LINE_INDEX_H
#define KELDA_SRC_MODEL_LINE_INDEX_H

#include <cstddef>
#include <vector>

namespace kelda_internal {

class LineIndex {
 public:
  // The lines of the NUL-terminated text as it stands now; later changes of the text (the parse
  // writes into it) do not change them. A line ends at each '\n'.
  explicit LineIndex(const char* text);

  // Heap bytes that the index of the text holds: one offset per line end.
  static double bytes(const char* text);

  // The line of the character at offset (from the start of the text, 0 for the first), counted
  // from 1; an offset past the end counts in the last line.
  int line(std::ptrdiff_t offset) const;
  // The column of the character at offset on its line, in bytes counted from 1.
  int column(std::ptrdiff_t offset) const;

 private:
  // The offset of the first character of every line but the first, in order.
  std::vector<std::ptrdiff_t> starts_;
};

}  // namespace kelda_internal

#endif
