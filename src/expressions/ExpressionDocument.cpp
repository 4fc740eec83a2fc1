// The reader of the Expressions element of a model definition document: its names, constants,
// tables and expressions, each checked when it is read, every refusal at its line and column.
#include <cctype>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <muParser.h>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include <rapidxml/rapidxml.hpp>

#include "KeldaModel.h"
#include "KeldaUtils.h"
#include "expressions/ExpressionKernels.h"
#include "expressions/ExpressionProgram.h"
#include "model/DocumentLocations.h"
#include "model/DocumentNodes.h"
#include "model/LineIndex.h"
#include "model/NameSuggestion.h"
#include "util/Messages.h"

namespace kelda_internal {

namespace {

// The text of an element with its character references decoded, and for each of its characters
// the offset in the document of the character it came from.
struct SourceText {
  std::string text;
  std::vector<std::ptrdiff_t> offsets;
  // The offset of the end of the text, for a place just past its last character.
  std::ptrdiff_t end = 0;

  std::ptrdiff_t offsetAt(std::size_t i) const { return i < offsets.size() ? offsets[i] : end; }
};

// The entity at p ("&lt;" and the others XML predefines, "&#n;", "&#xh;") as one character, its
// length in length; false for text that is not one.
bool decodeEntity(const char* p, const char* end, char& c, std::size_t& length) {
  static const struct {
    const char* name;
    char c;
  } named[] = {{"&lt;", '<'}, {"&gt;", '>'}, {"&amp;", '&'}, {"&quot;", '"'}, {"&apos;", '\''}};
  for (const auto& n : named) {
    const std::size_t size = std::strlen(n.name);
    if (static_cast<std::size_t>(end - p) >= size && std::strncmp(p, n.name, size) == 0) {
      c = n.c;
      length = size;
      return true;
    }
  }
  if (end - p < 4 || p[1] != '#') return false;
  const bool hex = p[2] == 'x';
  const char* digits = p + (hex ? 3 : 2);
  char* stop = nullptr;
  const long code = std::strtol(digits, &stop, hex ? 16 : 10);
  if (stop == digits || stop >= end || *stop != ';' || code <= 0 || code > 127) return false;
  c = static_cast<char>(code);
  length = static_cast<std::size_t>(stop + 1 - p);
  return true;
}

// The text of the element (or of its first CDATA section when it has no text of its own), the
// buffer being the document parsed without entity translation, so every value stands where it
// stands in the document.
SourceText sourceOf(const Node* node, const char* buffer) {
  const char* value = node->value();
  std::size_t size = node->value_size();
  bool cdata = false;
  if (size == 0) {
    for (const Node* c = node->first_node(); c != nullptr; c = c->next_sibling()) {
      if (c->type() == rapidxml::node_cdata) {
        value = c->value();
        size = c->value_size();
        cdata = true;
        break;
      }
    }
  }
  SourceText source;
  const char* end = value + size;
  source.end = (size == 0 ? node->name() - 1 : end) - buffer;
  for (const char* p = value; p < end;) {
    char c = *p;
    std::size_t length = 1;
    if (!cdata && c == '&') decodeEntity(p, end, c, length);
    source.text.push_back(c);
    source.offsets.push_back(p - buffer);
    p += length;
  }
  return source;
}

// The names of the functions and constants of the language, which no name of a document may take.
const char* const kFunctionNames[] = {
    "sin",   "cos",   "tan",  "asin",  "acos",  "atan", "sinh", "cosh", "tanh", "asinh", "acosh",
    "atanh", "atan2", "log2", "log10", "log",   "ln",   "exp",  "sqrt", "sign", "rint",  "abs",
    "sum",   "avg",   "min",  "max",   "floor", "ceil", "mod",  "_pi",  "_e"};

bool isIdentifier(const std::string& name) {
  if (name.empty()) return false;
  if (!(std::isalpha(static_cast<unsigned char>(name[0])) || name[0] == '_')) return false;
  for (char c : name) {
    if (!(std::isalnum(static_cast<unsigned char>(c)) || c == '_')) return false;
  }
  return true;
}

// Whether the character may stand in a number or a name.
bool isWordChar(char c) {
  return std::isalnum(static_cast<unsigned char>(c)) || c == '_' || c == '.';
}

// The reader of one document: the places of its elements and the program read so far.
class Reader {
 public:
  Reader(const char* buffer, const LineIndex& lines, ExpressionProgram& program)
      : buffer_(buffer), lines_(lines), program_(program) {}

  // Refuses with the message at the offset, naming the element what.
  [[noreturn]] void refuse(const std::string& message, const std::string& what,
                           std::ptrdiff_t offset, const std::string& detail = std::string()) const {
    throw std::runtime_error(
        located(message, what, lines_.line(offset), detail, lines_.column(offset)));
  }

  std::ptrdiff_t placeOf(const Node* node) const { return node->name() - 1 - buffer_; }

