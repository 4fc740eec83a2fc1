// Monthly operation of a hydropower and irrigation reservoir: a stochastic dynamic program read
// from an XML model document and solved, traced and written out by kelda.
//
//   reservoir OUTPUT_DIR [MODEL.xml]
//
// The document (reservoir.xml next to this file, the default) defines the grids, the release
// constraint, the monthly inflow distributions, the risk thresholds, the discount and the traces.
// Reservoir.h beside this file supplies what a document cannot hold: the dynamics of the
// reservoir and the value of a month's operation, as a class derived from
// SequentialDecisionProcess. The program writes
// three tab-separated files into OUTPUT_DIR (created if needed):
//
//   solution.tsv  the optimal release and expected value of every storage level in every month
//   errors.tsv    the largest change of any value after each sweep over the year
//   traces.tsv    ten simulated two-year runs of the optimal policy, month by month
//
// and prints a short summary. Copy it as a starting point for a model of your own: keep the
// structure, change the numbers and the two functions transition() and stageValue() in
// Reservoir.h.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <exception>
#include <filesystem>
#include <iostream>
#include <kelda.h>
#include <string>
#include <vector>

#include "Reservoir.h"
#include <rapidxml/rapidxml.hpp>  // only for rapidxml::parse_error, thrown for malformed XML

#ifndef KELDA_RESERVOIR_MODEL
#define KELDA_RESERVOIR_MODEL "reservoir.xml"
#endif

namespace {

// Names of the months; index 0 is January, the first timestep of the model.
const char* const kMonths[12] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                 "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

using reservoir::Reservoir;

double secondsSince(std::chrono::system_clock::time_point start,
                    std::chrono::system_clock::time_point end) {
  return std::chrono::duration<double>(end - start).count();
}

void printSummary(KeldaModel& model, const std::string& modelPath, double solveSeconds,
                  double totalSeconds) {
  // Problem size: states x decisions x inflow realisations, summed over the months.
  const unsigned int sweeps = static_cast<unsigned int>(model.errors.size());
  long long perSweep = 0;
  for (int t = 0; t < static_cast<int>(model.numTimesteps); ++t) {
    perSweep += model.stateGrids[t].getCardinality() * model.decisionGrids[t].getCardinality() *
                model.getProbSet(t).size();
  }
  std::printf("Reservoir model %s\n", modelPath.c_str());
  std::printf(
      "  %lld storage levels x %lld releases x %d inflows x %u months = %lld evaluations"
      " per sweep\n",
      model.stateGrids[0].getCardinality(), model.decisionGrids[0].getCardinality(),
      model.getProbSet(0).size(), model.numTimesteps, perSweep);
  if (model.numIterations == 1) {
    std::printf("  solved in %.2f s: one sweep (%lld evaluations)\n", solveSeconds, perSweep);
  } else {
    std::printf(
        "  solved in %.2f s: %u sweeps (%lld evaluations), last change %.3g (target %g%s)\n",
        solveSeconds, sweeps, perSweep * sweeps, model.errors.back(), model.errorTarget,
        model.errors.back() > model.errorTarget ? ", not reached" : "");
  }
  std::printf("  traced and written in %.2f s\n\n", totalSeconds - solveSeconds);

  // The optimal first decision: the January rows of the solution table for a few storage
  // levels, with the July rows beside them (or those of the last month of a shorter horizon).
  // Snapping a value onto the state grid gives its row (flat index) in the table.
  const int later = std::min(6, static_cast<int>(model.numTimesteps) - 1);
  std::printf("  Optimal release, hm3\n");
  std::printf("    storage hm3   %s   %s   expected value from %s, k-euro\n", kMonths[0],
              kMonths[later % 12], kMonths[0]);
  for (double storage : {10.0, 25.0, 40.0, 55.0, 70.0, 85.0, 100.0}) {
    SnappedValue point(1);
    point.values[0] = storage;
    model.stateGrids[0].snap(point);
    if (point.flatIndex < 0) continue;  // not on the grid of this model
    const KeldaSolutionPoint& first = model.solution[0][point.flatIndex];
    const KeldaSolutionPoint& second = model.solution[later][point.flatIndex];
    std::printf("    %11g   %3g   %3g   %31.1f\n", first.state[0], first.decision[0],
                second.decision[0], first.value);
  }

  // The trace totals, as in the closing row of each trace in traces.tsv: the objective and each
  // extra accumulated like the objective, so discounted month by month.
  std::printf(
      "\n  Traces: %u runs of %u months from %g hm3 (totals discounted like the"
      " objective)\n",
      model.numTraces, model.numTraceTimesteps, model.initialState[0]);
  std::printf(
      "    trace   end storage hm3   value k-euro   energy MWh   spill hm3"
      "   shortfall hm3\n");
  double sums[4] = {0, 0, 0, 0};
  for (std::size_t i = 0; i < model.traces.size(); ++i) {
    const KeldaTrace& trace = model.traces[i];
    const ObjectiveAccumulator* accumulator = model.accumulator.get();
    const double totals[4] = {trace.totalValue(accumulator, 0.0, model.discount),
                              trace.extraTotalValue(accumulator, 0.0, model.discount, 0),
                              trace.extraTotalValue(accumulator, 0.0, model.discount, 1),
                              trace.extraTotalValue(accumulator, 0.0, model.discount, 2)};
    for (int k = 0; k < 4; ++k) sums[k] += totals[k];
    std::printf("    %5zu   %15g   %12.1f   %10.0f   %9.1f   %13.1f\n", i,
                trace[trace.numTimesteps - 1].next.values[0], totals[0], totals[1], totals[2],
                totals[3]);
  }
  const double n = static_cast<double>(model.traces.size());
  std::printf("     mean   %15s   %12.1f   %10.0f   %9.1f   %13.1f\n", "", sums[0] / n, sums[1] / n,
              sums[2] / n, sums[3] / n);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2 || argc > 3 || std::string(argv[1]) == "-h" || std::string(argv[1]) == "--help") {
    std::cerr << "usage: reservoir OUTPUT_DIR [MODEL.xml]\n"
                 "Solves the reservoir model (default " KELDA_RESERVOIR_MODEL
                 ")\n"
                 "and writes solution.tsv, errors.tsv and traces.tsv into OUTPUT_DIR.\n";
    return 2;
  }
  const std::filesystem::path outputDir = argv[1];
  const std::string modelPath = argc == 3 ? argv[2] : KELDA_RESERVOIR_MODEL;

