#include "model/NameSuggestion.h"

#include <algorithm>
#include <cctype>
#include <cstring>

#include "util/Messages.h"

namespace {

std::string lowerCase(std::string text) {
  for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

// Names of the constraint operators in other languages and query syntaxes, and the operator of
// the same meaning among the LinearSpace attributes.
struct OperatorAlias {
  const char* alias;
  const char* known;
};
const OperatorAlias kOperatorAliases[] = {
    {"lte", "le"},
    {"leq", "le"},
    {"lessequal", "le"},
    {"lessorequal", "le"},
    {"gte", "ge"},
    {"geq", "ge"},
    {"greaterequal", "ge"},
    {"greaterorequal", "ge"},
    {"equal", "eq"},
    {"equals", "eq"},
    {"eql", "eq"},
    {"less", "lt"},
    {"greater", "gt"},
    {"lessthanequal", "le"},
    {"greaterthanequal", "ge"},
};

// The known name (in its own spelling) that the lower-cased name is an alias of; null for none.
const char* aliasOf(const std::string& lower, const std::vector<const char*>& known) {
  for (const OperatorAlias& a : kOperatorAliases) {
    if (lower != a.alias) continue;
    for (const char* k : known) {
      if (lowerCase(k) == a.known) return k;
    }
  }
  return nullptr;
}

}  // namespace

namespace kelda_internal {

std::size_t editDistance(const std::string& a, const std::string& b) {
  const std::string x = lowerCase(a), y = lowerCase(b);
  // Three rows of the table: two rows back (for a swap), the previous one and the current one.
  std::vector<std::size_t> before(y.size() + 1), previous(y.size() + 1), row(y.size() + 1);
  for (std::size_t j = 0; j <= y.size(); ++j) previous[j] = j;
  for (std::size_t i = 1; i <= x.size(); ++i) {
    row[0] = i;
    for (std::size_t j = 1; j <= y.size(); ++j) {
      row[j] = std::min(
          {previous[j] + 1, row[j - 1] + 1, previous[j - 1] + (x[i - 1] == y[j - 1] ? 0 : 1)});
      if (i > 1 && j > 1 && x[i - 1] == y[j - 2] && x[i - 2] == y[j - 1]) {
        row[j] = std::min(row[j], before[j - 2] + 1);
      }
    }
    before.swap(previous);
    previous.swap(row);
  }
  return previous[y.size()];
}

std::string suggestion(const std::string& name, const std::vector<const char*>& known) {
  if (const char* alias = aliasOf(lowerCase(name), known)) {
    return kDidYouMean + std::string(alias) + kDidYouMeanEnd;
  }
  const char* best = nullptr;
  std::size_t bestDistance = 0;
  for (const char* k : known) {
    const std::size_t d = editDistance(name, k);
    if (d <= std::max<std::size_t>(1, std::strlen(k) / 3) &&
        (best == nullptr || d < bestDistance)) {
      best = k;
      bestDistance = d;
    }
  }
  return best == nullptr ? std::string() : kDidYouMean + std::string(best) + kDidYouMeanEnd;
}

}  // namespace kelda_internal