  // The name attribute of the element, checked to be an identifier no other name has.
  std::string nameOf(const Node* node, const std::string& what) {
    const Attribute* attribute = attributeOf(node, "name");
    if (attribute == nullptr) refuse(kExprNoName, what, placeOf(node));
    const std::string name = textOf(attribute);
    const std::ptrdiff_t at = attribute->value() - buffer_;
    if (!isIdentifier(name)) refuse(kExprBadName, what, at, name);
    std::vector<std::string> taken = namesOf(program_, ~0u);
    taken.insert(taken.end(), std::begin(kFunctionNames), std::end(kFunctionNames));
    for (const std::string& t : taken) {
      if (t == name) refuse(kExprNameTaken, what, at, name);
    }
    return name;
  }

  // The decoded text of the element's expression, checked as an expression of the kind.
  std::string expression(const Node* node, const std::string& what, unsigned reads) const {
    const SourceText source = sourceOf(node, buffer_);
    check(source, what, reads);
    return source.text;
  }

  // Refuses an expression that is empty, assigns, divides by a constant zero, does not compile
  // with the names of its kind or gives several values.
  void check(const SourceText& source, const std::string& what, unsigned reads) const {
    const std::string& text = source.text;
    const std::size_t first = text.find_first_not_of(" \t\r\n");
    if (first == std::string::npos) refuse(kExprEmpty, what, source.end);
    for (std::size_t i = 0; i < text.size(); ++i) {
      const char c = text[i];
      if (c == '=') {
        const char before = i > 0 ? text[i - 1] : ' ';
        const char after = i + 1 < text.size() ? text[i + 1] : ' ';
        const bool comparison = std::strchr("<>!=", before) != nullptr || after == '=';
        if (!comparison) refuse(kExprAssignment, what, source.offsetAt(i));
      }
      if (c == '/' && dividesByZero(text, i + 1))
        refuse(kExprDivisionByZero, what, source.offsetAt(i));
    }
    std::vector<double> values(1 + 3 * program_.stateNames.size() + program_.decisionNames.size() +
                                   program_.randomNames.size() + program_.tables.size(),
                               1.0);
    mu::Parser parser;
    bindNames(parser, program_, reads, values.data());
    try {
      parser.SetExpr(text);
      parser.Eval();
    } catch (const mu::ParserError& e) {
      const std::ptrdiff_t at = source.offsetAt(static_cast<std::size_t>(std::max(0, e.GetPos())));
      const std::string token = e.GetToken();
      if (e.GetCode() == mu::ecUNASSIGNABLE_TOKEN && isIdentifier(token)) {
        std::vector<std::string> names = namesOf(program_, reads);
        std::vector<const char*> known;
        for (const std::string& n : names) known.push_back(n.c_str());
        known.insert(known.end(), std::begin(kFunctionNames), std::end(kFunctionNames));
        refuse(kExprUnknownName, what, at, token + suggestion(token, known));
      }
      refuse(kExprSyntax, what, at, e.GetMsg());
    }
    if (parser.GetNumResults() > 1) refuse(kExprSeveral, what, source.offsetAt(first));
  }

  // Whether the operand that starts at i (after white space and opening parentheses) is the
  // number 0 or a constant of value 0, standing alone before a closing parenthesis, an operator
  // of lower precedence than the division or the end.
  bool dividesByZero(const std::string& text, std::size_t i) const {
    int open = 0;
    while (i < text.size() &&
           (std::isspace(static_cast<unsigned char>(text[i])) || text[i] == '(')) {
      open += text[i] == '(' ? 1 : 0;
      ++i;
    }
    std::size_t j = i;
    while (j < text.size() &&
           (isWordChar(text[j]) || ((text[j] == '+' || text[j] == '-') && j > i &&
                                    (text[j - 1] == 'e' || text[j - 1] == 'E') &&
                                    std::isdigit(static_cast<unsigned char>(text[i]))))) {
      ++j;
    }
    if (j == i) return false;
    const std::string word = text.substr(i, j - i);
    double value = 1.0;
    if (std::isdigit(static_cast<unsigned char>(word[0])) || word[0] == '.') {
      char* stop = nullptr;
      value = std::strtod(word.c_str(), &stop);
      if (*stop != '\0') return false;
    } else {
      bool found = false;
      for (const auto& c : program_.constants) {
        if (c.first == word) {
          value = c.second;
          found = true;
        }
      }
      if (!found) return false;
    }
    if (value != 0.0) return false;
    while (j < text.size() && std::isspace(static_cast<unsigned char>(text[j]))) ++j;
    // What follows may not bind tighter than the division (a power, a call, a product).
    if (j < text.size() && std::strchr("^(*/", text[j]) != nullptr && open == 0) return false;
    return true;
  }

  // The value of a Constant: its expression of the constants before it.
  double constantValue(const Node* node, const std::string& what) const {
    const SourceText source = sourceOf(node, buffer_);
    check(source, what, 0u);
    std::vector<double> values(1 + 3 * program_.stateNames.size() + program_.decisionNames.size() +
                                   program_.randomNames.size() + program_.tables.size(),
                               0.0);
    mu::Parser parser;
    bindNames(parser, program_, 0u, values.data());
    parser.SetExpr(source.text);
    return parser.Eval();
  }

