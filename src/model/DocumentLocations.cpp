// The locations of the document reader's refusals: which element gave the value at fault.
#include "model/DocumentLocations.h"

#include <cmath>
#include <cstring>
#include <sstream>

#include "KeldaModel.h"
#include "KeldaUtils.h"
#include "util/Messages.h"

namespace {

using Node = rapidxml::xml_node<char>;

std::string numberText(double v) {
  std::ostringstream text;
  text << v;
  return text.str();
}

// "<label>: <count>, <other label>: <other count>".
template <class A, class B>
std::string counted(const std::string& label, A count, const std::string& otherLabel, B other) {
  return label + kCountIs + std::to_string(count) + kCountsApart + otherLabel + kCountIs +
         std::to_string(other);
}

// The element k (from 0) of that name under parent, in any letter case; null when there is none.
const Node* nth(const Node* parent, const char* name, int k) {
  const Node* node = parent->first_node(name, 0, false);
  for (int i = 0; node != nullptr && i < k; ++i) node = node->next_sibling(name, 0, false);
  return node;
}

int countOf(const Node* parent, const char* name) {
  int count = 0;
  for (const Node* n = parent->first_node(name, 0, false); n != nullptr;
       n = n->next_sibling(name, 0, false)) {
    ++count;
  }
  return count;
}

// What the locating found: the element, its name in the second line, and the detail.
struct Place {
  const Node* node = nullptr;
  std::string what;
  std::string detail;
};

// The place of the element k of that name (named with its number when numbered), the detail
// given; no place when there is no such element.
Place placeOf(const Node* root, const char* name, int k, bool numbered, std::string detail) {
  Place place;
  place.node = nth(root, name, k);
  if (place.node == nullptr) return place;
  place.what = name + (numbered ? " " + std::to_string(k) : std::string());
  place.detail = std::move(detail);
  return place;
}

// The first fault of the grid elements of the kind ("States" or "Decisions") that
// LinearGrids::check would raise, as its message and the place of the element; no message when
// the elements pass.
struct GridFault {
  const char* message = nullptr;
  Place place;
};

GridFault gridFault(const Node* root, const char* kind, unsigned int timesteps) {
  GridFault fault;
  const int count = countOf(root, kind);
  if (count == 0) {
    fault.message = kNoGrid;
    fault.place.node = root;
    fault.place.what = kRootName;
    fault.place.detail = kNoSuch + (kind + std::string(kNoSuchElement));
  } else if (count != 1 && static_cast<unsigned int>(count) != timesteps) {
    fault.message = kGridCount;
    fault.place =
        placeOf(root, kind, 1, true,
                counted(std::string(kind) + kElementsLabel, count, kTimestepsLabel, timesteps));
  } else {
    for (int k = 0; k < count && fault.message == nullptr; ++k) {
      if (nth(root, kind, k)->first_node("LinearSpace", 0, false) == nullptr) {
        fault.message = kEmptyGrid;
        fault.place = placeOf(root, kind, k, true, "no LinearSpace child");
      }
    }
  }
  return fault;
}

// The random series i of the model: the RandomSeed elements come first, then the RandomTimeseries.
Place seriesPlace(const Node* root, std::size_t i, std::string detail) {
  const int seeds = countOf(root, "RandomSeed");
  if (static_cast<int>(i) < seeds) {
    return placeOf(root, "RandomSeed", static_cast<int>(i), true, std::move(detail));
  }
  return placeOf(root, "RandomTimeseries", static_cast<int>(i) - seeds, true, std::move(detail));
}

Place randomVarPlace(const std::string& message, const Node* root, const KeldaModel& m) {
  const std::vector<ProbabilityWeightedSet>& sets = m.randomVars;
  if (message == kRandomVarCount) {
    return placeOf(root, "RandomVar", 0, true,
                   counted(std::string("RandomVar") + kElementsLabel, sets.size(), kTimestepsLabel,
                           m.numTimesteps));
  }
  if (message == kNoRealizations) return placeOf(root, "RandomVar", 0, true, kNoRealizationsDetail);
  for (std::size_t k = 0; k < sets.size(); ++k) {
    const ProbabilityWeightedSet& set = sets[k];
    if (message == kRandomVarWidth && set.size() != 0 &&
        set.numVars != static_cast<int>(m.numRandomVars)) {
      return placeOf(root, "RandomVar", static_cast<int>(k), true,
                     counted(kRandomVariablesLabel, set.numVars, "NumRandomVars", m.numRandomVars));
    }
    for (std::size_t i = 0; message == kNegativeProbability && i < set.probabilities.size(); ++i) {
      if (set.probabilities[i] < 0.0) {
        return placeOf(root, "RandomVar", static_cast<int>(k), true,
                       kProbabilityDetail + std::to_string(i) + kProbabilityIs +
                           numberText(set.probabilities[i]));
      }
    }
  }
  return Place();
}

Place tracePlace(const std::string& message, const Node* root, const KeldaModel& m) {
  if (message == kSeriesCount) {
    return placeOf(root, "NumTraces", 0, false,
                   counted(kTracesLabel, m.numTraces, kSeriesLabel, m.randomTimeseries.size()));
  }
  if (message == kSeriesLength && !m.randomTimeseries.empty()) {
    return seriesPlace(root, 0,
                       counted(kStepsLabel, m.randomTimeseries[0].size(), "NumTraceTimesteps",
                               m.numTraceTimesteps));
  }
  for (std::size_t i = 0; message == kSeriesWidth && i < m.randomTimeseries.size(); ++i) {
    const RandomTimeseries& s = m.randomTimeseries[i];
    if (!s.isRandom && s.series.getNumVars() != static_cast<int>(m.numRandomVars)) {
      return seriesPlace(
          root, i,
          counted(kSetChildrenLabel, s.series.getNumVars(), "NumRandomVars", m.numRandomVars));
    }
  }
  const bool offGrid = message.compare(0, std::strlen(kInitialOffGrid), kInitialOffGrid) == 0;
  if (message == kInitialDims || offGrid) {
    if (root->first_node("InitialState", 0, false) == nullptr) {
      return placeOf(root, "NumTraces", 0, false,
                     kNoSuch + std::string("InitialState") + kNoSuchElement);
    }
    const std::string detail = offGrid ? std::string()
                                       : counted(kValuesLabel, m.initialState.size(),
                                                 kStateVariablesLabel, m.stateGrids[0].numSets);
    return placeOf(root, "InitialState", 0, false, detail);
  }
  return Place();
}

// The LinearSpace whose constraint names a variable that its grids lack, found as
// ConstraintsList::check compiles the records: those of the state grids first, then those of the
// decision grids, one timestep after the other.
Place constraintPlace(const std::string& message, const Node* root, const KeldaModel& m) {
  if (message.compare(0, std::strlen(kNoSuchVariable), kNoSuchVariable) != 0) return Place();
  const ConstraintsList& list = m.constraintsList;
  const bool single = list.stateParsers.size() == 1 && list.decisionParsers.size() == 1 &&
                      m.stateGrids.size() == 1 && m.decisionGrids.size() == 1;
  const int entries = single ? 1 : static_cast<int>(m.numTimesteps);
  for (const bool onStates : {true, false}) {
    const std::vector<ConstraintParser>& parsers =
        onStates ? list.stateParsers : list.decisionParsers;
    for (int t = 0; t < entries && !parsers.empty(); ++t) {
      const int element = parsers.size() == 1 ? 0 : t;
      const ConstraintParser& parser = parsers[static_cast<std::size_t>(element)];
      const int own = (onStates ? m.stateGrids[t] : m.decisionGrids[t]).numSets;
      for (std::size_t r = 0; r < parser.varIndices.size(); ++r) {
        const int other = (parser.refIsState[r] ? m.stateGrids[t] : m.decisionGrids[t]).numSets;
        const int var = parser.varIndices[r], ref = parser.refIndices[r];
        if (var >= 0 && var < own && ref >= 0 && ref < other) continue;
        const char* kind = onStates ? "States" : "Decisions";
        Place place;
        place.node = nth(root, kind, element);
        if (place.node != nullptr) place.node = nth(place.node, "LinearSpace", var);
        if (place.node == nullptr) return Place();
        place.what = kSpaceName + std::to_string(var) + kSpaceOfElement + kind + kSpaceElement +
                     std::to_string(element);
        return place;
      }
    }
  }
  return Place();
}

// The settings whose refusals begin with their names (checkSettings).
const char* const kNamedSettings[] = {"RiskLowState", "RiskHighState", "RiskInfValue",
                                      "Discount",     "ErrorTarget",   "SalvageValue"};

// The place of a refusal that comes from one setting element. A count refused as too large is
// detailed with its text and the value it reads as, since a negative text wraps.
Place settingPlace(const std::string& message, const Node* root) {
  const char* name = nullptr;
  bool count = false;
  if (message == kNoTimesteps || message == kTooManyTimesteps) name = "NumTimesteps";
  if (message == kNoIterations) name = "NumIterations";
  if (message == kTooManyRandomVars || message == kNoRandomVar) name = "NumRandomVars";
  if (message == kTooManyTraceTimesteps) name = "NumTraceTimesteps";
  if (message == kTooManyIterations) name = "NumIterations", count = true;
  if (message == kTooManyTraces) name = "NumTraces", count = true;
  if (message == kTooManyThreads) name = "NumThreads", count = true;
  for (const char* setting : kNamedSettings) {
    const std::size_t length = std::strlen(setting);
    if (message.compare(0, length, setting) == 0 && message.size() > length &&
        message[length] == ' ')
      name = setting;
  }
  const Node* node = name == nullptr ? nullptr : root->first_node(name, 0, false);
  if (node == nullptr) return Place();
  const std::string text(node->value(), node->value_size());
  return placeOf(root, name, 0, false,
                 count ? kTextReadsAs + text + kTextReadsAsValue + std::to_string(toUInt(text))
                       : std::string());
}

// The first of the places, in this order, that names an element.
Place modelPlace(const std::string& message, const Node* root, const KeldaModel* model) {
  Place place = settingPlace(message, root);
  if (place.node != nullptr) return place;
  const Node* timesteps = root->first_node("NumTimesteps", 0, false);
  const unsigned int horizon =
      model != nullptr ? model->numTimesteps
                       : toUInt(std::string(timesteps->value(), timesteps->value_size()));
  // The decision grids are checked first: a fault of theirs is the one raised.
  for (const char* kind : {"Decisions", "States"}) {
    const GridFault fault = gridFault(root, kind, horizon);
    if (fault.message != nullptr) return message == fault.message ? fault.place : Place();
  }
  if (model == nullptr) return Place();
  place = constraintPlace(message, root, *model);
  if (place.node != nullptr) return place;
  place = randomVarPlace(message, root, *model);
  if (place.node != nullptr) return place;
  return tracePlace(message, root, *model);
}

// The table of a RandomVar or Independent element: its realisations (the values of its first
// Set) and its probabilities, as the reader reads them.
struct TableCounts {
  std::size_t realizations = 0;
  std::vector<double> probabilities;
  bool hasProbabilities = false;
};

TableCounts countsOf(const Node* node) {
  TableCounts counts;
  if (const Node* set = node->first_node("Set", 3, false)) {
    counts.realizations = toDbls(std::string(set->value(), set->value_size())).size();
  }
  if (const Node* probs = node->first_node("Probabilities", 0, false)) {
    counts.probabilities = toDbls(std::string(probs->value(), probs->value_size()));
    counts.hasProbabilities = true;
  }
  return counts;
}

// The detail of a refusal of one table's realisations and probabilities; empty when the table
// passes those checks.
std::string tableDetail(const std::string& message, const TableCounts& counts) {
  if (!counts.hasProbabilities) return std::string();
  if (counts.realizations != counts.probabilities.size()) {
    if (message != kRealizationCount) return std::string();
    return counted(kRealizationsLabel, counts.realizations, kProbabilitiesLabel,
                   counts.probabilities.size());
  }
  double sum = 0.0;
  for (double p : counts.probabilities) sum += p;
  if (counts.probabilities.empty() || !(std::fabs(1.0 - sum) <= kProbabilitySumTolerance)) {
    if (message != kProbabilitySum) return std::string();
    return kProbabilitiesSumTo + numberText(sum);
  }
  return std::string();
}

}  // namespace