  try {
    std::filesystem::create_directories(outputDir);

    // The document gives a model that has passed its checks, with its solution table sized.
    KeldaModel model = KeldaModel::fromFile(modelPath.c_str());
    reservoir::requireShape(model);
    Reservoir reservoir;

    const std::string solution = (outputDir / "solution.tsv").string();
    const std::string errors = (outputDir / "errors.tsv").string();
    const std::string traces = (outputDir / "traces.tsv").string();

    // One call solves (repeating the sweep over the year up to NumIterations times), writes the
    // solution and the error history, traces the policy and writes the trace report.
    const auto start = std::chrono::system_clock::now();
    model.execute(reservoir, /*reuseSolution=*/false, /*saveResults=*/true,
                  /*saveIterations=*/false, /*warmStart=*/false, solution.c_str(), errors.c_str(),
                  traces.c_str());
    const auto end = std::chrono::system_clock::now();
    // execute() stamps model.startTime when it starts tracing, so the time up to that is the
    // solve (and the writing of the solution, which is quick).
    printSummary(model, modelPath, secondsSince(start, model.startTime), secondsSince(start, end));
    std::printf("\n  Files: %s  %s  %s\n", solution.c_str(), errors.c_str(), traces.c_str());
    return 0;
  } catch (const rapidxml::parse_error& e) {
    std::cerr << "\nreservoir: " << modelPath << " is not well-formed XML: " << e.what() << "\n";
  } catch (const std::exception& e) {
    // kelda reports every refusal of a model as a std::runtime_error with a plain message.
    std::cerr << "\nreservoir: " << e.what() << "\n";
  } catch (int error) {
    // A file that exists but cannot be read is reported as the C library's error number.
    std::cerr << "\nreservoir: cannot read " << modelPath << ": " << std::strerror(error) << "\n";
  }
  return 1;
}
