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
#include "model/ModelMessages.h"
#include "model/XmlNesting.h"
#include "util/MemoryBudget.h"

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

// Deeper documents are refused before parsing: the parser recurses once per level.
const int kMaxDepth = 256;
// The largest count an int-sized table holds.
const unsigned int kMaxCount = 2147483647u;
// Copies of a grid's values the reader and the model hold at once (the space and the product of
// the grid being built, the grid sets, the model, the compiled constraints, the solution table,
// the process while solving), in bytes per value.
const double kGridBytesPerValue = 8.0 * 10.0;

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

// Reads every element of the kind ("States" or "Decisions") into one grid and one parser each.
// valuesRead counts the values of every space read so far, for the document's memory budget.
void readGrids(const Node* root, const char* kind, LinearGrids& grids,
               std::vector<ConstraintParser>& parsers, double& valuesRead) {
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
      if (n > 0) {
        valuesRead += static_cast<double>(n);
        kelda_internal::requireMemory(kGridBytesPerValue * valuesRead, "The grids of the document");
      }
      for (const ConstraintAttribute& c : kConstraintAttributes) {
        const rapidxml::xml_attribute<char>* text = attributeOf(space, c.shortName);
        if (text == nullptr) text = attributeOf(space, c.longName);
        if (text != nullptr) parser.add(grid, k, textOf(text), c.type);
      }
      grid.addLinearSpace(LinearSpace(min, max, n));
    }
    parsers.push_back(std::move(parser));
    grids.addSpace(std::move(grid));
  }
}

// True when runChecks can accept the number of random variables: every probability set with
// realisations has that many, and a model with random variables has a set.
bool randomVarsAgree(const KeldaModel& model) {
  if (model.numRandomVars > kMaxCount) return false;
  if (model.randomVars.empty()) return model.numRandomVars == 0;
  for (const ProbabilityWeightedSet& set : model.randomVars) {
    if (set.size() != 0 && static_cast<unsigned int>(set.numVars) != model.numRandomVars) {
      return false;
    }
  }
  return true;
}

// Overwrites the setting with the element's text, converted, when the element is present.
template <class T, class Convert>
void readSetting(const Node* root, const char* name, T& setting, Convert convert) {
  if (const Node* node = child(root, name)) setting = convert(textOf(node));
}

}  // namespace

KeldaModel KeldaModel::fromFile(const char* path) {
  if (!file_exists(path)) {
    const std::string message = kFileMissing + std::string(path) + kFileMissingEnd;
    std::cout << message << std::flush;
    throw std::runtime_error(message);
  }
  const std::string contents = get_file_contents(path);
  std::vector<char> buffer(contents.c_str(), contents.c_str() + std::strlen(contents.c_str()));
  buffer.push_back('\0');
  try {
    return fromString(buffer.data());
  } catch (const rapidxml::parse_error& e) {
    // The error's position points into the buffer, which is gone once this call returns.
    throw rapidxml::parse_error(e.what(), nullptr);
  }
}

KeldaModel KeldaModel::fromString(char* text) {
  if (nestsTooDeep(text)) throw std::runtime_error(kTooDeep);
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

  LinearGrids states, decisions;
  ConstraintsList constraints;
  double valuesRead = 0.0;
  readGrids(root, "States", states, constraints.stateParsers, valuesRead);
  readGrids(root, "Decisions", decisions, constraints.decisionParsers, valuesRead);

  KeldaModel model(accumulation, direction, tie, states, decisions, numTimesteps, constraints);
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
  const bool sizable = model.numTraceTimesteps <= kMaxCount && randomVarsAgree(model);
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
    RandomTimeseries series;
    series.resize(traceSteps, randomVars);
    model.randomTimeseries.push_back(series);
  }

  model.runChecks();
  if (seeded && model.numTraceTimesteps > kMaxCount) {
    throw std::runtime_error(kTooManyTraceTimesteps);
  }
  model.solution.resize(static_cast<int>(model.numTimesteps), model.stateGrids, model.decisionGrids,
                        static_cast<int>(model.numRandomVars), model.salvageValue);
  return model;
}
