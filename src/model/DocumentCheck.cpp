#include "model/DocumentCheck.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstring>
#include <functional>
#include <istream>
#include <streambuf>
#include <unordered_map>

#include "KeldaUtils.h"
#include "model/DocumentNodes.h"
#include "model/DocumentPlan.h"
#include "model/NameSuggestion.h"
#include "model/XmlNesting.h"
#include "spaces/VariableNames.h"
#include "util/Messages.h"

namespace {

using namespace kelda_internal;

// Whether the lower-cased attribute name is one of the constraint attributes of a LinearSpace.
bool isConstraintAttribute(const std::string& name) {
  for (const ConstraintAttribute& c : kConstraintAttributes) {
    if (name == c.shortName || name == c.longName) return true;
  }
  return false;
}

// How the document check reads an element's text.
enum class TextKind { None, Number, Count, Flag, Numbers };

// What the reader reads of one kind of element: its child elements, its attributes and its text.
struct ElementRule {
  const char* name;
  std::vector<const char*> children;
  std::vector<const char*> attributes;
  TextKind text;
};

const std::vector<const char*> kRootChildren = {
    "NumTimesteps",      "States",       "Decisions",     "Verbose",       "NumIterations",
    "NumThreads",        "ErrorTarget",  "RiskLowState",  "RiskHighState", "RiskInfValue",
    "Discount",          "SalvageValue", "NumRandomVars", "RandomVar",     "NumTraces",
    "NumTraceTimesteps", "InitialState", "Snap",          "RandomSeed",    "RandomTimeseries",
    "Interpolation",     "Reoptimize",   "Storage",       "ConstraintTolerance",
    "Expressions",       "Strict"};

const std::vector<ElementRule>& elementRules() {
  static const std::vector<ElementRule> rules = {
      {kRootName, kRootChildren, {"accumulation", "direction", "tie"}, TextKind::None},
      {"NumTimesteps", {}, {}, TextKind::Count},
      {"NumIterations", {}, {}, TextKind::Count},
      {"NumThreads", {}, {}, TextKind::Count},
      {"NumRandomVars", {}, {}, TextKind::Count},
      {"NumTraces", {}, {}, TextKind::Count},
      {"NumTraceTimesteps", {}, {}, TextKind::Count},
      {"RandomSeed", {}, {}, TextKind::Count},
      {"ErrorTarget", {}, {}, TextKind::Number},
      {"RiskLowState", {}, {}, TextKind::Number},
      {"RiskHighState", {}, {}, TextKind::Number},
      {"RiskInfValue", {}, {}, TextKind::Number},
      {"Discount", {}, {}, TextKind::Number},
      {"SalvageValue", {}, {}, TextKind::Number},
      {"ConstraintTolerance", {}, {}, TextKind::Number},
      {"Verbose", {}, {}, TextKind::Flag},
      {"Snap", {}, {}, TextKind::Flag},
      {"Reoptimize", {}, {}, TextKind::Flag},
      {"Strict", {}, {}, TextKind::Flag},
      {"Interpolation", {}, {}, TextKind::None},
      {"Storage", {}, {}, TextKind::None},
      {"InitialState", {}, {}, TextKind::Numbers},
      {"States", {"LinearSpace"}, {}, TextKind::None},
      {"Decisions", {"LinearSpace"}, {}, TextKind::None},
      {"LinearSpace",
       {},
       {"min", "max", "n", "name", "unit", "lt", "le", "eq", "ge", "gt", "lessthan",
        "lessthanorequalto", "equalto", "greaterthanorequalto", "greaterthan"},
       TextKind::None},
      {"RandomVar", {"Set", "Probabilities", "Independent"}, {}, TextKind::None},
      {"Independent", {"Set", "Probabilities"}, {}, TextKind::None},
      {"RandomTimeseries", {"Set"}, {}, TextKind::None},
      {"Set", {}, {}, TextKind::Numbers},
      {"Probabilities", {}, {}, TextKind::Numbers},
      {"Expressions",
       {"Random", "Constant", "Table", "Next", "Feasible", "Stage", "Salvage", "Constraint"},
       {},
       TextKind::None},
      {"Random", {}, {"name"}, TextKind::None},
      {"Constant", {}, {"name"}, TextKind::None},
      {"Table", {}, {"name"}, TextKind::Numbers},
      {"Next", {}, {}, TextKind::None},
      {"Feasible", {}, {}, TextKind::None},
      {"Stage", {}, {}, TextKind::None},
      {"Salvage", {}, {}, TextKind::None},
      {"Constraint", {}, {}, TextKind::None},
  };
  return rules;
}

std::string lowerCase(std::string text) {
  for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

// The rule of an element of that name, in any letter case; null for none.
const ElementRule* ruleOf(const std::string& name) {
  for (const ElementRule& rule : elementRules()) {
    if (lowerCase(rule.name) == lowerCase(name)) return &rule;
  }
  return nullptr;
}

// Whether the name is one of the known ones, in any letter case.
bool isKnown(const std::string& name, const std::vector<const char*>& known) {
  for (const char* k : known) {
    if (lowerCase(k) == lowerCase(name)) return true;
  }
  return false;
}

// Whether the text reads whole as the kind: every character but surrounding white space is read.
// Reads the characters of a text in place, without a copy.
class TextBuffer : public std::streambuf {
 public:
  explicit TextBuffer(const std::string& text) : TextBuffer(text.data(), text.size()) {}
  TextBuffer(const char* begin, std::size_t size) {
    char* const start = const_cast<char*>(begin);
    setg(start, start, start + size);
  }
};

template <class T>
bool readsWholeAs(TextBuffer buffer) {
  std::istream in(&buffer);
  T value{};
  if (!(in >> value)) return false;
  in >> std::ws;
  return in.eof();
}

bool numbersReadWhole(TextBuffer buffer) {
  std::istream in(&buffer);
  double value = 0.0;
  while (in >> value) {
  }
  if (in.eof()) return true;
  in.clear();
  in >> std::ws;
  return in.eof();
}

// The kind's name in a message, or null when the element's text reads whole as the kind. Reads
// the text in place.
const char* unreadText(const Node* node, TextKind kind) {
  const TextBuffer text(node->value(), node->value_size());
  switch (kind) {
    case TextKind::Number: return readsWholeAs<double>(text) ? nullptr : kNumber;
    case TextKind::Count:
      return readsWholeAs<unsigned long long>(text) &&
                     std::memchr(node->value(), '-', node->value_size()) == nullptr
                 ? nullptr
                 : kCount;
    case TextKind::Flag: return readsWholeAs<bool>(text) ? nullptr : kFlag;
    case TextKind::Numbers: return numbersReadWhole(text) ? nullptr : kNumbers;
    case TextKind::None: break;
  }
  return nullptr;
}

// The elements of which the reader reads only the first of a name, in any letter case, under a
// parent: the settings of the root, and the Probabilities of a RandomVar or an Independent element.
bool readOnce(const char* parent, const std::string& child) {
  if (std::strcmp(parent, kRootName) == 0) {
    for (const char* repeated :
         {"States", "Decisions", "RandomVar", "RandomSeed", "RandomTimeseries"}) {
      if (lowerCase(repeated) == lowerCase(child)) return false;
    }
    return true;
  }
  return lowerCase(child) == "probabilities";
}

// The long name of a constraint attribute's short one, and the other way round; empty for any
// other attribute.
std::string otherConstraintName(const std::string& name) {
  const std::string lower = lowerCase(name);
  for (const ConstraintAttribute& c : kConstraintAttributes) {
    if (lower == c.shortName) return c.longName;
    if (lower == c.longName) return c.shortName;
  }
  return std::string();
}

// The first of each name, in any letter case, among the children or the attributes of one
// element: found in one pass, so that an element of many children or attributes is checked in
// time proportional to their number.
template <class Item>
class FirstOfName {
 public:
  // Notes item under its name unless one of that name came before; returns the first.
  const Item* note(const std::string& name, const Item* item) {
    return first_.emplace(lowerCase(name), item).first->second;
  }
  // The first item of the name noted so far, null for none.
  const Item* find(const std::string& name) const {
    const auto found = first_.find(lowerCase(name));
    return found == first_.end() ? nullptr : found->second;
  }

 private:
  std::unordered_map<std::string, const Item*> first_;
};

// The closing tags of the text, an estimate from above: every "</" counts, inside a comment or a
// section too.
std::size_t closingTagCount(const char* text) {
  std::size_t count = 0;
  for (const char* p = std::strstr(text, "</"); p != nullptr; p = std::strstr(p + 2, "</")) ++count;
  return count;
}

// Finds the diagnostics of a text in its buffer: the closing tags before the buffer is parsed in
// place, then the elements of the parsed tree; the places of its findings are the lines and
// columns of the text. With a budget, what the findings hold is counted as they grow: the budget
// is asked for it whenever their number reaches a power of 2.
class DocumentChecker {
 public:
  // Begins with the closing tags of the buffer, which must not be parsed yet.
  DocumentChecker(const char* buffer, const LineIndex& lines, MemoryBudget* budget)
      : buffer_(buffer), lines_(lines), budget_(budget) {
    closingTags();
  }

  void element(const Node* node, const ElementRule& rule) {
    // The text first: its finding stands at the element's start, before its attributes.
    if (const char* kind = unreadText(node, rule.text)) {
      add(node->name() - 1,
          kNotReadWhole + textOf(node) + kNotReadWholeOf + rule.name + kNotReadWholeAs + kind);
    }
    FirstOfName<rapidxml::xml_attribute<char>> attributes;
    for (const rapidxml::xml_attribute<char>* a = node->first_attribute(); a != nullptr;
         a = a->next_attribute()) {
      attributes.note(std::string(a->name(), a->name_size()), a);
    }
    for (const rapidxml::xml_attribute<char>* a = node->first_attribute(); a != nullptr;
         a = a->next_attribute()) {
      const std::string name(a->name(), a->name_size());
      if (!isKnown(name, rule.attributes)) {
        const std::string of = kAttributeOf + std::string(rule.name);
        add(a->name(), kUnknownAttribute + name + of + suggestion(name, rule.attributes));
      } else if (const rapidxml::xml_attribute<char>* first = readInstead(attributes, a)) {
        add(a->name(), kDuplicateAttribute + name + kAttributeOf + rule.name + kDuplicateFirst +
                           std::string(first->name(), first->name_size()) + kDuplicateAtLine +
                           std::to_string(lineOf(first->name())) + kDuplicateRead);
      } else {
        attributeValue(*a, rule);
      }
    }
    FirstOfName<Node> children;
    for (const Node* c = node->first_node(); c != nullptr; c = c->next_sibling()) {
      if (c->type() != rapidxml::node_element) continue;
      const std::string name(c->name(), c->name_size());
      const ElementRule* known = isKnown(name, rule.children) ? ruleOf(name) : nullptr;
      const Node* first =
          known != nullptr && readOnce(rule.name, name) ? children.note(name, c) : nullptr;
      if (known == nullptr) {
        add(c->name() - 1, kUnknownElement + name + suggestion(name, rule.children));
      } else if (first != nullptr && first != c) {
        duplicateElement(*c, *first);
      } else {
        element(c, *known);
      }
    }
  }

  // A repeated element that the reader passes over, with the first of its name.
  void duplicateElement(const Node& repeated, const Node& first) {
    add(repeated.name() - 1,
        kDuplicateElement + std::string(repeated.name(), repeated.name_size()) + kDuplicateFirst +
            std::string(first.name(), first.name_size()) + kDuplicateAtLine +
            std::to_string(lineOf(first.name() - 1)) + kDuplicateRead);
  }

  // The numbers of a LinearSpace: min and max read as numbers, n as a whole number; and its
  // constraint references.
  void attributeValue(const rapidxml::xml_attribute<char>& a, const ElementRule& rule) {
    const std::string name = lowerCase(std::string(a.name(), a.name_size()));
    const std::string value(a.value(), a.value_size());
    if (std::strcmp(rule.name, "LinearSpace") == 0 && isConstraintAttribute(name)) {
      reference(a, value);
      return;
    }
    const bool bound = name == "min" || name == "max";
    if (std::strcmp(rule.name, "LinearSpace") != 0 || !(bound || name == "n")) return;
    if (bound ? readsWholeAs<double>(TextBuffer(value))
              : readsWholeAs<long long>(TextBuffer(value)))
      return;
    add(a.name(), kNotReadWhole + value + kNotReadWholeOf + rule.name + " " + name +
                      kNotReadWholeAs + (bound ? kNumber : kCount));
  }

  // A constraint reference that is neither s<N>, d<N> nor the name of a variable of the document,
  // with the numbered reading it gets when it begins with s or d, and the nearest name.
  void reference(const rapidxml::xml_attribute<char>& a, const std::string& value) {
    if (kelda_internal::isNumberedReference(value) || names.count(value) != 0) return;
    std::string message = kUnknownReference + value + kUnknownReferenceOf;
    const char kind = value.empty() ? '\0' : value[0];
    if (kind == 's' || kind == 'S' || kind == 'd' || kind == 'D') {
      message += kUnknownReferenceReads + std::string(kind == 's' || kind == 'S' ? "s" : "d") +
                 std::to_string(toInt(value.substr(1)));
    }
    std::vector<const char*> known;
    for (const std::string& n : names) known.push_back(n.c_str());
    add(a.name(), message + suggestion(value, known));
  }

  // Every closing tag whose name is not that of the element it closes, read from the buffer before
  // it is parsed: the parse cuts the names short.
  void closingTags() {
    if (budget_ != nullptr) {
      // At most one mismatch per closing tag, each kept as a finding whose message holds two
      // names of the text and a fixed part: the lists grown one by one, the names bounded by the
      // text.
      const double tags = static_cast<double>(closingTagCount(buffer_));
      const double fixed = heapBlockBytes(64.0);
      budget_->require(2.0 *
                           heapBlockBytes(tags * static_cast<double>(sizeof(ClosingTagMismatch))) +
                       2.0 * heapBlockBytes(tags * static_cast<double>(sizeof(Finding))) +
                       tags * fixed + 2.0 * static_cast<double>(std::strlen(buffer_)));
    }
    for (const kelda_internal::ClosingTagMismatch& m :
         kelda_internal::mismatchedClosingTags(buffer_)) {
      const std::string closing(buffer_ + m.closing + 2, m.closingLength);
      const std::string opening(buffer_ + m.opening + 1, m.openingLength);
      add(buffer_ + m.closing, kClosingTag + closing + kClosingTagOf + opening + kClosingTagLine +
                                   std::to_string(lineOf(buffer_ + m.opening)));
    }
  }

  // A finding at the character p of the buffer.
  void add(const char* p, const std::string& message) {
    DocumentDiagnostic d;
    d.line = lines_.line(p - buffer_);
    d.column = lines_.column(p - buffer_);
    d.message = message;
    if (emit_) {
      // Findings of the tree come in text order: the closing tags before them go first.
      while (next_ < found_.size() && found_[next_].offset <= p - buffer_) {
        emit_(found_[next_++].diagnostic);
      }
      emit_(d);
      return;
    }
    found_.push_back({p - buffer_, d});
  }

  // Hands every finding to emit as it is found, from now on, in text order; the findings of the
  // closing tags, kept, are handed over in their places.
  void stream(const std::function<void(const DocumentDiagnostic&)>& emit) { emit_ = emit; }
  // Hands over the findings of the closing tags not handed over yet.
  void endStream() {
    while (next_ < found_.size()) emit_(found_[next_++].diagnostic);
  }

  // The findings in the order of their places in the text; those of one place in the order found.
  std::vector<DocumentDiagnostic> found() {
    std::stable_sort(found_.begin(), found_.end(),
                     [](const Finding& a, const Finding& b) { return a.offset < b.offset; });
    std::vector<DocumentDiagnostic> result;
    result.reserve(found_.size());
    for (const Finding& f : found_) result.push_back(f.diagnostic);
    return result;
  }

  // The line of the character p of the buffer, counted from 1.
  int lineOf(const char* p) const { return lines_.line(p - buffer_); }

  // The names of the document's variables, which constraints may refer to.
  std::set<std::string> names;

 private:
  struct Finding {
    std::ptrdiff_t offset;
    DocumentDiagnostic diagnostic;
  };

  // The attribute that the reader reads in place of a: the first of a's name in any letter
  // case, or, for the long name of a constraint, the short one when the element has it; null
  // when the reader reads a itself.
  static const rapidxml::xml_attribute<char>* readInstead(
      const FirstOfName<rapidxml::xml_attribute<char>>& attributes,
      const rapidxml::xml_attribute<char>* a) {
    const std::string name(a->name(), a->name_size());
    const std::string other = otherConstraintName(name);
    if (other.size() < name.size() && !other.empty()) {
      if (const rapidxml::xml_attribute<char>* shortOne = attributes.find(other)) return shortOne;
    }
    const rapidxml::xml_attribute<char>* first = attributes.find(name);
    return first == a ? nullptr : first;
  }

  const char* const buffer_;
  const LineIndex& lines_;
  MemoryBudget* const budget_;
  std::function<void(const DocumentDiagnostic&)> emit_;
  std::size_t next_ = 0;
  std::vector<Finding> found_;
};

// Checks the elements of the parsed document.
void checkTree(const rapidxml::xml_document<char>& document, DocumentChecker& checker) {
  const std::vector<const char*> roots = {kRootName};
  const Node* root = document.first_node(kRootName);
  for (const Node* node = document.first_node(); node != nullptr; node = node->next_sibling()) {
    if (node->type() != rapidxml::node_element) continue;
    const std::string name(node->name(), node->name_size());
    if (node == root) {
      checker.names = documentNames(node);
      checker.element(node, elementRules()[0]);
    } else if (name == kRootName) {
      checker.duplicateElement(*node, *root);
    } else {
      checker.add(node->name() - 1, kUnknownElement + name + suggestion(name, roots));
    }
  }
}

}  // namespace

namespace kelda_internal {

bool nestsTooDeep(const char* text) {
  return xmlNesting(text, kMaxDocumentDepth).depth > kMaxDocumentDepth;
}

std::set<std::string> documentNames(const rapidxml::xml_node<char>* root) {
  std::set<std::string> names;
  for (const char* kind : {"States", "Decisions"}) {
    for (const Node* node = child(root, kind); node != nullptr; node = nextOfName(node, kind)) {
      for (const Node* space = child(node, "LinearSpace"); space != nullptr;
           space = nextOfName(space, "LinearSpace")) {
        const rapidxml::xml_attribute<char>* name = attributeOf(space, "name");
        if (name != nullptr && name->value_size() != 0) names.insert(textOf(name));
      }
    }
  }
  return names;
}

class DocumentCheck::Checker : public DocumentChecker {
 public:
  using DocumentChecker::DocumentChecker;
};

DocumentCheck::DocumentCheck(const char* buffer, const LineIndex& lines, MemoryBudget* budget)
    : checker_(std::make_unique<Checker>(buffer, lines, budget)) {}

DocumentCheck::~DocumentCheck() = default;

void DocumentCheck::checkParsed(const rapidxml::xml_document<char>& document) {
  checkTree(document, *checker_);
}

void DocumentCheck::checkParsed(const rapidxml::xml_document<char>& document,
                                const std::function<void(const DocumentDiagnostic&)>& emit) {
  checker_->stream(emit);
  checkTree(document, *checker_);
  checker_->endStream();
}

std::vector<DocumentDiagnostic> DocumentCheck::found() {
  return checker_->found();
}

std::vector<DocumentDiagnostic> checkDocumentText(const std::string& text) {
  std::string copy = text.c_str();
  const LineIndex lines(copy.c_str());
  if (nestsTooDeep(copy.c_str())) return {{1, 1, kTooDeep}};
  DocumentCheck check(copy.c_str(), lines, nullptr);
  rapidxml::xml_document<char> document;
  try {
    document.parse<0>(&copy[0]);
  } catch (const rapidxml::parse_error& e) {
    // Only the parser's finding: the closing tags found before it are dropped.
    const char* where = e.where<char>();
    const std::ptrdiff_t offset = where == nullptr ? 0 : where - copy.c_str();
    return {{lines.line(offset), lines.column(offset), kNotWellFormed + std::string(e.what())}};
  }
  check.checkParsed(document);
  return check.found();
}

}  // namespace kelda_internal
