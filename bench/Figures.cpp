/*
 * Collects timings and recorded values in one process-wide store and looks them up by name. The
 * reporter turns finished runs into measurements and appends them to that store. The lookups then
 * pick the quickest timing or the newest value, with null for an unknown name.
 */
#include "Figures.h"

Figures& figures() {
  static Figures instance;
  return instance;
}

const Measurement* Figures::fastest(const std::string& name) const {
  const auto found = timings.find(name);
  if (found == timings.end() || found->second.empty()) return nullptr;
  const Measurement* best = &found->second.front();
  for (const Measurement& m : found->second) {
    if (m.seconds < best->seconds) best = &m;
  }
  return best;
}

const double* Figures::last(const std::string& name) const {
  const auto found = values.find(name);
  if (found == values.end() || found->second.empty()) return nullptr;
  return &found->second.back();
}

// Google Benchmark runs nothing when this returns false.
bool CollectingReporter::ReportContext(const Context&) {
  return true;
}

namespace {

double counter(const benchmark::BenchmarkReporter::Run& run, const char* name) {
  const auto found = run.counters.find(name);
  return found == run.counters.end() ? 0.0 : found->second.value;
}

// The adjusted time is in the run's own unit, so 250 ns divided by 1e9 gives 2.5e-7 s.
double secondsPerIteration(const benchmark::BenchmarkReporter::Run& run) {
  return run.GetAdjustedRealTime() / benchmark::GetTimeUnitMultiplier(run.time_unit);
}

}  // namespace

void CollectingReporter::ReportRuns(const std::vector<Run>& runs) {
  for (const Run& run : runs) {
    // Repetitions also yield aggregate rows such as mean and stddev, which are not runs.
    if (run.run_type != Run::RT_Iteration) continue;
    const std::string name = run.run_name.function_name;
    if (run.error_occurred) {
      figures().errors.push_back(name + ": " + run.error_message);
      continue;
    }
    Measurement m;
    m.seconds = secondsPerIteration(run);
    m.itemsPerSecond = counter(run, "items_per_second");
    m.bytesPerSecond = counter(run, "bytes_per_second");
    m.iterations = static_cast<long long>(run.iterations);
    figures().timings[name].push_back(m);
  }
}
