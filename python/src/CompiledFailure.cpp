/*
 * Builds the exception for a compiled function that raised from the raw arrays and counts of its
 * call. failureOf reads a call of one point, batchFailureOf cuts one point out of a batch, and
 * both hand views to the constructor. It copies the values, so the exception stays valid after the
 * process's lists change or go.
 */
#include "CompiledFailure.h"

#include "BindingMessages.h"
#include "CompiledProcess.h"

namespace kelda_python {

namespace {

std::vector<double> copyOf(Values values) {
  // A null first gives an empty list whatever the count.
  if (values.first == nullptr) return {};
  return std::vector<double>(values.first, values.first + values.count);
}

std::size_t countOf(const std::int64_t* counts, int i) {
  return static_cast<std::size_t>(counts[i]);
}

}  // namespace

CompiledFailure::CompiledFailure(CompiledFunction function, std::int64_t timestep, bool tracing,
                                 Values state, Values decision, Values random, Values next,
                                 std::size_t extras)
    : std::runtime_error(kCompiledRaised),
      function(function),
      timestep(timestep),
      tracing(tracing),
      state(copyOf(state)),
      decision(copyOf(decision)),
      random(copyOf(random)),
      next(copyOf(next)),
      extras(extras) {}

CompiledFailure failureOf(CompiledFunction function, double* const* arrays,
                          const std::int64_t* counts, const double* decision) {
  // The length still comes from counts[kDecision], so a decision given apart must hold at least
  // that many values.
  const double* given = decision == nullptr ? arrays[kDecision] : decision;
  return CompiledFailure(function, counts[kTimestep], counts[kTracing] != 0,
                        {arrays[kState], countOf(counts, kState)},
                        {given, countOf(counts, kDecision)},
                        {arrays[kRandom], countOf(counts, kRandom)},
                        {arrays[kNext], countOf(counts, kNext)},
                        function == CompiledFunction::Extra ? countOf(counts, kExtras) : 0);
}

CompiledFailure batchFailureOf(CompiledFunction function, double* const* arrays,
                               const std::int64_t* counts, std::size_t point,
                               const double* decisions, const double* randoms) {
  // Random values per point, not for the batch: with r = 2, point 3 takes randoms[6] and
  // randoms[7]. State is shared by the batch; decision and next state have one value per point.
  const std::size_t r = countOf(counts, kRandom);
  return CompiledFailure(function, counts[kTimestep], counts[kTracing] != 0, {arrays[kState], 1},
                        {decisions + point, 1},
                        {randoms == nullptr ? nullptr : randoms + point * r, r},
                        {arrays[kNext] + point, 1}, 0);
}

}  // namespace kelda_python
