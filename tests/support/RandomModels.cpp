/*
 * Turns a seed into a small random model and supplies the process that stresses a solver on it.
 * randomModel draws the grids, constraints, policies, random variables and scalars from one
 * SplitMix in a fixed order, logs them as text, sizes the table and hands back a seed for a
 * ChaosProcess. That process hashes what each call shows it into seen, then draws its answer from
 * rng_, which a pure process first reseeds from the call. Because the draws share one sequence,
 * adding or reordering one changes what the same seed produces afterwards.
 */
#include "support/RandomModels.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <sstream>
#include <utility>

#include "support/Processes.h"

// Only unset or empty text gives the fallback; text that does not start with a number is read as
// 0.
std::uint64_t environmentNumber(const char* name, std::uint64_t fallback) {
  const char* text = std::getenv(name);
  return text != nullptr && *text != '\0' ? std::strtoull(text, nullptr, 10) : fallback;
}

// Comparing bytes tells 0.0 from -0.0, which == would call equal.
bool sameBits(double a, double b) {
  return std::memcmp(&a, &b, sizeof a) == 0 || (std::isnan(a) && std::isnan(b));
}

// The state only moves by a fixed step, modulo 2^64, and the mixing works on a copy of it. A
// copied generator therefore continues with the same numbers as its source.
std::uint64_t SplitMix::next() {
  std::uint64_t z = (state_ += 0x9E3779B97F4A7C15ull);
  z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
  z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
  return z ^ (z >> 31);
}

// Each byte is mixed in before the multiplication, so the order of the calls matters as well as
// their content.
void SeenHash::add(const void* data, std::size_t size) {
  const unsigned char* bytes = static_cast<const unsigned char*>(data);
  for (std::size_t i = 0; i < size; ++i) {
    hash_ ^= bytes[i];
    hash_ *= 1099511628211ull;
  }
}

// NaNs are folded into one before their bytes are hashed, while 0.0 and -0.0 stay different.
void SeenHash::add(double v) {
  if (std::isnan(v)) v = std::numeric_limits<double>::quiet_NaN();
  add(&v, sizeof v);
}

void SeenHash::add(const std::vector<double>& v) {
  // The cast picks the overload: a size_t or an int would convert equally well to double, long
  // long or bool, and the call would be ambiguous.
  add(static_cast<long long>(v.size()));
  for (double x : v) add(x);
}

void SeenHash::add(const std::vector<long long>& v) {
  add(static_cast<long long>(v.size()));
  add(v.data(), v.size() * sizeof(long long));
}

// The whole next record goes in, valid or not, so two solvers whose working points differ only in
// leftovers there also get different hashes.
void SeenHash::add(const KeldaSolutionPoint& p) {
  add(p.decisionIndex);
  add(p.stateIndex);
  add(p.decision);
  add(p.state);
  add(p.random);
  add(p.next.indices);
  add(p.next.snappedValues);
  add(p.next.values);
  add(p.next.flatIndex);
  add(static_cast<long long>(p.next.numDims));
  add(p.next.below);
  add(p.next.above);
  add(p.next.valid);
  add(static_cast<long long>(p.timestep));
  add(p.value);
  add(p.riskLow);
  add(p.riskHigh);
  add(p.riskInf);
  add(p.feasible);
}

void SeenHash::add(const Bounds& bounds) {
  add(bounds.min);
  add(bounds.max);
}

namespace {

const double kNaN = std::numeric_limits<double>::quiet_NaN();
const double kInf = std::numeric_limits<double>::infinity();
// Number of weight sets drawn per process; coordinate reuses them modulo 8 for longer next states.
const std::size_t kMaxVars = 8;

double sumOf(const std::vector<double>& v) {
  double s = 0.0;
  for (double x : v) s += x;
  return s;
}

}  // namespace

ChaosProcess::ChaosProcess(std::uint64_t seed, double worst, int horizon, bool pure)
    : rng_(seed), seed_(seed), pure_(pure), worst_(worst), horizon_(horizon) {
  for (std::size_t k = 0; k < kMaxVars; ++k) {
    a_.push_back(rng_.pick<double>({1, 1, 1, 0.5, -1, 0}));
    b_.push_back(rng_.pick<double>({1, -1, 0.5, 2, 0}));
    c_.push_back(rng_.pick<double>({1, -1, 0, 0.5}));
    e_.push_back(rng_.pick<double>({0, 0, 0.25, -0.5, 0.1}));
  }
  pFalse_ = rng_.pick<double>({0, 0.05, 0.2});
  pSilent_ = rng_.pick<double>({0, 0.05, 0.2});
  pDecision_ = rng_.pick<double>({0, 0.05, 0.2});
  pBounds_ = rng_.pick<double>({0, 0.02, 0.1});
  // Zeroed after the draws, so a pure process gets the same weights and other probabilities as an
  // impure one of the same seed.
  if (pure_) pSilent_ = pBounds_ = 0;
}

