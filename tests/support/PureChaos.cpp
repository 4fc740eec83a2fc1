/*
 * Answers each transition and stage call from a fresh generator seeded with a hash of that call's
 * arguments, so an answer depends on no earlier next or stage call. next fills the whole next
 * state through coordinate, and stage hashes that next state as well before it draws its value.
 * prepare has to run first, because the hash and the loops take their array lengths from shape_.
 */
#include "support/PureChaos.h"

#include <cmath>
#include <limits>

namespace {

const double kNaN = std::numeric_limits<double>::quiet_NaN();
const double kInf = std::numeric_limits<double>::infinity();

// The length goes in ahead of the values, so the same numbers split differently, such as {1, 2} {}
// and {1} {2}, feed different bytes to the hash.
void addAll(SeenHash& key, const double* values, std::size_t n) {
  key.add(static_cast<long long>(n));
  for (std::size_t i = 0; i < n; ++i) key.add(values[i]);
}

}  // namespace

template <bool Batch>
PureChaos<Batch>::PureChaos(std::uint64_t seed, double worst, int horizon)
    : seed_(seed), worst_(worst), horizon_(horizon) {
  SplitMix r(seed);
  pFalse_ = r.pick<double>({0, 0.05, 0.2});
}

template <bool Batch>
SplitMix PureChaos<Batch>::generator(int t, const double* state, const double* decision,
                                     const double* random, const double* nextState) const {
  SeenHash key;
  key.add(static_cast<long long>(seed_));
  key.add(static_cast<long long>(t));
  addAll(key, state, shape_.state);
  addAll(key, decision, shape_.decision);
  addAll(key, random, shape_.random);
  // This flag keeps the key of a stage call apart from that of its transition even when the next
  // state has no values.
  key.add(nextState != nullptr);
  if (nextState != nullptr) addAll(key, nextState, shape_.next);
  return SplitMix(key.value());
}

template <bool Batch>
bool PureChaos<Batch>::next(int t, const double* state, const double* decision,
                            const double* random, double* nextState) const {
  SplitMix r = generator(t, state, decision, random, nullptr);
  // A false result does not stop the loop below, so nextState is fully written either way.
  const bool result = !r.chance(pFalse_);
  for (std::size_t k = 0; k < shape_.next; ++k) {
    double base = state[k % shape_.state] + r.pick<double>({0, 0, 0.25, -0.5, 0.1});
    if (shape_.decision != 0) base += r.pick<double>({1, -1, 0.5, 2}) * decision[k % shape_.decision];
    if (shape_.random != 0) base += r.pick<double>({1, -1, 0.5}) * random[k % shape_.random];
    nextState[k] = coordinate(r, k, base, t);
  }
  return result;
}

template <bool Batch>
double PureChaos<Batch>::coordinate(SplitMix& r, std::size_t k, double base, int t) const {
  const int u = r.below(100);
  if (u < 55) return base;
  if (u < 80) {
    // The timestep after the last wraps to 0: with horizon 3 and t = 2 the choice is between grids
    // 2 and 0.
    const int on = r.chance(0.5) ? t : (t + 1) % horizon_;
    const LinearGrid& grid = this->stateGrids[on];
    if (k >= grid.linearSpaces.size()) return base;
    const LinearSpace& space = grid.linearSpaces[k];
    const int n = static_cast<int>(space.values.size());
    // i runs from -1 to n - 1, so half-steps outside both ends occur too: min 0, step 1 and n = 3
    // give -0.5, 0.5, 1.5 or 2.5.
    const int i = r.below(n + 1) - 1;
    if (u >= 75) return space.values[static_cast<std::size_t>(std::max(i, 0))];
    const double half = space.min + (i + 0.5) * space.step;
    if (u < 65) return half;
    double around = half;
    const double direction = r.chance(0.5) ? kInf : -kInf;
    for (int steps = r.below(3) + 1; steps > 0; --steps) around = std::nextafter(around, direction);
    return around;
  }
  switch (u) {
    case 80: case 81: return kNaN;
    case 82: case 83: return kInf;
    case 84: case 85: return -kInf;
    case 86: return 1e300;
    case 87: return -1e300;
    case 88: case 89: return -0.0;
    default: return base;
  }
}

template <bool Batch>
double PureChaos<Batch>::stage(int t, const double* state, const double* decision,
                               const double* random, const double* nextState) const {
  SplitMix r = generator(t, state, decision, random, nextState);
  const int u = r.below(100);
  if (u < 10) return worst_;
  switch (u) {
    case 10: case 11: case 12: return kNaN;
    case 13: case 14: return kInf;
    case 15: case 16: return -kInf;
    case 17: case 18: return -0.0;
    case 19: return 1e300;
    default: break;
  }
  if (u < 45) return r.pick<double>({0, 1});
  double v = 0.0;
  for (std::size_t j = 0; j < shape_.decision; ++j) v += decision[j];
  v = std::round(v * 2) / 2;
  // The finite check keeps a NaN or infinite coordinate from swallowing the decision's share of
  // the value.
  if (shape_.next != 0 && std::isfinite(nextState[0])) v += std::round(nextState[0]);
  if (shape_.random != 0) v += random[0];
  return v;
}

// The member templates are defined in this source file, so another Batch value would need its own
// instantiation here to link.
template class PureChaos<false>;
template class PureChaos<true>;
