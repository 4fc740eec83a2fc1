// The figures of one benchmark run: the timings that Google Benchmark measures, gathered by a
// reporter that prints nothing, and the values the benchmarks record themselves (check values,
// allocation counts, memory). The report reads them all at the end.
#ifndef KELDA_BENCH_FIGURES_H
#define KELDA_BENCH_FIGURES_H

#include <map>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

// One run of a benchmark.
struct Measurement {
  // Wall-clock seconds per iteration.
  double seconds = 0.0;
  // Items per second, when the benchmark counts items; else 0.
  double itemsPerSecond = 0.0;
  // Bytes per second, when the benchmark counts bytes; else 0.
  double bytesPerSecond = 0.0;
  long long iterations = 0;
};

class Figures {
 public:
  // Every run of each benchmark, by registered name, in the order they ran.
  std::map<std::string, std::vector<Measurement>> timings;
  // Every value recorded under each name, in the order they were recorded.
  std::map<std::string, std::vector<double>> values;
  // Messages of the benchmarks that failed.
  std::vector<std::string> errors;

  // Appends a value under name.
  void record(const std::string& name, double value) { values[name].push_back(value); }
  // The run of the benchmark with the smallest time per iteration; null when it did not run.
  const Measurement* fastest(const std::string& name) const;
  // The last value recorded under name; null when none was.
  const double* last(const std::string& name) const;
};

// The figures of this run.
Figures& figures();

// Files every run into figures() and prints nothing.
class CollectingReporter : public benchmark::BenchmarkReporter {
 public:
  bool ReportContext(const Context& context) override;
  void ReportRuns(const std::vector<Run>& runs) override;
};

#endif
