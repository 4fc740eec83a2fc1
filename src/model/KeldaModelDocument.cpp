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
#include "model/DocumentCheck.h"
#include "model/DocumentLocations.h"
#include "model/DocumentNodes.h"
#include "model/DocumentPlan.h"
#include "model/LineIndex.h"
#include "model/ModelChecks.h"
#include "model/NameSuggestion.h"
#include "spaces/VariableNames.h"
#include "util/FileContents.h"
#include "util/MemoryBudget.h"
#include "util/Messages.h"

namespace {

using namespace kelda_internal;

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
const char* const kFileMissing = "The xml file ";
const char* const kFileMissingEnd = " does not exist.";
// What the memory refusal of a document names: "<what> would need <n> GB, more than the <m> GB
// of memory available to this process."
const char* const kDocumentTooLarge = "The model document";

// The values of the root attributes and of Interpolation, as the refusals spell them.
const std::vector<const char*> kAccumulationNames = {"Additive", "Multiplicative", "MaxStage",
                                                     "MinStage"};
const std::vector<const char*> kDirectionNames = {"Minimum", "Maximum"};
const std::vector<const char*> kTieNames = {"First",       "Last",      "HighDecision",
                                            "LowDecision", "HighState", "LowState"};
const std::vector<const char*> kInterpolationNames = {"Nearest", "Multilinear"};

// Where the elements and the characters of the document being read stand: the lines of its text
// before the parse, looked up by the offset of a place in the parsed text.
struct Places {
  std::shared_ptr<const LineIndex> lines;
  const char* text = nullptr;

