// The reports to the progress callback and the exception of a stopped run.
#include "KeldaProgress.h"

#include <algorithm>
#include <chrono>

#include "KeldaModel.h"
#include "util/Messages.h"

namespace {

// Relies on startTime having been set when the run began, as traceAll does before its first trace.
double secondsSinceStart(const KeldaModel& m) {
  return std::chrono::duration<double>(KeldaModel::Clock::now() - m.startTime).count();
}

// A false return from the callback ends the run by exception. The callback is not tested here;
// traceAll tests it before reporting.
void report(const KeldaModel& m, const KeldaProgress& progress) {
  if (!m.progress(progress)) throw KeldaStopped(progress.stage);
}

}  // namespace

KeldaStopped::KeldaStopped(KeldaProgress::Stage s)
    : std::runtime_error(s == KeldaProgress::Stage::Solve ? kSolveStopped : kTraceStopped),
      stage(s) {}

namespace kelda_detail {

void reportTimestep(const KeldaModel& m, int t, unsigned int sweep) {
  const long long horizon = static_cast<long long>(m.numTimesteps);
  KeldaProgress progress;
  progress.stage = KeldaProgress::Stage::Solve;
  progress.step = t;
  progress.sweep = sweep;
  progress.maxSweeps = std::max(m.numIterations, 1u);
  // Timesteps run backwards, so horizon - t are done in this sweep. With horizon 10, sweep 1 and t
  // 7, done is 10 + 3 = 13. The casts keep the products out of int range limits.
  progress.done = static_cast<long long>(sweep) * horizon + (horizon - t);
  progress.total = static_cast<long long>(progress.maxSweeps) * horizon;
  progress.seconds = secondsSinceStart(m);
  report(m, progress);
}

void reportTrace(const KeldaModel& m, unsigned int i) {
  KeldaProgress progress;
  progress.stage = KeldaProgress::Stage::Trace;
  progress.step = i;
  // The index is zero-based, so the last trace reports done equal to total.
  progress.done = static_cast<long long>(i) + 1;
  progress.total = m.numTraces;
  progress.seconds = secondsSinceStart(m);
  report(m, progress);
}

}  // namespace kelda_detail
