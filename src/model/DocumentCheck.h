// The check of a model definition document (KeldaModel::checkDocument): what the reader would
// pass over silently, found in a parsed copy of the text, each finding placed at its line and
// column. The reader checks every document it reads with it, within its memory budget.
#ifndef KELDA_SRC_MODEL_DOCUMENT_CHECK_H
#define KELDA_SRC_MODEL_DOCUMENT_CHECK_H

#include <functional>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include <rapidxml/rapidxml.hpp>

#include "DocumentDiagnostic.h"
#include "model/LineIndex.h"
#include "util/MemoryBudget.h"

namespace kelda_internal {

// The findings of the text (up to its first NUL byte) in document order, as
// KeldaModel::checkDocument describes them: the check of a copy, which it parses. Throws only
// std::bad_alloc. Time and memory grow in proportion to the text's length, the findings included.
std::vector<DocumentDiagnostic> checkDocumentText(const std::string& text);

// The check of a text that its reader parses in place itself, in two steps on one buffer: the
// closing tags while the buffer is not parsed yet, then the elements of the tree parsed from it
// (which keeps every element and every start of a name or a value at its offset). With a budget,
// the closing tags' findings, the only ones kept while the tree is checked, are asked for
// (MemoryBudget::require, its total kept) before they are held, and its refusal "<what> would need
// <n> GB, ..." is thrown when they do not fit beside what it holds.
class DocumentCheck {
 public:
  // Checks the closing tags of the NUL-terminated buffer, which must not be parsed yet; lines is
  // the index of the same text.
  DocumentCheck(const char* buffer, const LineIndex& lines, MemoryBudget* budget);
  ~DocumentCheck();
  DocumentCheck(const DocumentCheck&) = delete;
  DocumentCheck& operator=(const DocumentCheck&) = delete;

  // Checks the elements of the document parsed from the buffer, keeping the findings for found.
  void checkParsed(const rapidxml::xml_document<char>& document);
  // Checks them handing every finding, those of the closing tags included, to emit in document
  // order as it is found: nothing is kept but the closing tags' findings.
  void checkParsed(const rapidxml::xml_document<char>& document,
                   const std::function<void(const DocumentDiagnostic&)>& emit);
  // The findings kept, in the order of their places in the text; those of one place in the order
  // found.
  std::vector<DocumentDiagnostic> found();

 private:
  class Checker;
  std::unique_ptr<Checker> checker_;
};

// True when the parser would reach an element deeper than kMaxDocumentDepth: the root element is
// at level 1 and an empty-element tag counts at its level. The text is read by the parser's own
// rules (see XmlNesting.h), so markup that it skips, such as the inside of a comment, a
// processing instruction, a CDATA section, an attribute value or a DOCTYPE's internal subset,
// neither opens nor closes anything; a document whose parse fails before that depth is left to
// the parser's error.
bool nestsTooDeep(const char* text);

// The names that the LinearSpace elements of the States and Decisions elements under root give,
// empty ones left out.
std::set<std::string> documentNames(const rapidxml::xml_node<char>* root);

}  // namespace kelda_internal

#endif
