#include "ModelParts.h"

#include <algorithm>
#include <functional>
#include <type_traits>

namespace {

using kelda_internal::ModelPart;

// The 64-bit FNV-1a hash of the bytes added to it.
class Fnv {
 public:
  void bytes(const void* data, std::size_t n) {
    const unsigned char* p = static_cast<const unsigned char*>(data);
    for (std::size_t i = 0; i < n; ++i) {
      hash_ ^= p[i];
      hash_ *= 1099511628211ull;
    }
  }
  std::uint64_t value() const { return hash_; }

 private:
  std::uint64_t hash_ = 14695981039346656037ull;
};

// A number, flag or enumeration by its bytes: doubles bit for bit, so that 0.0 and -0.0, or two
// NaNs of other payloads, differ as they may in a solve.
template <class T, class = std::enable_if_t<std::is_arithmetic_v<T> || std::is_enum_v<T>>>
void add(Fnv& h, T value) {
  h.bytes(&value, sizeof value);
}

void add(Fnv& h, const std::string& text) {
  add(h, text.size());
  h.bytes(text.data(), text.size());
}

void add(Fnv& h, const LinearSpace& space);
void add(Fnv& h, const LinearGrid& grid);
void add(Fnv& h, const ConstraintParser& parser);
void add(Fnv& h, const Timeseries& series);
void add(Fnv& h, const ProbabilityWeightedSet& set);
void add(Fnv& h, const RandomTimeseries& series);

// A list by its length and its entries.
template <class T>
void add(Fnv& h, const std::vector<T>& items) {
  add(h, items.size());
  for (const auto& item : items) add(h, static_cast<const T&>(item));
}

template <class Policy, class Kind>
void add(Fnv& h, const OwnedPolicy<Policy, Kind>& policy) {
  add(h, policy.kind());
}

void add(Fnv& h, const LinearSpace& space) {
  add(h, space.min);
  add(h, space.max);
  add(h, space.n);
  add(h, space.step);
  add(h, space.name);
  add(h, space.unit);
}

// A grid by its spaces and by the values of its product, which sets added without a space hold.
void add(Fnv& h, const LinearGrid& grid) {
  add(h, grid.linearSpaces);
  add(h, grid.sets);
  add(h, grid.strides);
  add(h, grid.getCardinality());
}

// A parser by what it compiles into: the variables and references of its constraints, their
// types and the names they refer by (the grids it points at are the model's, hashed above).
void add(Fnv& h, const ConstraintParser& parser) {
  add(h, parser.varIndices);
  add(h, parser.refIndices);
  add(h, parser.types);
  add(h, parser.refIsState);
  add(h, parser.refNames);
}

void add(Fnv& h, const Timeseries& series) {
  add(h, series.numTimesteps);
  add(h, series.numVars);
  add(h, series.rows);
}

void add(Fnv& h, const ProbabilityWeightedSet& set) {
  add(h, set.realizations);
  add(h, set.probabilities);
  add(h, set.numVars);
}

// A random series by what it is drawn from; a fixed one by its values.
void add(Fnv& h, const RandomTimeseries& series) {
  add(h, series.isRandom);
  add(h, series.storedSeed);
  add(h, series.distribution.a());
  add(h, series.distribution.b());
  add(h, series.series.numTimesteps);
  add(h, series.series.numVars);
  if (!series.isRandom) add(h, series.series.rows);
}

using Parts = std::vector<ModelPart>;

// The part of one member (a member pointer) or of what a function of the model gives.
template <auto of>
void one(const KeldaModel& model, const char* name, Parts& parts) {
  Fnv h;
  add(h, std::invoke(of, model));
  parts.push_back({name, h.value()});
}

// The parts of a list: its length under the list's name, then each entry under name[i].
template <auto of>
void each(const KeldaModel& model, const char* name, Parts& parts) {
  const auto& items = std::invoke(of, model);
  Fnv length;
  add(length, items.size());
  parts.push_back({name, length.value()});
  for (std::size_t i = 0; i < items.size(); ++i) {
    Fnv h;
    add(h, items[i]);
    parts.push_back({std::string(name) + "[" + std::to_string(i) + "]", h.value()});
  }
}

const std::vector<LinearGrid>& stateGridsOf(const KeldaModel& m) {
  return m.stateGrids.grids;
}
const std::vector<LinearGrid>& decisionGridsOf(const KeldaModel& m) {
  return m.decisionGrids.grids;
}
const std::vector<ConstraintParser>& stateParsersOf(const KeldaModel& m) {
  return m.constraintsList.stateParsers;
}
const std::vector<ConstraintParser>& decisionParsersOf(const KeldaModel& m) {
  return m.constraintsList.decisionParsers;
}

struct PartOfModel {
  // The name of the part, or of the list.
  const char* name;
  // Appends the part, or the parts of the list, to the parts.
  void (*append)(const KeldaModel&, const char*, Parts&);
};

// Every part of a model, in the order in which they are compared: a setting added to the model
// is added here, once.
const PartOfModel kParts[] = {
    {"numTimesteps", one<&KeldaModel::numTimesteps>},
    {"accumulator", one<&KeldaModel::accumulator>},
    {"director", one<&KeldaModel::director>},
    {"tieBreaker", one<&KeldaModel::tieBreaker>},
    {"stateGrids", each<stateGridsOf>},
    {"decisionGrids", each<decisionGridsOf>},
    {"constraintsList.stateParsers", each<stateParsersOf>},
    {"constraintsList.decisionParsers", each<decisionParsersOf>},
    {"constraintTolerance", one<&KeldaModel::constraintTolerance>},
    {"numIterations", one<&KeldaModel::numIterations>},
    {"errorTarget", one<&KeldaModel::errorTarget>},
    {"riskLowState", one<&KeldaModel::riskLowState>},
    {"riskHighState", one<&KeldaModel::riskHighState>},
    {"riskInfValue", one<&KeldaModel::riskInfValue>},
    {"discount", one<&KeldaModel::discount>},
    {"salvageValue", one<&KeldaModel::salvageValue>},
    {"numRandomVars", one<&KeldaModel::numRandomVars>},
    {"randomVars", each<&KeldaModel::randomVars>},
    {"interpolation", one<&KeldaModel::interpolation>},
    {"storage", one<&KeldaModel::storage>},
    {"numThreads", one<&KeldaModel::numThreads>},
    {"numTraces", one<&KeldaModel::numTraces>},
    {"numTraceTimesteps", one<&KeldaModel::numTraceTimesteps>},
    {"initialState", one<&KeldaModel::initialState>},
    {"snap", one<&KeldaModel::snap>},
    {"reoptimize", one<&KeldaModel::reoptimize>},
    {"randomTimeseries", each<&KeldaModel::randomTimeseries>},
};

}  // namespace

std::vector<ModelPart> kelda_internal::partsOf(const KeldaModel& model) {
  Parts parts;
  for (const PartOfModel& part : kParts) part.append(model, part.name, parts);
  return parts;
}

std::string kelda_internal::differingPart(const std::vector<ModelPart>& mine,
                                          const std::vector<std::uint64_t>& theirs) {
  const std::size_t common = std::min(mine.size(), theirs.size());
  for (std::size_t i = 0; i < common; ++i) {
    if (mine[i].hash != theirs[i]) return mine[i].name;
  }
  if (mine.size() == theirs.size()) return std::string();
  return mine[std::min(common, mine.size() - 1)].name;
}
