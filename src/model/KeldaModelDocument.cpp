// The model definition document: an XML document with the root element "keldadef" whose
// attributes name the objective policies and whose children give the horizon, the grids with
// their constraints, the settings, the random variables and the random series of the traces.
#include <algorithm>
#include <cctype>
#include <cstring>
#include <iostream>
#include <map>
#include <memory>
#include <set>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include <rapidxml/rapidxml.hpp>

#include "DocumentDiagnostic.h"
#include "KeldaModel.h"
#include "KeldaUtils.h"
#include "detail/EvaluationLoop.h"
#include "model/DocumentLocations.h"
#include "model/DocumentPlan.h"
#include "model/ModelChecks.h"
#include "model/XmlNesting.h"
#include "spaces/VariableNames.h"
#include "util/FileContents.h"
#include "util/MemoryBudget.h"
#include "util/Messages.h"

namespace {

using Node = rapidxml::xml_node<char>;
using kelda_internal::LineOfElement;
using kelda_internal::located;

const char* const kBadAccumulation =
    "Accumulation must be 'Additive', 'Multiplicative', 'MaxStage', or 'MinStage'";
const char* const kBadDirection = "Direction must be 'Minimum' or 'Maximum'";
const char* const kBadTie =
    "Tie must be 'First', 'Last', 'HighDecision', 'LowDecision', 'HighState', or 'LowState'";
const char* const kNoRoot = "The model document has no keldadef root element.";
const char* const kNoRootAttribute = "The keldadef element has no ";
const char* const kAttributeEnd = " attribute.";
const char* const kNoTimestepsElement = "The model document has no NumTimesteps element.";
const char* const kHasNo = " has no ";
const char* const kTooDeep = "The model document nests elements more than 256 levels deep.";
const char* const kFileMissing = "The xml file ";
const char* const kFileMissingEnd = " does not exist.";
// What the memory refusal of a document names: "<what> would need <n> GB, more than the <m> GB
// of memory of this machine."
const char* const kDocumentTooLarge = "The model document";

// Deeper documents are refused before parsing: the parser recurses once per level.
const int kMaxDepth = 256;
// The longest text that the reader checks before it reads it, in bytes. The check parses a copy
// of the text and keeps its findings, which the reader's memory budget does not count: up to this
// length (a document written by hand) that is a few megabytes at most; longer documents, written
// by programs, are left to checkDocument and kelda-check.
const std::size_t kMostCheckedByReader = 65536;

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

// Looks up the lower-cased value of a required root attribute in a name table; a value that is
// not there is refused with the attribute and its text.
template <class Kind>
Kind rootPolicy(const Node* root, const char* name, const std::map<std::string, Kind>& table,
                const char* refusal, const LineOfElement& lineOf) {
  const rapidxml::xml_attribute<char>* attribute = attributeOf(root, name);
  if (attribute == nullptr) {
    throw std::runtime_error(
        located(kNoRootAttribute + std::string(name) + kAttributeEnd, kRootName, lineOf(root)));
  }
  std::string value = textOf(attribute);
  for (char& c : value) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  const auto found = table.find(value);
  if (found == table.end()) {
    throw std::runtime_error(
        located(refusal, kRootName, lineOf(root), name + std::string(" is ") + textOf(attribute)));
  }
  return found->second;
}

const rapidxml::xml_attribute<char>& requiredSpaceAttribute(const Node* space, const char* name,
                                                            int k, const char* kind, int element) {
  const rapidxml::xml_attribute<char>* attribute = attributeOf(space, name);
  if (attribute == nullptr) {
    throw std::runtime_error(kSpaceName + std::to_string(k) + kSpaceOfElement + kind +
                             kSpaceElement + std::to_string(element) + kHasNo + name +
                             kAttributeEnd);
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

// The value of the space's attribute of that name, empty when it has none.
std::string optionalAttribute(const Node* space, const char* name) {
  const rapidxml::xml_attribute<char>* attribute = attributeOf(space, name);
  return attribute == nullptr ? std::string() : textOf(attribute);
}

// The names that the LinearSpace elements of the States and Decisions elements give, empty ones
// left out.
std::set<std::string> documentNames(const Node* root) {
  std::set<std::string> names;
  for (const char* kind : {"States", "Decisions"}) {
    for (Node* node = child(root, kind); node != nullptr; node = nextOfName(node, kind)) {
      for (Node* space = child(node, "LinearSpace"); space != nullptr;
           space = nextOfName(space, "LinearSpace")) {
        const std::string name = optionalAttribute(space, "name");
        if (!name.empty()) names.insert(name);
      }
    }
  }
  return names;
}

// Reads every element of the kind ("States" or "Decisions") into one grid and one parser each.
// A space's name and unit attributes name its variable. A constraint whose text a variable of the
// document has as its name refers to it by name (ConstraintParser::addNamed); any other text is
// read as before (ConstraintParser::add), so a document accepted without names reads alike.
// A trial read builds every space with at most 2 values: it is refused exactly as the full read
// would be (a space of more values has a finite step exactly when its 2-value space has), only a
// grid of more points than a flat index numbers is not, so the faults of the elements are found in
// reading order before anything large is built.
void readGrids(const Node* root, const char* kind, LinearGrids& grids,
               std::vector<ConstraintParser>& parsers, bool trial, const LineOfElement& lineOf) {
  const std::set<std::string> names = documentNames(root);
  int element = 0;
  for (Node* node = child(root, kind); node != nullptr; node = nextOfName(node, kind), ++element) {
    LinearGrid grid;
    ConstraintParser parser;
    int k = 0;
    for (Node* space = child(node, "LinearSpace"); space != nullptr;
         space = nextOfName(space, "LinearSpace"), ++k) {
      // A refusal of the space names it and its line.
      const std::string where = kSpaceName + std::to_string(k) + kSpaceOfElement + kind +
                                kSpaceElement + std::to_string(element);
      try {
        const double min = toDbl(textOf(&requiredSpaceAttribute(space, "min", k, kind, element)));
        const double max = toDbl(textOf(&requiredSpaceAttribute(space, "max", k, kind, element)));
        const long long n = toLng(textOf(&requiredSpaceAttribute(space, "n", k, kind, element)));
        for (const ConstraintAttribute& c : kConstraintAttributes) {
          const rapidxml::xml_attribute<char>* text = attributeOf(space, c.shortName);
          if (text == nullptr) text = attributeOf(space, c.longName);
          if (text == nullptr) continue;
          const std::string reference = textOf(text);
          if (names.count(reference) != 0) {
            parser.addNamed(grid, k, reference, c.type);
          } else {
            parser.add(grid, k, reference, c.type);
          }
        }
        grid.addLinearSpace(LinearSpace(min, max, trial && n > 2 ? 2 : n,
                                        optionalAttribute(space, "name"),
                                        optionalAttribute(space, "unit")));
      } catch (const std::runtime_error& e) {
        throw std::runtime_error(located(e.what(), where, lineOf(space)));
      } catch (const std::length_error& e) {
        throw std::length_error(located(e.what(), where, lineOf(space)));
      }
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
  name = first == std::string::npos
             ? std::string()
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

// How a document is read. fromFile and fromString read it for one process, print and size the
// table; the distributed solve reads it on every rank for the ranks that share the table, which
// it sizes to each rank's blocks itself.
struct Reading {
  // The processes that share the solution table: the budget and the model checks count the table
  // of one of them.
  int ranks = 1;
  // The reader writes its warnings to standard error, and the refusal of a missing file to
  // standard output.
  bool print = true;
  // The reader sizes the whole solution table; else the model's table stays empty.
  bool sizeTable = true;
};

// Refuses, before anything large is built, a document whose grid elements cannot be read, whose
// counts runChecks would refuse, or whose model (its table that of one of `ranks` processes)
// would not fit in the budget together with what it already holds.
void planDocument(const Node* root, unsigned int numTimesteps, kelda_internal::MemoryBudget& budget,
                  const LineOfElement& lineOf, int ranks) {
  const kelda_internal::DocumentPlan plan(root, numTimesteps);
  LinearGrids states, decisions;
  ConstraintsList constraints;
  readGrids(root, "States", states, constraints.stateParsers, true, lineOf);
  readGrids(root, "Decisions", decisions, constraints.decisionParsers, true, lineOf);
  try {
    plan.checkCounts();
  } catch (const std::runtime_error& e) {
    throw std::runtime_error(kelda_internal::locatedModelRefusal(e.what(), root, nullptr, lineOf));
  }
  budget.add(plan.modelBytes(
      hasConstraintAttributes(root, "States") || hasConstraintAttributes(root, "Decisions"),
      ranks));
}

LineOfElement warnOfDocument(const char* text, bool print);

// The model of the document text, built within the budget.
KeldaModel readDocument(char* text, kelda_internal::MemoryBudget& budget, const Reading& reading) {
  if (nestsTooDeep(text)) throw std::runtime_error(kTooDeep);
  const LineOfElement lineOf = warnOfDocument(text, reading.print);
  budget.add(kelda_internal::parseTreeBytes(text));
  rapidxml::xml_document<char> document;
  document.parse<0>(text);
  const Node* root = document.first_node(kRootName);
  if (root == nullptr) throw std::runtime_error(kNoRoot);

  const ObjectiveAccumulation accumulation =
      rootPolicy(root, "accumulation", objAccumulationFromString, kBadAccumulation, lineOf);
  const ObjectiveDirection direction =
      rootPolicy(root, "direction", objDirectionFromString, kBadDirection, lineOf);
  const ObjectiveTie tie = rootPolicy(root, "tie", objTieFromString, kBadTie, lineOf);

  bool verbose = false;
  readSetting(root, "Verbose", verbose, toBool);
  const Node* timesteps = child(root, "NumTimesteps");
  if (timesteps == nullptr) throw std::runtime_error(kNoTimestepsElement);
  const unsigned int numTimesteps = toUInt(textOf(timesteps));
  planDocument(root, numTimesteps, budget, lineOf, reading.ranks);

  LinearGrids states, decisions;
  ConstraintsList constraints;
  readGrids(root, "States", states, constraints.stateParsers, false, lineOf);
  readGrids(root, "Decisions", decisions, constraints.decisionParsers, false, lineOf);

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
  int k = 0;
  for (Node* node = child(root, "RandomVar"); node != nullptr;
       node = nextOfName(node, "RandomVar"), ++k) {
    try {
      model.randomVars.push_back(ProbabilityWeightedSet::fromXML(node));
    } catch (const std::runtime_error& e) {
      throw std::runtime_error(kelda_internal::locatedRandomVar(e.what(), node, k, lineOf));
    }
  }
  readSetting(root, "NumTraces", model.numTraces, toUInt);
  model.numTraceTimesteps = model.numTimesteps;
  readSetting(root, "NumTraceTimesteps", model.numTraceTimesteps, toUInt);
  readSetting(root, "InitialState", model.initialState, toDbls);
  readSetting(root, "Snap", model.snap, toBool);
  readSetting(root, "Reoptimize", model.reoptimize, toBool);
  try {
    model.interpolation = readInterpolation(root);
  } catch (const std::runtime_error& e) {
    throw std::runtime_error(
        located(e.what(), "Interpolation", lineOf(child(root, "Interpolation"))));
  }

  bool knownStorage = true;
  model.storage = kelda_internal::documentStorage(root, knownStorage);
  if (!knownStorage) {
    throw std::runtime_error(located(kBadStorage, "Storage", lineOf(child(root, "Storage"))));
  }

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
    int i = 0;
    for (Node* node = child(root, name); node != nullptr; node = nextOfName(node, name), ++i) {
      try {
        model.randomTimeseries.push_back(
            RandomTimeseries::fromXML(node, traceSteps, randomVars, random));
      } catch (const std::runtime_error& e) {
        throw std::runtime_error(located(e.what(), name + (" " + std::to_string(i)), lineOf(node)));
      }
      seeded = seeded || random;
    }
  }
  if (model.numTraces != 0 && model.randomTimeseries.empty()) {
    model.randomTimeseries.emplace_back();
    model.randomTimeseries.back().resize(traceSteps, randomVars);
  }

  try {
    kelda_internal::runChecks(model, reading.ranks);
    if (seeded && model.numTraceTimesteps > kMaxTableCount) {
      throw std::runtime_error(kTooManyTraceTimesteps);
    }
  } catch (const std::runtime_error& e) {
    throw std::runtime_error(kelda_internal::locatedModelRefusal(e.what(), root, &model, lineOf));
  }
  if (reading.sizeTable) {
    model.solution.storage = model.storage;
    model.solution.resize(static_cast<int>(model.numTimesteps), model.stateGrids,
                          model.decisionGrids, static_cast<int>(model.numRandomVars),
                          model.salvageValue);
  }
  return model;
}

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
    "Interpolation",     "Reoptimize",   "Storage"};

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

// Finds the diagnostics of a parsed copy of the original text, and the line of every element it
// reads.
class DocumentChecker {
 public:
  DocumentChecker(const char* original, const char* copy) : original_(original), copy_(copy) {}

  void element(const Node* node, const ElementRule& rule) {
    record(node);
    for (const rapidxml::xml_attribute<char>* a = node->first_attribute(); a != nullptr;
         a = a->next_attribute()) {
      const std::string name(a->name(), a->name_size());
      if (!isKnown(name, rule.attributes)) {
        const std::string of = kAttributeOf + std::string(rule.name);
        add(a->name(), kUnknownAttribute + name + of + suggestion(name, rule.attributes));
      } else if (const rapidxml::xml_attribute<char>* first = readInstead(node, a)) {
        add(a->name(), kDuplicateAttribute + name + kAttributeOf + rule.name + kDuplicateFirst +
                           std::string(first->name(), first->name_size()) + kDuplicateAtLine +
                           std::to_string(lineOf(first->name())) + kDuplicateRead);
      } else {
        attributeValue(*a, rule);
      }
    }
    if (const char* kind = unreadText(textOf(node), rule.text)) {
      add(node->name() - 1,
          kNotReadWhole + textOf(node) + kNotReadWholeOf + rule.name + kNotReadWholeAs + kind);
    }
    for (const Node* c = node->first_node(); c != nullptr; c = c->next_sibling()) {
      if (c->type() != rapidxml::node_element) continue;
      const std::string name(c->name(), c->name_size());
      const ElementRule* known = isKnown(name, rule.children) ? ruleOf(name) : nullptr;
      const Node* first = known != nullptr && readOnce(rule.name, name)
                              ? node->first_node(name.c_str(), name.size(), false)
                              : nullptr;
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
    if (bound ? readsWholeAs<double>(value) : readsWholeAs<long long>(value)) return;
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

  // Every closing tag whose name is not that of the element it closes, read from the original
  // text: the parse has cut the names of the copy short.
  void closingTags() {
    for (const kelda_internal::ClosingTagMismatch& m :
         kelda_internal::mismatchedClosingTags(original_)) {
      const std::string closing(original_ + m.closing + 2, m.closingLength);
      const std::string opening(original_ + m.opening + 1, m.openingLength);
      add(copy_ + m.closing, kClosingTag + closing + kClosingTagOf + opening + kClosingTagLine +
                                 std::to_string(lineOf(copy_ + m.opening)));
    }
  }

  // A finding at the character p of the copy.
  void add(const char* p, const std::string& message) {
    DocumentDiagnostic d;
    d.line = lineOf(p);
    const char* lineStart = p;
    while (lineStart > copy_ && original_[lineStart - copy_ - 1] != '\n') --lineStart;
    d.column = static_cast<int>(p - lineStart) + 1;
    d.message = message;
    found_.push_back({p - copy_, d});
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

  // The line of the element whose '<' stands at the offset in the text; 0 for an offset at which
  // no element the check read starts.
  int elementLine(std::ptrdiff_t offset) const {
    const auto at =
        std::lower_bound(lines_.begin(), lines_.end(), offset,
                         [](const ElementLine& e, std::ptrdiff_t o) { return e.offset < o; });
    return at == lines_.end() || at->offset != offset ? 0 : at->line;
  }

  // The line of the character p of the copy, counted from 1 in the original text.
  int lineOf(const char* p) const {
    const std::ptrdiff_t offset = p - copy_;
    const auto after =
        std::upper_bound(lines_.begin(), lines_.end(), offset,
                         [](std::ptrdiff_t o, const ElementLine& e) { return o < e.offset; });
    std::ptrdiff_t from = 0;
    int line = 1;
    if (after != lines_.begin()) {
      from = std::prev(after)->offset;
      line = std::prev(after)->line;
    }
    return line + static_cast<int>(std::count(original_ + from, original_ + offset, '\n'));
  }
  // The names of the document's variables, which constraints may refer to.
  std::set<std::string> names;

 private:
  // Where an element that the check read starts, and its line.
  struct ElementLine {
    std::ptrdiff_t offset;
    int line;
  };
  struct Finding {
    std::ptrdiff_t offset;
    DocumentDiagnostic diagnostic;
  };

  // The attribute that the reader reads in place of a: the first of a's name in any letter
  // case, or, for the long name of a constraint, the short one when the element has it; null
  // when the reader reads a itself.
  static const rapidxml::xml_attribute<char>* readInstead(const Node* node,
                                                          const rapidxml::xml_attribute<char>* a) {
    const std::string name(a->name(), a->name_size());
    const std::string other = otherConstraintName(name);
    if (other.size() < name.size() && !other.empty()) {
      if (const rapidxml::xml_attribute<char>* shortOne = attributeOf(node, other.c_str()))
        return shortOne;
    }
    const rapidxml::xml_attribute<char>* first = attributeOf(node, name.c_str());
    return first == a ? nullptr : first;
  }

  // Notes the line of an element read; elements are read in document order.
  void record(const Node* node) {
    const char* p = node->name() - 1;
    lines_.push_back({p - copy_, lineOf(p)});
  }

  const char* const original_;
  const char* const copy_;
  std::vector<ElementLine> lines_;
  std::vector<Finding> found_;
};

// Checks the NUL-terminated text; the checker keeps the lines of the elements it read.
void checkText(std::string& copy, DocumentChecker& checker) {
  if (nestsTooDeep(copy.c_str())) {
    checker.add(copy.c_str(), kTooDeep);
    return;
  }
  rapidxml::xml_document<char> document;
  try {
    document.parse<0>(&copy[0]);
  } catch (const rapidxml::parse_error& e) {
    const char* where = e.where<char>();
    checker.add(where == nullptr ? copy.c_str() : where, kNotWellFormed + std::string(e.what()));
    return;
  }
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
  checker.closingTags();
}

// Checks the text as checkDocument does and, when print is set, writes every finding to standard
// error as a warning, "Warning: line <line>, column <column>: <message>", but for a text that is
// not well-formed or nests too deep, which the reader refuses by itself. Returns the lines of the
// elements that the check read, by the offset of their '<' in the text. A text longer than
// kMostCheckedByReader is not checked, and its elements have no known line (0).
LineOfElement warnOfDocument(const char* text, bool print) {
  if (std::strlen(text) > kMostCheckedByReader) return [](const Node*) { return 0; };
  std::string copy = text;
  auto checker = std::make_shared<DocumentChecker>(text, copy.c_str());
  checkText(copy, *checker);
  for (const DocumentDiagnostic& d : checker->found()) {
    // The reader refuses these by itself.
    if (!print || d.message == kTooDeep ||
        d.message.compare(0, std::strlen(kNotWellFormed), kNotWellFormed) == 0)
      continue;
    std::cerr << kWarning << d.text() << std::endl;
  }
  // The checker's copy is gone: only its lines of the elements are looked at from here on, by the
  // offsets of the reader's parse of the same text, which places every element where this one did.
  return
      [checker, text](const Node* node) { return checker->elementLine(node->name() - 1 - text); };
}

// The model of the document at path, read as fromFile reads it.
KeldaModel readDocumentFile(const char* path, const Reading& reading) {
  if (!file_exists(path)) {
    const std::string message = kFileMissing + std::string(path) + kFileMissingEnd;
    if (reading.print) std::cout << message << std::flush;
    throw std::runtime_error(message);
  }
  kelda_internal::MemoryBudget budget(kDocumentTooLarge);
  std::string contents = kelda_internal::readFile(path, budget);
  // The text ends at its first NUL byte; the string keeps its storage and is parsed in place.
  contents.resize(std::strlen(contents.c_str()));
  try {
    return readDocument(&contents[0], budget, reading);
  } catch (const rapidxml::parse_error& e) {
    // The error's position points into the contents, which are gone once this call returns.
    throw rapidxml::parse_error(e.what(), nullptr);
  }
}

}  // namespace

std::string DocumentDiagnostic::text() const {
  return "line " + std::to_string(line) + ", column " + std::to_string(column) + ": " + message;
}

std::vector<DocumentDiagnostic> KeldaModel::checkDocument(const std::string& text) {
  std::string copy = text.c_str();
  DocumentChecker checker(text.c_str(), copy.c_str());
  checkText(copy, checker);
  return checker.found();
}

KeldaModel KeldaModel::fromFile(const char* path) {
  return readDocumentFile(path, Reading());
}

KeldaModel KeldaModel::fromString(char* text) {
  kelda_internal::MemoryBudget budget(kDocumentTooLarge);
  return readDocument(text, budget, Reading());
}

KeldaModel kelda_detail::readSharedDocument(const char* path, int ranks, bool print) {
  Reading reading;
  reading.ranks = std::max(1, ranks);
  reading.print = print;
  reading.sizeTable = false;
  return readDocumentFile(path, reading);
}
