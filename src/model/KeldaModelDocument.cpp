// The model definition document: an XML document with the root element "keldadef" whose
// attributes name the objective policies and whose children give the horizon, the grids with
// their constraints, the settings, the random variables and the random series of the traces.
#include <cctype>
#include <cstring>
#include <iostream>
#include <map>
#include <stdexcept>
#include <string>
#include <vector>

#include <rapidxml/rapidxml.hpp>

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

}  // namespace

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
