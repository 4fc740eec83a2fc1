// Tracing the optimal policy, the text form of the solution table, and the model document.
#include <cstddef>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "support/AllocationCounter.h"
#include "Benchmarks.h"
#include "Figures.h"
#include "ReservoirProblem.h"

namespace {

const unsigned int kTraces = 100;
// Ten years of monthly steps per trace.
const unsigned int kTraceSteps = 120;
// States of the storage grid of the document read by fromString.
const long long kDocumentStates = 100001;

// The solved small problem, set up for kTraces traces of kTraceSteps steps from half capacity.
KeldaModel tracedModel() {
  KeldaModel model = reservoirModel(kSmall);
  ReservoirProcess process;
  model.solve(process);
  model.numTraces = kTraces;
  model.numTraceTimesteps = kTraceSteps;
  model.initialState = {kCapacity / 2};
  RandomTimeseries series;
  series.seed(20240601);
  series.resize(static_cast<int>(kTraceSteps), 1);
  model.randomTimeseries = {series};
  return model;
}

// A reservoir process that notes, at every transition, the allocations made since the previous
// one: between two transitions of a trace lies exactly one step of the trace loop.
class StepAllocationProbe : public ReservoirProcess {
 public:
  bool transition(std::vector<double>& nextState, Bounds& stateBounds,
                  Bounds& decisionBounds) override {
    const long now = allocationsSoFar();
    if (steps_ % kTraceSteps != 0) betweenSteps += now - last_;
    ++steps_;
    const bool ok = ReservoirProcess::transition(nextState, stateBounds, decisionBounds);
    last_ = allocationsSoFar();
    return ok;
  }

  // Allocations made between consecutive steps of the same trace.
  long betweenSteps = 0;
  // Pairs of consecutive steps of the same trace seen.
  long stepPairs() const { return steps_ - static_cast<long>(steps_ / kTraceSteps); }

 private:
  long steps_ = 0;
  long last_ = 0;
};

void recordTraceAllocations(KeldaModel& model) {
  StepAllocationProbe probe;
  const long before = allocationsSoFar();
  model.trace(probe);
  const long call = allocationsSoFar() - before;
  const double steps = static_cast<double>(kTraces) * kTraceSteps;
  figures().record("allocations/trace/call", static_cast<double>(call) / steps);
  figures().record("allocations/trace/step", static_cast<double>(probe.betweenSteps) /
                                                 static_cast<double>(probe.stepPairs()));
}

void trace(benchmark::State& state) {
  KeldaModel model = tracedModel();
  ReservoirProcess process;
  model.trace(process);
  for (auto _ : state) model.trace(process);
  state.SetItemsProcessed(state.iterations() * kTraces * kTraceSteps);
  recordTraceAllocations(model);
}

std::string savedTable(KeldaSolution& table) {
  std::stringstream out;
  table.save(out, 0);
  return out.str();
}

void saveTable(benchmark::State& state) {
  KeldaSolution& table = solvedModel(kMedium).solution;
  std::size_t bytes = 0;
  for (auto _ : state) {
    std::stringstream out;
    table.save(out, 0);
    bytes = static_cast<std::size_t>(out.tellp());
  }
  state.SetBytesProcessed(state.iterations() * static_cast<long long>(bytes));
}

void loadTable(benchmark::State& state) {
  KeldaSolution table = solvedModel(kMedium).solution;
  const std::string text = savedTable(table);
  for (auto _ : state) {
    state.PauseTiming();
    std::stringstream in(text);
    state.ResumeTiming();
    table.load(in);
  }
  state.SetBytesProcessed(state.iterations() * static_cast<long long>(text.size()));
}

std::string modelDocument(long long states) {
  std::ostringstream text;
  text << "<keldadef accumulation=\"Additive\" direction=\"Maximum\" tie=\"First\">\n"
       << "  <NumTimesteps>" << kHorizon << "</NumTimesteps>\n"
       << "  <States><LinearSpace min=\"0\" max=\"" << kCapacity << "\" n=\"" << states
       << "\"/></States>\n"
       << "  <Decisions><LinearSpace min=\"0\" max=\"" << kMaxRelease << "\" n=\""
       << kLarge.decisions << "\"/></Decisions>\n"
       << "  <Discount>" << kDiscount << "</Discount>\n"
       << "  <NumRandomVars>1</NumRandomVars>\n"
       << "  <RandomVar><Set>";
  for (double v : inflowValues(kMedium.inflows)) text << v << ' ';
  text << "</Set><Probabilities>";
  for (double p : inflowProbabilities(kMedium.inflows)) text << p << ' ';
  text << "</Probabilities></RandomVar>\n</keldadef>\n";
  return text.str();
}

void readDocument(benchmark::State& state) {
  const std::string text = modelDocument(kDocumentStates);
  std::optional<KeldaModel> model;
  for (auto _ : state) {
    state.PauseTiming();
    model.reset();
    std::vector<char> buffer(text.begin(), text.end());
    buffer.push_back('\0');
    state.ResumeTiming();
    model.emplace(KeldaModel::fromString(buffer.data()));
  }
  state.SetItemsProcessed(state.iterations() * (kHorizon + 1) * kDocumentStates);
}

}  // namespace

void registerIoBenchmarks() {
  // Each runs three times; the report keeps the fastest run.
  benchmark::RegisterBenchmark("trace", trace)->MinTime(0.2)->Repetitions(3)->UseRealTime();
  benchmark::RegisterBenchmark("save", saveTable)->MinTime(0.2)->Repetitions(3)->UseRealTime();
  benchmark::RegisterBenchmark("load", loadTable)->MinTime(0.2)->Repetitions(3)->UseRealTime();
  benchmark::RegisterBenchmark("fromString", readDocument)
      ->Iterations(2)
      ->Repetitions(3)
      ->UseRealTime();
}
