// How deep the elements of an XML document nest, measured before the document is parsed. The
// document parser (rapidxml's, with its default flags) recurses once per element level, so a
// document that nests deeply enough exhausts the stack; this scan reads the text by the parser's
// own rules, without recursing and without changing the text, and finds the depth the parser
// would reach and the place where it would stop with a parse error.
#ifndef KELDA_SRC_MODEL_XML_NESTING_H
#define KELDA_SRC_MODEL_XML_NESTING_H

#include <cstddef>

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

}  // namespace kelda_internal

#endif
