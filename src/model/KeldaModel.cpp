#include "KeldaModel.h"

#include <cstddef>
#include <fstream>
#include <iostream>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "SolutionBinary.h"
#include "constraints/ConstraintTolerance.h"
#include "model/ModelChecks.h"
#include "model/StoredSolution.h"
#include "spaces/VariableNames.h"
#include "util/AtomicFile.h"
#include "util/MemoryBudget.h"
#include "util/Messages.h"

namespace {

const double kMeasureAfterSeconds = 30.0;
const double kReportFromSeconds = 45.0;

// Mean of the measurements of each timestep; an empty timestep takes the previous one's, and an
// empty timestep 0 the nearest measured timestep's (0 when none is measured).
std::vector<double> averageEvalTimes(const std::vector<std::vector<double>>& evalTimes) {
  std::vector<double> averages(evalTimes.size(), 0.0);
  auto mean = [](const std::vector<double>& values) {
    double sum = 0.0;
    for (double v : values) sum += v;
    return sum / static_cast<double>(values.size());
  };
  for (std::size_t i = 0; i < evalTimes.size(); ++i) {
    if (!evalTimes[i].empty()) {
      averages[i] = mean(evalTimes[i]);
    } else if (i > 0) {
      averages[i] = averages[i - 1];
    } else {
      for (const std::vector<double>& later : evalTimes) {
        if (!later.empty()) {
          averages[0] = mean(later);
          break;
        }
      }
    }
  }
  return averages;
}

using kelda_internal::AtomicFile;

// Puts the written files in place, then an empty trace report at tracesFile, so that the trace
// report left beside them is never one of an earlier run.
void replaceWithEmptyReport(std::vector<AtomicFile*> files, const char* tracesFile) {
  AtomicFile empty(tracesFile);
  files.push_back(&empty);
  kelda_internal::replaceInOrder(files);
}

// Traces and writes the trace report to tracesFile, then puts the written files and the report in
// place, the report last. When tracing or the report is refused (or the process throws), the
// files are put in place with an empty report and the exception passes on.
void traceAndReplace(KeldaModel& model, SequentialDecisionProcess& process, const char* tracesFile,
                     std::vector<AtomicFile*> files) {
  try {
    model.trace(process);
  } catch (...) {
    replaceWithEmptyReport(files, tracesFile);
    throw;
  }
  AtomicFile tracesOut(tracesFile);
  try {
    model.saveTraces(tracesOut.stream(), 0);
  } catch (...) {
    replaceWithEmptyReport(files, tracesFile);
    throw;
  }
  files.push_back(&tracesOut);
  kelda_internal::replaceInOrder(files);
}

bool hasConstraints(const std::vector<ConstraintParser>& parsers) {
  for (const ConstraintParser& parser : parsers) {
    if (!parser.products.empty()) return true;
  }
  return false;
}

// Refuses, before the constraints are compiled, a model whose compiled constraints (which hold
// copies of the grids when there are any) and solution table (that of one of `ranks` processes
// sharing it) together would not fit in memory. The table counts only when the random variables
// agree: otherwise the checks refuse the model before a table is sized.
void requireSizingMemory(const KeldaModel& model, int ranks) {
  using namespace kelda_internal;
  const std::vector<GridShape> states = shapesOf(model.stateGrids);
  const std::vector<GridShape> decisions = shapesOf(model.decisionGrids);
  MemoryBudget budget(kModelTooLarge);
  if (hasConstraints(model.constraintsList.stateParsers) ||
      hasConstraints(model.constraintsList.decisionParsers)) {
    budget.add(gridsBytes(states) + gridsBytes(decisions));
  }
  if (!randomVarsAgree(model)) return;
  budget.add(rankTableBytes(static_cast<int>(model.numTimesteps), states, decisions,
                            static_cast<double>(model.numRandomVars), ranks, model.storage));
}

// Refuses a negative probability in any probability set.
void checkProbabilitiesNotNegative(const std::vector<ProbabilityWeightedSet>& sets) {
  for (const ProbabilityWeightedSet& set : sets) {
    for (double p : set.probabilities) {
      if (p < 0.0) throw std::runtime_error(kNegativeProbability);
    }
  }
}

std::string numberText(double v) {
  std::ostringstream text;
  text << v;
  return text.str();
}

// The refusal of an initial state that snapped to no point of the grid: its first coordinate
// off its values, with that variable's first and last grid values.
std::string initialOffGridMessage(const LinearGrid& grid, const SnappedValue& start) {
  std::size_t i = 0;
  while (i + 1 < start.indices.size() && start.indices[i] != -1) ++i;
  const std::vector<double>& values = grid.sets[i];
  return kInitialOffGrid + (kInitialVariable + std::to_string(i)) + kInitialIs +
         numberText(start.values[i]) + kInitialRange + numberText(values.front()) + kInitialTo +
         numberText(values.back()) + kInitialEnd;
}

// Refuses an initial state that the first trace step could not start from: one that snaps to no
// point of the first state grid.
void checkInitialOnGrid(const KeldaModel& m) {
  const LinearGrid& grid = m.stateGrids[0];
  SnappedValue start(grid.numSets);
  start.values = m.initialState;
  grid.snap(start);
  if (start.flatIndex == -1) throw std::runtime_error(initialOffGridMessage(grid, start));
}

}  // namespace