  int line(const char* p) const { return lines->line(p - text); }
  int column(const char* p) const { return lines->column(p - text); }
  // The line of an element, that of its '<'; 0 for none.
  LineOfElement lineOfElement() const {
    const Places places = *this;
    return
        [places](const Node* node) { return node == nullptr ? 0 : places.line(node->name() - 1); };
  }
};

// Looks up the lower-cased value of a required root attribute in a name table; a value that is
// not there is refused with the attribute, its text and its column, and the nearest value.
template <class Kind>
Kind rootPolicy(const Node* root, const char* name, const std::map<std::string, Kind>& table,
                const char* refusal, const std::vector<const char*>& names, const Places& places) {
  const LineOfElement lineOf = places.lineOfElement();
  const rapidxml::xml_attribute<char>* attribute = attributeOf(root, name);
  if (attribute == nullptr) {
    throw std::runtime_error(
        located(kNoRootAttribute + std::string(name) + kAttributeEnd, kRootName, lineOf(root)));
  }
  std::string value = textOf(attribute);
  for (char& c : value) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  const auto found = table.find(value);
  if (found == table.end()) {
    // An empty value is placed at the attribute's name: the parser may keep no place for it.
    const char* at = attribute->value_size() == 0 ? attribute->name() : attribute->value();
    const std::string text = textOf(attribute);
    throw std::runtime_error(located(refusal, kRootName, places.line(at),
                                     name + std::string(" is ") + text + suggestion(text, names),
                                     places.column(at)));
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
  const Attribute* attribute = attributeOf(space, name);
  return attribute == nullptr ? std::string() : textOf(attribute);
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
// must be 'Nearest' or 'Multilinear'" for another name, located at the name with the nearest
// setting.
ValueInterpolation readInterpolation(const Node* root, const Places& places) {
  const Node* node = child(root, "Interpolation");
  if (node == nullptr) return ValueInterpolation::Nearest;
  const std::string text = textOf(node);
  const std::size_t first = text.find_first_not_of(" \t\r\n");
  const std::string given = first == std::string::npos
                                ? std::string()
                                : text.substr(first, text.find_last_not_of(" \t\r\n") - first + 1);
  std::string name = given;
  for (char& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  const auto found = valueInterpolationFromString.find(name);
  if (found != valueInterpolationFromString.end()) return found->second;
  const char* at = first == std::string::npos ? node->name() - 1 : node->value() + first;
  throw std::runtime_error(located(
      kBadInterpolation, "Interpolation", places.line(at),
      "Interpolation is " + given + suggestion(given, kInterpolationNames), places.column(at)));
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
  // Every warning is a refusal, as with a Strict element of 1 in the document.
  bool strict = false;
};

// Whether the document is read strictly: when the reading asks for it, or its Strict element
// reads as 1.
bool readsStrictly(const rapidxml::xml_document<char>& document, const Reading& reading) {
  bool strict = false;
  if (const Node* root = document.first_node(kRootName)) readSetting(root, "Strict", strict, toBool);
  return reading.strict || strict;
}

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

// The model of the document text, built within the budget. The lines of the text are indexed
// before the parse, for the locations of the findings and refusals, and kept in the budget for
// the whole read. The text is checked as checkDocument does, on the reader's own parse, within
// the budget: read strictly, the first finding is thrown as std::runtime_error "The model
// document is refused in strict mode: line <line>, column <column>: <message>"; otherwise, when
// the reading prints, every finding is written to standard error as a warning, "Warning: line
// <line>, column <column>: <message>". A text that is not well-formed or nests too deep is refused
// without warnings.
KeldaModel readDocument(char* text, kelda_internal::MemoryBudget& budget, const Reading& reading) {
  if (nestsTooDeep(text)) throw std::runtime_error(kTooDeep);
  budget.add(LineIndex::bytes(text));
  Places places;
  places.lines = std::make_shared<const LineIndex>(text);
  places.text = text;
  const LineOfElement lineOf = places.lineOfElement();
  // Whether the document is read strictly is known only once it is parsed, after the closing
  // tags are checked: the check is made for every reading.
  auto check = std::make_unique<DocumentCheck>(text, *places.lines, &budget);
  budget.add(kelda_internal::parseTreeBytes(text));
  rapidxml::xml_document<char> document;
  document.parse<0>(text);
  const bool strict = readsStrictly(document, reading);
  if (strict || reading.print) {
    check->checkParsed(document, [strict](const DocumentDiagnostic& d) {
      if (strict) throw std::runtime_error(kStrictDocument + d.text());
      std::cerr << kWarning << d.text() << std::endl;
    });
  }
  check.reset();
  const Node* root = document.first_node(kRootName);
  if (root == nullptr) throw std::runtime_error(kNoRoot);

  const ObjectiveAccumulation accumulation =
      rootPolicy(root, "accumulation", objAccumulationFromString, kBadAccumulation,
                 kAccumulationNames, places);
  const ObjectiveDirection direction =
      rootPolicy(root, "direction", objDirectionFromString, kBadDirection, kDirectionNames, places);
  const ObjectiveTie tie = rootPolicy(root, "tie", objTieFromString, kBadTie, kTieNames, places);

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
  model.strict = strict;
  readSetting(root, "NumIterations", model.numIterations, toUInt);
  readSetting(root, "NumThreads", model.numThreads, toUInt);
  readSetting(root, "ErrorTarget", model.errorTarget, toDbl);
  readSetting(root, "RiskLowState", model.riskLowState, toDbl);
  readSetting(root, "RiskHighState", model.riskHighState, toDbl);
  readSetting(root, "RiskInfValue", model.riskInfValue, toDbl);
  readSetting(root, "Discount", model.discount, toDbl);
  readSetting(root, "SalvageValue", model.salvageValue, toDbl);
  readSetting(root, "ConstraintTolerance", model.constraintTolerance, toDbl);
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
  model.interpolation = readInterpolation(root, places);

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
  return kelda_internal::checkDocumentText(text);
}

KeldaModel KeldaModel::fromFile(const char* path) { return fromFile(path, false); }

KeldaModel KeldaModel::fromFile(const char* path, bool strict) {
  Reading reading;
  reading.strict = strict;
  return readDocumentFile(path, reading);
}

KeldaModel KeldaModel::fromString(char* text) { return fromString(text, false); }

KeldaModel KeldaModel::fromString(char* text, bool strict) {
  kelda_internal::MemoryBudget budget(kDocumentTooLarge);
  Reading reading;
  reading.strict = strict;
  return readDocument(text, budget, reading);
}

KeldaModel kelda_detail::readSharedDocument(const char* path, int ranks, bool print) {
  Reading reading;
  reading.ranks = std::max(1, ranks);
  reading.print = print;
  reading.sizeTable = false;
  return readDocumentFile(path, reading);
}
