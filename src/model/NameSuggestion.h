// The nearest known name to a misspelt one, for the findings of the document check and the
// refusals of the reader: "; did you mean <known>?".
#ifndef KELDA_SRC_MODEL_NAME_SUGGESTION_H
#define KELDA_SRC_MODEL_NAME_SUGGESTION_H

#include <cstddef>
#include <string>
#include <vector>

namespace kelda_internal {

// The edits between two names, ignoring the letter case of ASCII letters: insertions, deletions,
// substitutions and swaps of two neighbouring characters (so "nmae" is one edit from "name"),
// no character edited twice.
std::size_t editDistance(const std::string& a, const std::string& b);

// "; did you mean <known>?" for the known name nearest to name, empty when none is near. A name
// that other languages give a constraint operator ("lte", "leq", "gte", "geq", "equals", ...)
// gets the operator of the same meaning when it is known ("lte" -> "le", not the nearer-looking
// "lt"). Otherwise the nearest known name within a third of its length in edits (at least 1) is
// suggested, the first of equally near ones.
std::string suggestion(const std::string& name, const std::vector<const char*>& known);

}  // namespace kelda_internal

#endif
