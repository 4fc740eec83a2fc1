// How deep the elements of an XML document nest, measured before the document is parsed. The
// document parser (rapidxml's, with its default flags) recurses once per element level, so a
// document that nests deeply enough exhausts the stack; this scan reads the text by the parser's
// own rules, without recursing and without changing the text, and finds the depth the parser
// would reach and the place where it would stop with a parse error.
#ifndef KELDA_SRC_MODEL_XML_NESTING_H
#define KELDA_SRC_MODEL_XML_NESTING_H

#include <cstddef>
#include <vector>

namespace kelda_internal {

// What the scan found in a document.
struct XmlNesting {
  // The level of the deepest element the parser reaches: a top-level element is at level 1, its
  // child elements at level 2, and so on; an empty-element tag is an element of its level. 0 when
  // the text holds no element. The scan stops at the first element deeper than its limit, so the
  // level is at most the limit plus 1.
  int depth = 0;
  // Where the parser stops with a parse error: the offset, in characters from the start of the
  // text, of the position that its error names. -1 when the parser reads the whole text, and
  // when the scan stopped at its limit first.
  std::ptrdiff_t errorOffset = -1;
};

// Scans the NUL-terminated text as the parser reads it, up to the first element deeper than
// limit (limit >= 0) or to the first parse error, whichever comes first. It skips what the parser
// skips: comments to the first "-->", processing instructions and the XML declaration to the
// first "?>", CDATA sections to the first "]]>", a DOCTYPE to its first '>' outside the brackets
// of its internal subset (brackets nest; nothing inside them counts), any other "<!" declaration
// to its first '>', and quoted attribute values to their closing quote. A text that the parser
// reads whole gets the depth of the tree the parser builds. Never fails; never reads past the
// terminating NUL.
XmlNesting xmlNesting(const char* text, int limit);

// A closing tag that names another element than the one it closes. The parser (with its default
// flags) takes any closing tag for that of the innermost open element, whatever name it gives.
struct ClosingTagMismatch {
  // Offset of the closing tag's '<', and the length of the name it gives.
  std::ptrdiff_t closing = 0;
  std::size_t closingLength = 0;
  // Offset of the '<' of the element it closes, and the length of that element's name.
  std::ptrdiff_t opening = 0;
  std::size_t openingLength = 0;
};

// Scans the NUL-terminated text as xmlNesting does, without a depth limit, and returns every
// closing tag whose name differs from that of the element it closes (letter case counts, as in
// XML), in text order, up to the first parse error.
std::vector<ClosingTagMismatch> mismatchedClosingTags(const char* text);

}  // namespace kelda_internal

#endif