// The afterSnap flag separates the key of stageValue from that of transition. A transition's key
// leaves current.next out, since at that moment it can only hold what earlier calls left there.
void ChaosProcess::reseed(const Bounds* stateBounds, const Bounds* decisionBounds,
                          bool afterSnap) {
  SeenHash key;
  key.add(static_cast<long long>(seed_));
  key.add(afterSnap);
  key.add(tracing);
  key.add(current.stateIndex);
  key.add(current.decisionIndex);
  key.add(current.state);
  key.add(current.decision);
  key.add(current.random);
  key.add(static_cast<long long>(current.timestep));
  if (stateBounds != nullptr) key.add(*stateBounds);
  if (decisionBounds != nullptr) key.add(*decisionBounds);
  if (afterSnap) {
    key.add(current.next.values);
    key.add(current.next.indices);
    key.add(current.next.flatIndex);
    key.add(current.next.below);
    key.add(current.next.above);
    key.add(current.next.valid);
    // The snapped values count only for a valid snap; otherwise leftovers could steer a pure
    // process.
    if (current.next.valid) key.add(current.next.snappedValues);
  }
  rng_ = SplitMix(key.value());
}

bool ChaosProcess::transition(std::vector<double>& nextState, Bounds& stateBounds,
                              Bounds& decisionBounds) {
  ++transitions;
  if (pure_) reseed(&stateBounds, &decisionBounds, false);
  // Everything is hashed before this call changes the decision or the bounds, so seen records what
  // the solver passed in. The last flag records whether nextState is the working point's own
  // vector.
  seen.add(tracing);
  seen.add(current);
  seen.add(stateBounds);
  seen.add(decisionBounds);
  seen.add(&nextState == &current.next.values);
  const bool result = !rng_.chance(pFalse_);
  std::vector<double>& decision = current.decision;
  if (!decision.empty() && rng_.chance(pDecision_)) {
    const std::size_t j = static_cast<std::size_t>(rng_.below(static_cast<int>(decision.size())));
    // The bounds may be shorter than the decision, so j is checked against both ends before cases
    // 2 and 3 read them.
    const bool bounded = j < decisionBounds.min.size() && j < decisionBounds.max.size();
    switch (rng_.below(5)) {
      case 0: decision[j] += 0.5; break;
      case 1: decision[j] = kNaN; break;
      // One above the upper bound, to give the solver a changed decision that breaks its bounds.
      case 2: decision[j] = bounded ? decisionBounds.max[j] + 1 : 1e9; break;
      case 3: decision[j] = bounded ? decisionBounds.min[j] : -0.0; break;
      default: decision[j] = -0.0; break;
    }
  }
  // Comes after the decision change, which therefore uses the bounds as they were handed in.
  if (rng_.chance(pBounds_)) editBounds(rng_.chance(0.5) ? stateBounds : decisionBounds);
  if (!rng_.chance(pSilent_)) {
    // A partial write skips about half the coordinates and leaves their old contents in place. A
    // pure process never does this, as its answer would then depend on an earlier call.
    const bool partial = !pure_ && rng_.chance(0.1);
    for (std::size_t k = 0; k < nextState.size(); ++k) {
      if (partial && rng_.chance(0.5)) continue;
      nextState[k] = coordinate(k, nextState, current.timestep);
    }
  }
  return result;
}

