// The check of a model definition document (KeldaModel::checkDocument): what the reader would
// pass over silently, found in a parsed copy of the text, each finding placed at its line and
// column. The reader checks every document it reads with it, within its memory budget.
#ifndef KELDA_SRC_MODEL_DOCUMENT_CHECK_H
#define KELDA_SRC_MODEL_DOCUMENT_CHECK_H

#include <set>
#include <string>
#include <vector>

#include <rapidxml/rapidxml.hpp>

#include "DocumentDiagnostic.h"
#include "model/LineIndex.h"
#include "util/MemoryBudget.h"

namespace kelda_internal {

// The findings of the NUL-terminated text in document order, as KeldaModel::checkDocument
// describes them, placed by lines (the index of the same text). The check parses a copy of the
// text and leaves the text unchanged. With a budget, the check asks it (MemoryBudget::require,
// keeping its total) for the copy, the copy's tree and the findings before it holds them, and
// throws its refusal "<what> would need <n> GB, ..." when they do not fit beside what the budget
// holds; without one it throws only std::bad_alloc. Time and memory grow in proportion to the
// text's length, the findings included.
std::vector<DocumentDiagnostic> checkDocumentText(const char* text, const LineIndex& lines,
                                                  MemoryBudget* budget);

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