KeldaModel::KeldaModel(ObjectiveAccumulation accumulation, ObjectiveDirection direction,
                       ObjectiveTie tie, const LinearGrids& states, const LinearGrids& decisions,
                       unsigned int nTimesteps, const ConstraintsList& constraints)
    : accumulator(accumulation),
      director(direction),
      tieBreaker(tie),
      stateGrids(states),
      decisionGrids(decisions),
      constraintsList(constraints),
      numTimesteps(nTimesteps) {}

Bounds KeldaModel::getStateBounds(int t) const {
  return {stateGrids[t].getMin(), stateGrids[t].getMax()};
}

Bounds KeldaModel::getDecisionBounds(int t) const {
  return {decisionGrids[t].getMin(), decisionGrids[t].getMax()};
}

ProbabilityWeightedSet& KeldaModel::getProbSet(int t) {
  return randomVars.size() == 1 ? randomVars[0] : randomVars[static_cast<std::size_t>(t)];
}

const LinearGrid& KeldaModel::nextStateGrid(int t) const {
  const LinearGrid& here = stateGrids[t];
  if (numTimesteps == 0) return here;
  const LinearGrid& there = stateGrids[(t + 1) % static_cast<int>(numTimesteps)];
  return here.sameSpaces(there) ? here : there;
}

bool KeldaModel::solutionFitsGrids() const {
  const int horizon = static_cast<int>(numTimesteps);
  if (horizon < 1 || solution.timesteps.size() != static_cast<std::size_t>(horizon) + 1) {
    return false;
  }
  for (long long t = 0; t <= horizon; ++t) {
    const long long rows = solution.rowCount(static_cast<int>(t));
    if (rows != stateGrids[static_cast<int>(t % horizon)].getCardinality()) return false;
  }
  return true;
}

bool KeldaModel::loadSolution(std::istream& in) {
  solution.useStorage(storage);
  return solution.load(in);
}

void KeldaModel::saveSolution(std::ostream& out, int maxPrints) {
  solution.save(out, maxPrints);
}

void KeldaModel::saveSolution(const std::string& path, SolutionFormat format, int maxPrints) {
  saveSolutionFile(solution, path, format, maxPrints);
}

bool KeldaModel::loadSolution(const std::string& path, SolutionFormat format) {
  solution.useStorage(storage);
  return loadSolutionFile(solution, path, format);
}

void KeldaModel::saveSolutionBinary(std::ostream& out) const {
  ::saveSolutionBinary(solution, out);
}

void KeldaModel::loadSolutionBinary(std::istream& in) {
  solution.useStorage(storage);
  ::loadSolutionBinary(solution, in);
}

void kelda_internal::checkCounts(unsigned int numTimesteps, unsigned int numIterations,
                                 unsigned int numRandomVars, const LinearGrids& decisionGrids,
                                 const LinearGrids& stateGrids) {
  if (numTimesteps == 0) throw std::runtime_error(kNoTimesteps);
  if (numTimesteps > kMaxTimesteps) throw std::runtime_error(kTooManyTimesteps);
  if (numIterations == 0) throw std::runtime_error(kNoIterations);
  if (numIterations > kMaxTableCount) throw std::runtime_error(kTooManyIterations);
  if (numRandomVars > kMaxTableCount) throw std::runtime_error(kTooManyRandomVars);
  decisionGrids.check(static_cast<int>(numTimesteps));
  stateGrids.check(static_cast<int>(numTimesteps));
}

bool kelda_internal::randomVarsAgree(const KeldaModel& model) {
  if (model.numRandomVars > kMaxTableCount) return false;
  if (model.randomVars.empty()) return model.numRandomVars == 0;
  for (const ProbabilityWeightedSet& set : model.randomVars) {
    if (set.size() != 0 && static_cast<unsigned int>(set.numVars) != model.numRandomVars) {
      return false;
    }
  }
  return true;
}