  const char* buffer_;
  const LineIndex& lines_;
  ExpressionProgram& program_;
};

// The expression names of the variables of a grid: the variable's name when it has the form of
// one, else empty.
std::vector<std::string> variableNames(const LinearGrid& grid) {
  std::vector<std::string> names;
  for (const LinearSpace& space : grid.linearSpaces) {
    names.push_back(isIdentifier(space.name) ? space.name : std::string());
  }
  return names;
}

// Whether every grid of the set has the number of variables of the first.
bool sameCounts(const LinearGrids& grids) {
  for (const LinearGrid& grid : grids.grids) {
    if (grid.numSets != grids.grids[0].numSets) return false;
  }
  return true;
}

}  // namespace

ExpressionProgram readExpressionProgram(const std::string& text, const KeldaModel& model,
                                        bool& hasExpressions) {
  ExpressionProgram program;
  hasExpressions = false;
  std::vector<char> buffer(text.c_str(), text.c_str() + std::strlen(text.c_str()) + 1);
  const LineIndex lines(buffer.data());
  rapidxml::xml_document<char> document;
  try {
    document.parse<rapidxml::parse_no_entity_translation>(buffer.data());
  } catch (const rapidxml::parse_error& e) {
    // The error's position points into the buffer, which is gone once this call returns.
    throw rapidxml::parse_error(e.what(), nullptr);
  }
  const Node* root = document.first_node(kRootName);
  const Node* element = root == nullptr ? nullptr : child(root, "Expressions");
  if (element == nullptr) return program;
  hasExpressions = true;
  Reader reader(buffer.data(), lines, program);
  const std::string expressions = "Expressions";
  if (!sameCounts(model.stateGrids) || !sameCounts(model.decisionGrids)) {
    reader.refuse(kExprGridsDiffer, expressions, reader.placeOf(element));
  }
  program.stateNames = variableNames(model.stateGrids[0]);
  program.decisionNames = variableNames(model.decisionGrids[0]);
  program.randomNames.assign(model.numRandomVars, std::string());

  int k = 0;
  for (const Node* node = child(element, "Random"); node != nullptr;
       node = nextOfName(node, "Random"), ++k) {
    const std::string what = "Random " + std::to_string(k);
    const std::string name = reader.nameOf(node, what);
    if (static_cast<unsigned>(k) >= model.numRandomVars) {
      int count = k;
      for (const Node* n = node; n != nullptr; n = nextOfName(n, "Random")) ++count;
      reader.refuse(kExprRandomCount + std::to_string(count) + kExprRandomCountOf +
                        std::to_string(model.numRandomVars) + kExprRandomCountEnd,
                    what, reader.placeOf(node));
    }
    program.randomNames[static_cast<std::size_t>(k)] = name;
  }
  k = 0;
  for (const Node* node = child(element, "Constant"); node != nullptr;
       node = nextOfName(node, "Constant"), ++k) {
    const std::string what = "Constant " + std::to_string(k);
    const std::string name = reader.nameOf(node, what);
    program.constants.emplace_back(name, reader.constantValue(node, what));
  }
  k = 0;
  for (const Node* node = child(element, "Table"); node != nullptr;
       node = nextOfName(node, "Table"), ++k) {
    const std::string what = "Table " + std::to_string(k);
    const std::string name = reader.nameOf(node, what);
    const std::vector<double> values = toDbls(sourceOf(node, buffer.data()).text);
    if (values.size() != model.numTimesteps) {
      reader.refuse(kExprTableCount + std::to_string(values.size()) + kExprTableCountOf +
                        std::to_string(model.numTimesteps) + kExprTableCountEnd,
                    what, reader.placeOf(node));
    }
    program.tables.emplace_back(name, values);
  }
  std::vector<const Node*> nexts;
  for (const Node* node = child(element, "Next"); node != nullptr;
       node = nextOfName(node, "Next")) {
    nexts.push_back(node);
  }
  if (nexts.size() != program.stateNames.size()) {
    reader.refuse(kExprNextCount + std::to_string(nexts.size()) + kExprNextCountOf +
                      std::to_string(program.stateNames.size()) + kExprNextCountEnd,
                  expressions, reader.placeOf(element));
  }
  for (std::size_t i = 0; i < nexts.size(); ++i) {
    program.next.push_back(reader.expression(nexts[i], "Next " + std::to_string(i), kNextReads));
  }
  if (const Node* node = child(element, "Feasible")) {
    program.feasible = reader.expression(node, "Feasible", kNextReads);
  }
  const Node* stage = child(element, "Stage");
  if (stage == nullptr) reader.refuse(kExprNoStage, expressions, reader.placeOf(element));
  program.stage = reader.expression(stage, "Stage", kStageReads);
  if (const Node* node = child(element, "Salvage")) {
    program.salvage = reader.expression(node, "Salvage", kSalvageReads);
  }
  k = 0;
  for (const Node* node = child(element, "Constraint"); node != nullptr;
       node = nextOfName(node, "Constraint"), ++k) {
    program.constraints.push_back(
        reader.expression(node, "Constraint " + std::to_string(k), kConstraintReads));
  }
  return program;
}

}  // namespace kelda_internal