// Draws one coordinate: usually a weighted sum of state, decision and random value, otherwise a
// value near a grid or an odd one. The modulo indexing lets the next state have more variables
// than its sources, but c.state must not be empty.
double ChaosProcess::coordinate(std::size_t k, const std::vector<double>& nextState, int timestep) {
  const KeldaSolutionPoint& c = current;
  const std::size_t w = k % kMaxVars;
  double base = a_[w] * c.state[k % c.state.size()] + e_[w];
  if (!c.decision.empty()) base += b_[w] * c.decision[k % c.decision.size()];
  if (!c.random.empty()) base += c_[w] * c.random[k % c.random.size()];
  const int u = rng_.below(100);
  if (u < 55) return base;
  if (u < 78) {
    const int t = rng_.chance(0.5) ? timestep : (timestep + 1) % horizon_;
    const LinearGrid& grid = stateGrids[t];
    // Grids of different timesteps can have different numbers of variables, so k may have no space
    // in the chosen one.
    if (k >= grid.linearSpaces.size()) return base;
    const LinearSpace& space = grid.linearSpaces[k];
    const int n = static_cast<int>(space.values.size());
    // i = -1 gives the half-step below the first point, and i = n - 1 the one above the last. For
    // a grid point -1 is raised to 0.
    const int i = rng_.below(n + 1) - 1;
    if (u >= 73) return space.values[static_cast<std::size_t>(std::max(i, 0))];
    const double half = space.min + (i + 0.5) * space.step;
    return u < 65 ? half : oddValue(half);
  }
  // From 88 on the impure process reads leftovers: the last snapped values below 94, the old
  // content of nextState above. A pure one returns the plain sum instead.
  if (pure_ && u >= 88) return base;
  switch (u) {
    case 78: case 79: return kNaN;
    case 80: case 81: return kInf;
    case 82: case 83: return -kInf;
    case 84: return 1e300;
    case 85: return -1e300;
    case 86: case 87: return -0.0;
    default: break;
  }
  if (u < 94) return k < c.next.snappedValues.size() ? c.next.snappedValues[k] : base;
  return nextState[k] + rng_.pick<double>({0, 0, 0.5, -0.25});
}

// around moved by one to three ulps up or down.
double ChaosProcess::oddValue(double around) {
  const double direction = rng_.chance(0.5) ? kInf : -kInf;
  for (int steps = rng_.below(3) + 1; steps > 0; --steps) around = std::nextafter(around, direction);
  return around;
}

// Raises a lower bound, lowers an upper one, swaps the two, empties both lists or shortens max by
// one. The empty check comes first because below(0) would divide by zero, and j stays within the
// shorter list because the lengths can differ.
void ChaosProcess::editBounds(Bounds& bounds) {
  if (bounds.min.empty() || bounds.max.empty()) return;
  const std::size_t j = static_cast<std::size_t>(
      rng_.below(static_cast<int>(std::min(bounds.min.size(), bounds.max.size()))));
  switch (rng_.below(10)) {
    case 0: case 1: case 2: case 3: bounds.min[j] += 0.5; break;
    case 4: case 5: case 6: bounds.max[j] -= 0.5; break;
    case 7: std::swap(bounds.min[j], bounds.max[j]); break;
    case 8:
      bounds.min.clear();
      bounds.max.clear();
      break;
    default: bounds.max.pop_back(); break;
  }
}

double ChaosProcess::stageValue() {
  ++stageValues;
  // The reseed includes the snapping record, so a pure stage value follows from the point and not
  // from the draws its transition made.
  if (pure_) reseed(nullptr, nullptr, true);
  seen.add(tracing);
  seen.add(current);
  const int u = rng_.below(100);
  if (u < 10) return worst_;
  switch (u) {
    case 10: case 11: case 12: return kNaN;
    case 13: case 14: return kInf;
    case 15: case 16: return -kInf;
    case 17: case 18: return -0.0;
    case 19: return 1e300;
    default: break;
  }
  // Drawing only 0 or 1 makes equal values common, which exercises the tie rules.
  if (u < 45) return rng_.pick<double>({0, 1});
  const KeldaSolutionPoint& c = current;
  // Coarse steps keep ties likely here too: a decision sum of 0.7 becomes 1.4, rounds to 1 and
  // gives 0.5, and flat index 5 adds 2, for 2.5.
  double v = std::round(sumOf(c.decision) * 2) / 2 + static_cast<double>(c.next.flatIndex % 3);
  if (!c.random.empty()) v += c.random[0];
  return v;
}

