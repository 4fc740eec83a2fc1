// The model definition document: an XML document with the root element "keldadef" whose
// attributes name the objective policies and whose children give the horizon, the grids with
// their constraints, the settings, the random variables and the random series of the traces.
#include <algorithm>
#include <cctype>
#include <cstring>
#include <iostream>
#include <map>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include <rapidxml/rapidxml.hpp>

#include "DocumentDiagnostic.h"
#include "KeldaModel.h"
#include "KeldaUtils.h"
#include "model/DocumentPlan.h"
#include "model/ModelChecks.h"
#include "model/XmlNesting.h"
#include "util/FileContents.h"
#include "util/MemoryBudget.h"
#include "util/Messages.h"

namespace {

using Node = rapidxml::xml_node<char>;

const char* const kRootName = "keldadef";
const char* const kBadAccumulation =
    "Accumulation must be 'Additive', 'Multiplicative', 'MaxStage', or 'MinStage'";
const char* const kBadDirection = "Direction must be 'Minimum' or 'Maximum'";
const char* const kBadTie =
    "Tie must be 'First', 'Last', 'HighDecision', 'LowDecision', 'HighState', or 'LowState'";
const char* const kNoRoot = "The model document has no keldadef root element.";
const char* const kNoRootAttribute = "The keldadef element has no ";
const char* const kAttributeEnd = " attribute.";
const char* const kNoTimestepsElement = "The model document has no NumTimesteps element.";
const char* const kNoSpaceAttribute = "LinearSpace ";
const char* const kSpaceOf = " of ";
const char* const kElement = " element ";
const char* const kHasNo = " has no ";
const char* const kTooDeep = "The model document nests elements more than 256 levels deep.";
const char* const kFileMissing = "The xml file ";
const char* const kFileMissingEnd = " does not exist.";
// What the memory refusal of a document names: "<what> would need <n> GB, more than the <m> GB
// of memory of this machine."
const char* const kDocumentTooLarge = "The model document";

// Deeper documents are refused before parsing: the parser recurses once per level.
const int kMaxDepth = 256;

// True when the parser would reach an element deeper than kMaxDepth: the root element is at
// level 1 and an empty-element tag counts at its level. The text is read by the parser's own
// rules (see XmlNesting.h), so markup that it skips, such as the inside of a comment, a
// processing instruction, a CDATA section, an attribute value or a DOCTYPE's internal subset,
// neither opens nor closes anything; a document whose parse fails before that depth is left to
// the parser's error.
bool nestsTooDeep(const char* text) {
  return kelda_internal::xmlNesting(text, kMaxDepth).depth > kMaxDepth;
}

// The constraint attributes of a LinearSpace, short name first, in the order they are read.
struct ConstraintAttribute {
  const char* shortName;
  const char* longName;
  ConstraintType type;
};
const ConstraintAttribute kConstraintAttributes[] = {
    {"lt", "lessthan", ConstraintType::LessThan},
    {"le", "lessthanorequalto", ConstraintType::LessThanOrEqualTo},
    {"eq", "equalto", ConstraintType::EqualTo},
    {"ge", "greaterthanorequalto", ConstraintType::GreaterThanOrEqualTo},
    {"gt", "greaterthan", ConstraintType::GreaterThan},
};

std::string textOf(const Node* node) {
  return std::string(node->value(), node->value_size());
}

std::string textOf(const rapidxml::xml_attribute<char>* attribute) {
  return std::string(attribute->value(), attribute->value_size());
}

// The first child element of that name, in any letter case; null when there is none.
Node* child(const Node* parent, const char* name) {
  return parent->first_node(name, 0, false);
}

Node* nextOfName(const Node* node, const char* name) {
  return node->next_sibling(name, 0, false);
}

rapidxml::xml_attribute<char>* attributeOf(const Node* node, const char* name) {
  return node->first_attribute(name, 0, false);
}

// Looks up the lower-cased value of a required root attribute in a name table.
template <class Kind>
Kind rootPolicy(const Node* root, const char* name, const std::map<std::string, Kind>& table,
                const char* refusal) {
  const rapidxml::xml_attribute<char>* attribute = attributeOf(root, name);
  if (attribute == nullptr)
    throw std::runtime_error(kNoRootAttribute + std::string(name) + kAttributeEnd);
  std::string value = textOf(attribute);
  for (char& c : value) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  const auto found = table.find(value);
  if (found == table.end()) throw std::runtime_error(refusal);
  return found->second;
}

const rapidxml::xml_attribute<char>& requiredSpaceAttribute(const Node* space, const char* name,
                                                            int k, const char* kind, int element) {
  const rapidxml::xml_attribute<char>* attribute = attributeOf(space, name);
  if (attribute == nullptr) {
    throw std::runtime_error(kNoSpaceAttribute + std::to_string(k) + kSpaceOf + kind + kElement +
                             std::to_string(element) + kHasNo + name + kAttributeEnd);
  }
  return *attribute;
}

// True when a LinearSpace of the kind ("States" or "Decisions") carries a constraint attribute.
bool hasConstraintAttributes(const Node* root, const char* kind) {
  for (Node* node = child(root, kind); node != nullptr; node = nextOfName(node, kind)) {
    for (Node* space = child(node, "LinearSpace"); space != nullptr;
         space = nextOfName(space, "LinearSpace")) {
      for (const ConstraintAttribute& c : kConstraintAttributes) {
        if (attributeOf(space, c.shortName) != nullptr || attributeOf(space, c.longName) != nullptr)
          return true;
      }
    }
  }
  return false;
}

// Reads every element of the kind ("States" or "Decisions") into one grid and one parser each.
// A trial read builds every space with at most 2 values: it is refused exactly as the full read
// would be (a space of more values has a finite step exactly when its 2-value space has), only a
// grid of more points than a flat index numbers is not, so the faults of the elements are found in
// reading order before anything large is built.
void readGrids(const Node* root, const char* kind, LinearGrids& grids,
               std::vector<ConstraintParser>& parsers, bool trial) {
  int element = 0;
  for (Node* node = child(root, kind); node != nullptr; node = nextOfName(node, kind), ++element) {
    LinearGrid grid;
    ConstraintParser parser;
    int k = 0;
    for (Node* space = child(node, "LinearSpace"); space != nullptr;
         space = nextOfName(space, "LinearSpace"), ++k) {
      const double min = toDbl(textOf(&requiredSpaceAttribute(space, "min", k, kind, element)));
      const double max = toDbl(textOf(&requiredSpaceAttribute(space, "max", k, kind, element)));
      const long long n = toLng(textOf(&requiredSpaceAttribute(space, "n", k, kind, element)));
      for (const ConstraintAttribute& c : kConstraintAttributes) {
        const rapidxml::xml_attribute<char>* text = attributeOf(space, c.shortName);
        if (text == nullptr) text = attributeOf(space, c.longName);
        if (text != nullptr) parser.add(grid, k, textOf(text), c.type);
      }
      grid.addLinearSpace(LinearSpace(min, max, trial && n > 2 ? 2 : n));
    }
    // The grid is moved away below: its records keep no address of it. They compile against the
    // model's grids whatever grid they name (ConstraintsList::check).
    parser.products.assign(parser.products.size(), nullptr);
    parsers.push_back(std::move(parser));
    grids.addSpace(std::move(grid));
  }
}

// The interpolation named by the Interpolation element's text (in any letter case, surrounding
// white space ignored); Nearest without the element. Throws std::runtime_error "Interpolation
// must be 'Nearest' or 'Multilinear'" for another name.
ValueInterpolation readInterpolation(const Node* root) {
  const Node* node = child(root, "Interpolation");
  if (node == nullptr) return ValueInterpolation::Nearest;
  std::string name = textOf(node);
  const std::size_t first = name.find_first_not_of(" \t\r\n");
  name = first == std::string::npos ? std::string()
                                    : name.substr(first, name.find_last_not_of(" \t\r\n") - first + 1);
  for (char& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  const auto found = valueInterpolationFromString.find(name);
  if (found == valueInterpolationFromString.end()) throw std::runtime_error(kBadInterpolation);
  return found->second;
}

// Overwrites the setting with the element's text, converted, when the element is present.
template <class T, class Convert>
void readSetting(const Node* root, const char* name, T& setting, Convert convert) {
  if (const Node* node = child(root, name)) setting = convert(textOf(node));
}

// Refuses, before anything large is built, a document whose grid elements cannot be read, whose
// counts runChecks would refuse, or whose model would not fit in the budget together with what it
// already holds.
void planDocument(const Node* root, unsigned int numTimesteps,
                  kelda_internal::MemoryBudget& budget) {
  const kelda_internal::DocumentPlan plan(root, numTimesteps);
  LinearGrids states, decisions;
  ConstraintsList constraints;
  readGrids(root, "States", states, constraints.stateParsers, true);
  readGrids(root, "Decisions", decisions, constraints.decisionParsers, true);
  plan.checkCounts();
  budget.add(plan.modelBytes(hasConstraintAttributes(root, "States") ||
                             hasConstraintAttributes(root, "Decisions")));
}

// The model of the document text, built within the budget.
KeldaModel readDocument(char* text, kelda_internal::MemoryBudget& budget) {
  if (nestsTooDeep(text)) throw std::runtime_error(kTooDeep);
  budget.add(kelda_internal::parseTreeBytes(text));
  rapidxml::xml_document<char> document;
  document.parse<0>(text);
  const Node* root = document.first_node(kRootName);
  if (root == nullptr) throw std::runtime_error(kNoRoot);

  const ObjectiveAccumulation accumulation =
      rootPolicy(root, "accumulation", objAccumulationFromString, kBadAccumulation);
  const ObjectiveDirection direction =
      rootPolicy(root, "direction", objDirectionFromString, kBadDirection);
  const ObjectiveTie tie = rootPolicy(root, "tie", objTieFromString, kBadTie);

  bool verbose = false;
  readSetting(root, "Verbose", verbose, toBool);
  const Node* timesteps = child(root, "NumTimesteps");
  if (timesteps == nullptr) throw std::runtime_error(kNoTimestepsElement);
  const unsigned int numTimesteps = toUInt(textOf(timesteps));
  planDocument(root, numTimesteps, budget);

  LinearGrids states, decisions;
  ConstraintsList constraints;
  readGrids(root, "States", states, constraints.stateParsers, false);
  readGrids(root, "Decisions", decisions, constraints.decisionParsers, false);

  KeldaModel model(accumulation, direction, tie, states, decisions, numTimesteps, constraints);
  // The model holds its own copies; the grids read are not needed any more.
  states = LinearGrids();
  decisions = LinearGrids();
  model.verbose = verbose;
  readSetting(root, "NumIterations", model.numIterations, toUInt);
  readSetting(root, "NumThreads", model.numThreads, toUInt);
  readSetting(root, "ErrorTarget", model.errorTarget, toDbl);
  readSetting(root, "RiskLowState", model.riskLowState, toDbl);
  readSetting(root, "RiskHighState", model.riskHighState, toDbl);
  readSetting(root, "RiskInfValue", model.riskInfValue, toDbl);
  readSetting(root, "Discount", model.discount, toDbl);
  readSetting(root, "SalvageValue", model.salvageValue, toDbl);
  readSetting(root, "NumRandomVars", model.numRandomVars, toUInt);
  for (Node* node = child(root, "RandomVar"); node != nullptr;
       node = nextOfName(node, "RandomVar")) {
    model.randomVars.push_back(ProbabilityWeightedSet::fromXML(node));
  }
  readSetting(root, "NumTraces", model.numTraces, toUInt);
  model.numTraceTimesteps = model.numTimesteps;
  readSetting(root, "NumTraceTimesteps", model.numTraceTimesteps, toUInt);
  readSetting(root, "InitialState", model.initialState, toDbls);
  readSetting(root, "Snap", model.snap, toBool);
  readSetting(root, "Reoptimize", model.reoptimize, toBool);
  model.interpolation = readInterpolation(root);

  // The seeded and default series are sized from the trace timesteps and the random variables,
  // but only when runChecks can accept both counts. Otherwise they stay empty, allocate nothing,
  // and runChecks reports the count in its own order, as for a model built in code; it looks at
  // the trace timesteps only with traces, so a seeded series without traces is refused after it.
  const bool sizable =
      model.numTraceTimesteps <= kMaxTableCount && kelda_internal::randomVarsAgree(model);
  const int traceSteps = sizable ? static_cast<int>(model.numTraceTimesteps) : 0;
  const int randomVars = sizable ? static_cast<int>(model.numRandomVars) : 0;
  bool seeded = false;
  for (bool random : {true, false}) {
    const char* name = random ? "RandomSeed" : "RandomTimeseries";
    for (Node* node = child(root, name); node != nullptr; node = nextOfName(node, name)) {
      model.randomTimeseries.push_back(
          RandomTimeseries::fromXML(node, traceSteps, randomVars, random));
      seeded = seeded || random;
    }
  }
  if (model.numTraces != 0 && model.randomTimeseries.empty()) {
    model.randomTimeseries.emplace_back();
    model.randomTimeseries.back().resize(traceSteps, randomVars);
  }

  model.runChecks();
  if (seeded && model.numTraceTimesteps > kMaxTableCount) {
    throw std::runtime_error(kTooManyTraceTimesteps);
  }
  model.solution.resize(static_cast<int>(model.numTimesteps), model.stateGrids, model.decisionGrids,
                        static_cast<int>(model.numRandomVars), model.salvageValue);
  return model;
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
    "Interpolation",     "Reoptimize"};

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
      {"Verbose", {}, {}, TextKind::Flag},
      {"Snap", {}, {}, TextKind::Flag},
      {"Reoptimize", {}, {}, TextKind::Flag},
      {"Interpolation", {}, {}, TextKind::None},
      {"InitialState", {}, {}, TextKind::Numbers},
      {"States", {"LinearSpace"}, {}, TextKind::None},
      {"Decisions", {"LinearSpace"}, {}, TextKind::None},
      {"LinearSpace",
       {},
       {"min", "max", "n", "lt", "le", "eq", "ge", "gt", "lessthan", "lessthanorequalto", "equalto",
        "greaterthanorequalto", "greaterthan"},
       TextKind::None},
      {"RandomVar", {"Set", "Probabilities", "Independent"}, {}, TextKind::None},
      {"Independent", {"Set", "Probabilities"}, {}, TextKind::None},
      {"RandomTimeseries", {"Set"}, {}, TextKind::None},
      {"Set", {}, {}, TextKind::Numbers},
      {"Probabilities", {}, {}, TextKind::Numbers},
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

// Edits (insertions, deletions, substitutions) between two names, ignoring letter case.
std::size_t editDistance(const std::string& a, const std::string& b) {
  const std::string x = lowerCase(a), y = lowerCase(b);
  std::vector<std::size_t> row(y.size() + 1);
  for (std::size_t j = 0; j <= y.size(); ++j) row[j] = j;
  for (std::size_t i = 1; i <= x.size(); ++i) {
    std::size_t diagonal = row[0];
    row[0] = i;
    for (std::size_t j = 1; j <= y.size(); ++j) {
      const std::size_t above = row[j];
      row[j] = std::min({row[j] + 1, row[j - 1] + 1, diagonal + (x[i - 1] == y[j - 1] ? 0 : 1)});
      diagonal = above;
    }
  }
  return row[y.size()];
}

// Whether the name is one of the known ones, in any letter case.
bool isKnown(const std::string& name, const std::vector<const char*>& known) {
  for (const char* k : known) {
    if (lowerCase(k) == lowerCase(name)) return true;
  }
  return false;
}

// "; did you mean <known>?" for the nearest known name (the first of equally near ones) within a
// third of its length (at least 1 edit); empty when none is that near.
std::string suggestion(const std::string& name, const std::vector<const char*>& known) {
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

// Whether the text reads whole as the kind: every character but surrounding white space is read.
template <class T>
bool readsWholeAs(const std::string& text) {
  std::istringstream in(text);
  T value{};
  if (!(in >> value)) return false;
  in >> std::ws;
  return in.eof();
}

bool numbersReadWhole(const std::string& text) {
  std::istringstream in(text);
  double value = 0.0;
  while (in >> value) {
  }
  if (in.eof()) return true;
  in.clear();
  in >> std::ws;
  return in.eof();
}

// The kind's name in a message, or null when the text reads whole as the kind.
const char* unreadText(const std::string& text, TextKind kind) {
  switch (kind) {
    case TextKind::Number: return readsWholeAs<double>(text) ? nullptr : kNumber;
    case TextKind::Count:
      return readsWholeAs<unsigned long long>(text) && text.find('-') == std::string::npos ? nullptr
                                                                                           : kCount;
    case TextKind::Flag: return readsWholeAs<bool>(text) ? nullptr : kFlag;
    case TextKind::Numbers: return numbersReadWhole(text) ? nullptr : kNumbers;
    case TextKind::None: break;
  }
  return nullptr;
}

// Finds the diagnostics of a parsed copy of the original text.
class DocumentChecker {
 public:
  DocumentChecker(const std::string& original, const char* copy)
      : original_(original), copy_(copy) {}

  void element(const Node* node, const ElementRule& rule) {
    for (const rapidxml::xml_attribute<char>* a = node->first_attribute(); a != nullptr;
         a = a->next_attribute()) {
      const std::string name(a->name(), a->name_size());
      if (isKnown(name, rule.attributes)) {
        attributeValue(*a, rule);
        continue;
      }
      const std::string of = kAttributeOf + std::string(rule.name);
      add(a->name(), kUnknownAttribute + name + of + suggestion(name, rule.attributes));
    }
    if (const char* kind = unreadText(textOf(node), rule.text)) {
      add(node->name() - 1,
          kNotReadWhole + textOf(node) + kNotReadWholeOf + rule.name + kNotReadWholeAs + kind);
    }
    for (const Node* c = node->first_node(); c != nullptr; c = c->next_sibling()) {
      if (c->type() != rapidxml::node_element) continue;
      const std::string name(c->name(), c->name_size());
      const ElementRule* known = isKnown(name, rule.children) ? ruleOf(name) : nullptr;
      if (known == nullptr) {
        add(c->name() - 1, kUnknownElement + name + suggestion(name, rule.children));
      } else {
        element(c, *known);
      }
    }
  }

  // The numbers of a LinearSpace: min and max read as numbers, n as a whole number.
  void attributeValue(const rapidxml::xml_attribute<char>& a, const ElementRule& rule) {
    const std::string name = lowerCase(std::string(a.name(), a.name_size()));
    const std::string value(a.value(), a.value_size());
    const bool bound = name == "min" || name == "max";
    if (std::strcmp(rule.name, "LinearSpace") != 0 || !(bound || name == "n")) return;
    if (bound ? readsWholeAs<double>(value) : readsWholeAs<long long>(value)) return;
    add(a.name(), kNotReadWhole + value + kNotReadWholeOf + rule.name + " " + name +
                      kNotReadWholeAs + (bound ? kNumber : kCount));
  }

  // A finding at the character p of the copy.
  void add(const char* p, const std::string& message) {
    const std::size_t offset = static_cast<std::size_t>(p - copy_);
    const std::size_t lineStart = original_.rfind('\n', offset == 0 ? 0 : offset - 1);
    DocumentDiagnostic d;
    d.line = 1 + static_cast<int>(std::count(original_.begin(),
                                             original_.begin() + static_cast<long>(offset), '\n'));
    d.column = static_cast<int>(lineStart == std::string::npos || offset == 0 ? offset + 1
                                                                              : offset - lineStart);
    d.message = message;
    found.push_back(d);
  }

  std::vector<DocumentDiagnostic> found;

 private:
  const std::string& original_;
  const char* copy_;
};

}  // namespace

std::string DocumentDiagnostic::text() const {
  return "line " + std::to_string(line) + ", column " + std::to_string(column) + ": " + message;
}

std::vector<DocumentDiagnostic> KeldaModel::checkDocument(const std::string& text) {
  std::string copy = text.c_str();
  DocumentChecker checker(text, copy.c_str());
  if (nestsTooDeep(copy.c_str())) {
    checker.add(copy.c_str(), kTooDeep);
    return checker.found;
  }
  rapidxml::xml_document<char> document;
  try {
    document.parse<0>(&copy[0]);
  } catch (const rapidxml::parse_error& e) {
    const char* where = e.where<char>();
    checker.add(where == nullptr ? copy.c_str() : where, kNotWellFormed + std::string(e.what()));
    return checker.found;
  }
  const std::vector<const char*> roots = {kRootName};
  for (const Node* node = document.first_node(); node != nullptr; node = node->next_sibling()) {
    if (node->type() != rapidxml::node_element) continue;
    const std::string name(node->name(), node->name_size());
    if (name == kRootName) {
      checker.element(node, elementRules()[0]);
    } else {
      checker.add(node->name() - 1, kUnknownElement + name + suggestion(name, roots));
    }
  }
  return checker.found;
}

KeldaModel KeldaModel::fromFile(const char* path) {
  if (!file_exists(path)) {
    const std::string message = kFileMissing + std::string(path) + kFileMissingEnd;
    std::cout << message << std::flush;
    throw std::runtime_error(message);
  }
  kelda_internal::MemoryBudget budget(kDocumentTooLarge);
  std::string contents = kelda_internal::readFile(path, budget);
  // The text ends at its first NUL byte; the string keeps its storage and is parsed in place.
  contents.resize(std::strlen(contents.c_str()));
  try {
    return readDocument(&contents[0], budget);
  } catch (const rapidxml::parse_error& e) {
    // The error's position points into the contents, which are gone once this call returns.
    throw rapidxml::parse_error(e.what(), nullptr);
  }
}

KeldaModel KeldaModel::fromString(char* text) {
  kelda_internal::MemoryBudget budget(kDocumentTooLarge);
  return readDocument(text, budget);
}