void kelda_internal::checkTraceSeries(const KeldaModel& model, bool everyLength) {
  if (model.numTraceTimesteps > kMaxTableCount) throw std::runtime_error(kTooManyTraceTimesteps);
  const std::size_t series = model.randomTimeseries.size();
  if (series != model.numTraces && series != 1) throw std::runtime_error(kSeriesCount);
  const int steps = static_cast<int>(model.numTraceTimesteps);
  for (std::size_t i = 0; i < series; ++i) {
    const RandomTimeseries& s = model.randomTimeseries[i];
    if ((everyLength || i == 0) && s.size() != steps) throw std::runtime_error(kSeriesLength);
    if (model.numRandomVars > 0 && !s.isRandom &&
        s.series.getNumVars() != static_cast<int>(model.numRandomVars)) {
      throw std::runtime_error(kSeriesWidth);
    }
  }
}

void kelda_internal::runChecks(KeldaModel& m, int ranks) {
  checkCounts(m.numTimesteps, m.numIterations, m.numRandomVars, m.decisionGrids, m.stateGrids);
  checkSettings(m);
  checkVariableNames(m.stateGrids, m.decisionGrids);
  const int horizon = static_cast<int>(m.numTimesteps);
  requireSizingMemory(m, ranks);
  m.constraintsList.check(horizon, m.stateGrids, m.decisionGrids);
  applyConstraintTolerance(m.constraintsList, m.constraintTolerance);

  const std::size_t sets = m.randomVars.size();
  if (sets != m.numTimesteps && sets > 1) throw std::runtime_error(kRandomVarCount);
  if (sets > 0) {
    // An empty set has no width; at a later timestep it stands for no realisations at all.
    for (const ProbabilityWeightedSet& set : m.randomVars) {
      if (set.size() != 0 && set.numVars != static_cast<int>(m.numRandomVars)) {
        throw std::runtime_error(kRandomVarWidth);
      }
    }
    if (m.randomVars[0].size() == 0) throw std::runtime_error(kNoRealizations);
  } else if (m.numRandomVars > 0) {
    throw std::runtime_error(kNoRandomVar);
  }
  checkProbabilitiesNotNegative(m.randomVars);

  if (m.numTraces == 0) return;
  checkTraceSeries(m, false);
  if (m.initialState.size() != static_cast<std::size_t>(m.stateGrids[0].numSets)) {
    throw std::runtime_error(kInitialDims);
  }
  checkInitialOnGrid(m);
}

void KeldaModel::runChecks() {
  kelda_internal::runChecks(*this, 1);
}

void kelda_detail::runSharedChecks(KeldaModel& model, int ranks) {
  kelda_internal::runChecks(model, ranks);
}

void KeldaModel::_checkTotalTime(double stateStart, double now, int t) {
  if (!verbose || timeReported) return;
  if (evalTimes.size() < numTimesteps) evalTimes.resize(numTimesteps);
  auto realizations = [this](int i) -> double {
    return numRandomVars == 0 ? 1.0 : static_cast<double>(getProbSet(i).size());
  };
  evalTimes[static_cast<std::size_t>(t)].push_back(
      (now - stateStart) /
      (static_cast<double>(decisionGrids[t].getCardinality()) * realizations(t)));
  if (now <= kMeasureAfterSeconds) return;

  const std::vector<double> averages = averageEvalTimes(evalTimes);
  double evalsPerIteration = 0.0;
  double timePerIteration = 0.0;
  long long solvedStates = 0;
  for (int i = 0; i < static_cast<int>(numTimesteps); ++i) {
    const double evals = static_cast<double>(decisionGrids[i].getCardinality()) *
                         static_cast<double>(stateGrids[i].getCardinality()) * realizations(i);
    evalsPerIteration += evals;
    timePerIteration += evals * averages[static_cast<std::size_t>(i)];
  }
  for (const std::vector<double>& measured : evalTimes) {
    solvedStates += static_cast<long long>(measured.size());
  }
  const double timeAll = numIterations * timePerIteration;
  if (timeAll < kReportFromSeconds) return;

  std::ostream& out = std::cout;
  out << "Warning: Took " << now << " seconds to solve " << solvedStates << " states." << std::endl;
  out << "    Iterations          = " << numIterations << std::endl;
  out << "    Stages              = " << numTimesteps << std::endl;
  out << "    Avg. evals/stage    = " << evalsPerIteration / numTimesteps << std::endl;
  out << "    Evals/iteration     = " << evalsPerIteration << std::endl;
  out << "    Total Evals         = " << numIterations * evalsPerIteration << std::endl;
  out << "\n  *****\n  TIMES\n  *****\n";
  for (std::size_t i = 0; i < averages.size(); ++i) {
    out << "  Time/eval (t=" << i << ") (sec) = " << averages[i] << std::endl;
  }
  out << "    Time 1 iter (min)   = " << timePerIteration / 60 << std::endl;
  out << "    Time 5 iters (min)  = " << timePerIteration * 5 / 60 << std::endl;
  out << "    Time 10 iters (min) = " << timePerIteration * 10 / 60 << std::endl;
  out << "    Time all iters (min)= " << timeAll / 60 << std::endl;
  timeReported = true;
}