namespace kelda_internal {

std::string located(const std::string& message, const std::string& what, int line,
                    const std::string& detail, int column) {
  if (message.find('\n') != std::string::npos) return message;
  std::string text = message + kLocation + what;
  if (line > 0) text += kLocationLine + std::to_string(line);
  if (line > 0 && column > 0) text += kLocationColumn + std::to_string(column);
  if (!detail.empty()) text += kLocationDetail + detail;
  return text;
}

std::string locatedRandomVar(const std::string& message, const Node* node, int k,
                             const LineOfElement& lineOf) {
  const std::string what = "RandomVar " + std::to_string(k);
  int j = 0;
  for (const Node* marginal = node->first_node("Independent", 0, false); marginal != nullptr;
       marginal = marginal->next_sibling("Independent", 0, false), ++j) {
    const std::string detail = tableDetail(message, countsOf(marginal));
    if (!detail.empty()) {
      return located(message, "Independent " + std::to_string(j) + " of " + what, lineOf(marginal),
                     detail);
    }
  }
  return located(message, what, lineOf(node), tableDetail(message, countsOf(node)));
}

std::string locatedModelRefusal(const std::string& message, const Node* root,
                                const KeldaModel* model, const LineOfElement& lineOf) {
  const Place place = modelPlace(message, root, model);
  if (place.what.empty()) return message;
  return located(message, place.what, lineOf(place.node), place.detail);
}

}  // namespace kelda_internal