namespace {

// Draws a space that rises or falls by exact steps, has equal ends, or has an odd width that need
// not match any listed step. With min 2, step 0.5 and n = 4 the exact ends are 3.5 and 0.5. A
// single point keeps max equal to min.
LinearSpace randomSpace(SplitMix& r, int n, std::ostream& log) {
  const double min = r.pick<double>({0, 0.1, -1, 2, -0.3});
  const double step = r.pick<double>({1, 0.5, 0.25, 0.1, 0.3, 0.7, 1.0 / 3});
  double max = min;
  if (n > 1) {
    switch (r.below(4)) {
      case 0: max = min + step * (n - 1); break;
      case 1: max = min - step * (n - 1); break;
      case 2: max = min; break;
      default: max = min + r.pick<double>({0.7, 1.1, 2.9, -0.35}); break;
    }
  }
  log << "[" << min << "," << max << "," << n << "]";
  return LinearSpace(min, max, n);
}

LinearGrid randomGrid(SplitMix& r, const std::vector<int>& points, std::ostream& log) {
  std::vector<LinearSpace> spaces;
  for (int n : points) spaces.push_back(randomSpace(r, n, log));
  return LinearGrid(spaces);
}

// Points per variable of a state grid, at most about 60 in all.
std::vector<int> statePoints(SplitMix& r, bool single) {
  const int vars = single ? 1 : r.pick<int>({1, 1, 1, 1, 2, 2, 2, 3, 3, 5});
  // The cap per variable falls as variables are added: the largest grids have 8, 36, 64 and 32
  // points for 1, 2, 3 and 5 variables.
  const int most = vars == 1 ? 8 : vars == 2 ? 6 : vars == 3 ? 4 : 2;
  std::vector<int> points;
  for (int k = 0; k < vars; ++k) points.push_back(r.below(most) + 1);
  return points;
}

// Two variables of four points make the largest decision grid, 16 points.
std::vector<int> decisionPoints(SplitMix& r, bool single) {
  std::vector<int> points;
  for (int k = single ? 1 : r.below(2) + 1; k > 0; --k) points.push_back(r.below(4) + 1);
  return points;
}

// One grid (0), per-timestep copies of one grid (1), per-timestep grids of one shape with other
// values (2), or per-timestep grids of their own shapes (3).
LinearGrids randomGrids(SplitMix& r, int horizon, bool states, bool single, std::ostream& log) {
  // Decision grids never draw mode 1. With a horizon of 1 every mode ends up with a single grid.
  const int mode = states ? r.pick<int>({0, 0, 0, 1, 2, 2, 3, 3}) : r.pick<int>({0, 0, 0, 2, 3});
  log << (states ? " states" : " decisions") << " mode " << mode << ":";
  auto draw = [&] { return states ? statePoints(r, single) : decisionPoints(r, single); };
  LinearGrids grids;
  const std::vector<int> shape = draw();
  const LinearGrid first = randomGrid(r, shape, log);
  grids.addSpace(first);
  for (int t = 1; mode != 0 && t < horizon; ++t) {
    log << " |";
    if (mode == 1) {
      grids.addSpace(first);
    } else {
      // Mode 2 reuses the first shape and redraws only the values; mode 3 draws a new shape each
      // time.
      grids.addSpace(randomGrid(r, mode == 2 ? shape : draw(), log));
    }
  }
  return grids;
}

// In mode 3 the number of variables can change between timesteps. An index below the smallest
// count exists in every grid, so randomConstraints draws its indices from that range.
int fewestVars(const LinearGrids& grids) {
  int fewest = std::numeric_limits<int>::max();
  for (const LinearGrid& grid : grids.grids) fewest = std::min(fewest, grid.numSets);
  return fewest;
}

ConstraintsList randomConstraints(SplitMix& r, LinearGrids& states, LinearGrids& decisions,
                                  std::ostream& log) {
  ConstraintsList list = noConstraints();
  const int stateVars = fewestVars(states);
  const int decisionVars = fewestVars(decisions);
  for (int records = r.pick<int>({0, 0, 1, 2, 3}); records > 0; --records) {
    const bool onState = r.chance(0.5);
    const int var = r.below(onState ? stateVars : decisionVars);
    const bool refState = r.chance(0.5);
    // A reference is a letter and an index, such as d0. A record logged as s1?3d0 constrains state
    // variable 1 with type 3 against decision variable 0.
    const std::string ref =
        (refState ? "s" : "d") + std::to_string(r.below(refState ? stateVars : decisionVars));
    const ConstraintType type = static_cast<ConstraintType>(r.below(5));
    log << " " << (onState ? "s" : "d") << var << "?" << static_cast<int>(type) << ref;
    if (onState) {
      list.stateParsers[0].add(states.grids[0], var, ref, type);
    } else {
      list.decisionParsers[0].add(decisions.grids[0], var, ref, type);
    }
  }
  return list;
}

// Draws one to five realisations with whole-number weights and scales them to sum to 1: weights 1,
// 0 and 3 become 0.25, 0 and 0.75.
ProbabilityWeightedSet randomSet(SplitMix& r, int vars) {
  const int realisations = r.below(5) + 1;
  Timeseries table;
  table.resize(realisations, vars);
  std::vector<double> weights;
  double total = 0.0;
  for (int i = 0; i < realisations; ++i) {
    for (int k = 0; k < vars; ++k) table[i][static_cast<std::size_t>(k)] =
        r.pick<double>({0, 1, -1, 0.5, 2, 0.25, -0.5});
    weights.push_back(r.pick<double>({0, 1, 1, 2, 3}));
    total += weights.back();
  }
  // If every weight came out 0, the division below would give NaN, so the last realisation takes
  // all the probability.
  if (total == 0.0) {
    weights.back() = 1.0;
    total = 1.0;
  }
  for (double& w : weights) w /= total;
  return ProbabilityWeightedSet(table, weights);
}

}  // namespace