void KeldaModel::saveErrors(std::ostream& out, int maxPrints) {
  out << " Iteration\t      Max Error" << std::endl;
  for (std::size_t i = 0; i < errors.size(); ++i) {
    out << i << '\t' << errors[i] << std::endl;
    if (maxPrints != 0 && static_cast<long long>(i) + 1 >= maxPrints) {
      out << kExceeded << std::endl;
      return;
    }
  }
}

void KeldaModel::reseed() {
  for (RandomTimeseries& series : randomTimeseries) series.reseed();
}

void KeldaModel::addRandomTimeseries(const RandomTimeseries& series) {
  randomTimeseries.push_back(series);
}

void KeldaModel::getRandomTimeseries(RandomTimeseries& out, int i) {
  RandomTimeseries& stored = randomTimeseries.size() == 1
                                 ? randomTimeseries[0]
                                 : randomTimeseries[static_cast<std::size_t>(i)];
  if (stored.isRandom) stored.generate(randomVars, static_cast<int>(numTimesteps));
  out = stored;
}

void KeldaModel::execute(SequentialDecisionProcess& process, bool reuseSolution, bool saveResults,
                         bool saveIterations, bool warmStart, const char* solutionFile,
                         const char* errorsFile, const char* tracesFile) {
  // A stored solution is read into the rows of the model's storage.
  solution.useStorage(storage);
  const bool binary = isBinarySolutionPath(solutionFile);
  std::ifstream stored(solutionFile, std::ios::binary);
  const bool readable = stored.good();
  if (reuseSolution && readable) {
    if (saveResults) kelda_internal::checkWritable(tracesFile);
    if (kelda_internal::loadStored(solution, stored, binary)) {
      stored.close();
      if (saveResults) {
        traceAndReplace(*this, process, tracesFile, {});
      } else {
        trace(process);
      }
      return;
    }
    // Rows of the table now hold what was read: the solve starts from a fresh table.
    std::cerr << kReuseFailed << solutionFile << kReuseFailedRest << std::endl;
    solution.resize(static_cast<int>(numTimesteps), stateGrids, decisionGrids,
                    static_cast<int>(numRandomVars), salvageValue);
  }
  // The solve's figures go beside the solution, in a file named after it.
  const std::string diagnosticsFile =
      solutionFile == nullptr ? std::string() : solutionFile + std::string(kDiagnosticsSuffix);
  if (saveResults) {
    for (const char* file : {solutionFile, errorsFile, diagnosticsFile.c_str(), tracesFile}) {
      kelda_internal::checkWritable(file);
    }
  }
  // Here a readable file with reuseSolution did not load whole; it is not loaded again.
  if (warmStart && readable && !reuseSolution) {
    kelda_internal::loadStored(solution, stored, binary);
    kelda_internal::refuseNotFinite(*this, solutionFile);
  }
  stored.close();
  // The intermediate files replace the solution and error history while solve runs: the previous
  // trace report must not stay beside them.
  if (saveResults && saveIterations && numIterations > 1) kelda_internal::removeFile(tracesFile);
  solve(process, saveIterations, solutionFile, errorsFile);
  if (!saveResults) {
    trace(process);
    return;
  }
  AtomicFile solutionOut(solutionFile);
  kelda_internal::writeSolution(solution, solutionOut.stream(), binary);
  solutionOut.finish();
  AtomicFile errorsOut(errorsFile);
  saveErrors(errorsOut.stream(), 0);
  errorsOut.finish();
  AtomicFile diagnosticsOut(diagnosticsFile.c_str());
  solveDiagnostics.save(diagnosticsOut.stream());
  diagnosticsOut.finish();
  traceAndReplace(*this, process, tracesFile, {&solutionOut, &errorsOut, &diagnosticsOut});
}