RandomModel randomModel(std::uint64_t seed, bool oneVariable) {
  SplitMix r(seed);
  std::ostringstream log;
  // 17 digits are enough to read each logged double back exactly.
  log.precision(17);
  const int horizon = r.below(4) + 1;
  log << "T " << horizon;
  LinearGrids states = randomGrids(r, horizon, true, oneVariable, log);
  LinearGrids decisions = randomGrids(r, horizon, false, oneVariable, log);
  log << " constraints";
  ConstraintsList constraints = randomConstraints(r, states, decisions, log);
  // The casts rely on the enumerators being numbered from 1: four accumulations, two directions
  // and six ties.
  const ObjectiveAccumulation accumulation = static_cast<ObjectiveAccumulation>(r.below(4) + 1);
  const ObjectiveDirection direction = static_cast<ObjectiveDirection>(r.below(2) + 1);
  const ObjectiveTie tie = static_cast<ObjectiveTie>(r.below(6) + 1);
  KeldaModel m(accumulation, direction, tie, states, decisions,
               static_cast<unsigned int>(horizon), constraints);
  log << " policies " << static_cast<int>(accumulation) << static_cast<int>(direction)
      << static_cast<int>(tie);

  m.numRandomVars = static_cast<unsigned int>(
      oneVariable ? r.pick<int>({0, 1, 1}) : r.pick<int>({0, 0, 0, 1, 1, 1, 2, 2}));
  if (m.numRandomVars > 0) {
    // Either one set in all or one per timestep. The first set is never left empty.
    const int sets = r.chance(0.6) ? 1 : horizon;
    for (int t = 0; t < sets; ++t) {
      // A later timestep may have no realisations at all.
      const bool empty = t > 0 && r.chance(0.1);
      m.randomVars.push_back(empty ? ProbabilityWeightedSet()
                                   : randomSet(r, static_cast<int>(m.numRandomVars)));
    }
    log << " random " << m.numRandomVars << " x " << sets;
  }
  if (r.chance(0.1)) m.director->worstValue = r.pick<double>({7, -2, 1e6});
  // Read after the possible change above, so that a salvage value drawn as worst matches the one
  // the director holds.
  const double worst = m.director->worstValue;
  m.riskLowState = r.pick<double>({0, 0.2, 0.5, 1});
  m.riskHighState = r.pick<double>({0, 0.2, 0.5, 1});
  m.riskInfValue = r.pick<double>({0, 0.2, 0.5, 1});
  m.discount = r.pick<double>({1, 0.9, 0.5, 0, -0.5, -1});
  m.salvageValue = r.pick<double>({0, 1, 2.5, -3, worst});
  m.numIterations = static_cast<unsigned int>(r.below(4) + 1);
  m.errorTarget = r.pick<double>({0, 0.5, 1e-3, 1e9});
  log << " worst " << worst << " risks " << m.riskLowState << "," << m.riskHighState << ","
      << m.riskInfValue << " discount " << m.discount << " salvage " << m.salvageValue
      << " sweeps " << m.numIterations << " target " << m.errorTarget;
  // Many of these models meet numbers that are not finite; their warnings would fill the logs.
  m.quiet = true;
  // Has to follow the assignments above, because the table is sized with numRandomVars and filled
  // in with salvageValue as they stand now.
  prepare(m);
  // Taken from the same generator, so the model's seed alone reproduces the process as well.
  const std::uint64_t processSeed = r.next();
  return RandomModel{std::move(m), processSeed, log.str()};
}
