// Forward tracing of the stored optimal policy and the trace report.
#include <algorithm>
#include <cstddef>
#include <cstdio>
#include <functional>
#include <iostream>
#include <limits>
#include <sstream>
#include <stdexcept>
#include <string>

#include "KeldaModel.h"
#include "model/LookAhead.h"
#include "model/ModelChecks.h"
#include "util/MemoryBudget.h"
#include "util/Messages.h"

namespace {

double secondsBetween(KeldaModel::Clock::time_point from, KeldaModel::Clock::time_point to) {
  return std::chrono::duration<double>(to - from).count();
}

RandomTimeseries& seriesOf(KeldaModel& model, unsigned int i) {
  return model.randomTimeseries.size() == 1 ? model.randomTimeseries[0] : model.randomTimeseries[i];
}

// Refuses trace settings that would make tracing read what is not there; the table is not looked
// at when the rows come from elsewhere (ownTable false).
void checkTraceSettings(KeldaModel& model, bool ownTable) {
  kelda_internal::checkTraceSeries(model, true);
  const bool hasGrids = model.stateGrids.size() != 0 && model.decisionGrids.size() != 0;
  if (hasGrids && !model.initialState.empty() &&
      model.initialState.size() != static_cast<std::size_t>(model.stateGrids[0].numSets)) {
    throw std::runtime_error(kInitialDims);
  }
  // No table fits a model without grids.
  if (!hasGrids || (ownTable && !model.solutionFitsGrids())) {
    throw std::runtime_error(kTraceUnsized);
  }
}

// Refuses traces that would not fit in memory before anything is allocated: the process's copies
// of the grids and one record per trace, whose random series is as wide as the series it copies.
void requireTraceMemory(KeldaModel& model, double numExtras) {
  using namespace kelda_internal;
  const std::vector<GridShape> states = shapesOf(model.stateGrids);
  const std::vector<GridShape> decisions = shapesOf(model.decisionGrids);
  const double steps = static_cast<double>(model.numTraceTimesteps);
  const double randomVars = static_cast<double>(model.numRandomVars);
  auto record = [&](const RandomTimeseries& series) {
    const double width = static_cast<double>(series.series.getNumVars());
    return traceBytes(steps, states, decisions, randomVars, std::max(randomVars, width),
                      numExtras);
  };
  MemoryBudget budget(kTracesTooLarge);
  budget.add(gridsBytes(states) + gridsBytes(decisions));
  if (model.randomTimeseries.size() == 1) {
    budget.add(static_cast<double>(model.numTraces) * record(model.randomTimeseries[0]));
    return;
  }
  for (unsigned int i = 0; i < model.numTraces; ++i) budget.add(record(model.randomTimeseries[i]));
}

// Brings the traces to count records: the ones kept stay as they are, the new ones are copies of
// shaped, and the last new one is shaped itself.
void shapeTraces(std::vector<KeldaTrace>& traces, unsigned int count, KeldaTrace&& shaped) {
  if (traces.size() >= count) {
    traces.resize(count);
    return;
  }
  // One copy at a time: resize(n, shaped) would hold one more copy of shaped while it fills.
  traces.reserve(count);
  while (traces.size() + 1 < count) traces.push_back(shaped);
  traces.push_back(std::move(shaped));
}

// Writes the min and max of every linear space of the grid into bounds, in the storage its
// vectors already have.
void refill(Bounds& bounds, const LinearGrid& grid) {
  bounds.min.clear();
  bounds.max.clear();
  for (const LinearSpace& space : grid.linearSpaces) {
    bounds.min.push_back(space.min);
    bounds.max.push_back(space.max);
  }
}

std::string infeasibleMessage(const std::vector<double>& state, unsigned int t) {
  std::string values;
  for (double v : state) {
    std::ostringstream text;
    text << v;
    values += text.str() + " ";
  }
  return kInfeasible + values + kInfeasibleAt + std::to_string(t) + kInfeasibleEnd;
}

// "(v0, v1, ...)".
std::string valueList(const std::vector<double>& values) {
  std::string text = "(";
  for (std::size_t i = 0; i < values.size(); ++i) {
    std::ostringstream value;
    value << values[i];
    text += (i == 0 ? "" : ", ") + value.str();
  }
  return text + ")";
}

// The second line of the refusal of step t of the trace record: which trace (when the record is
// one of the model's traces) and step, and the decision and state of the step before, which led
// off the grid; without snapping, that traces follow the exact next states.
std::string infeasibleWhere(const KeldaModel& m, const KeldaTrace& record, unsigned int t) {
  std::string text = kInfeasibleWhere;
  const std::less<const KeldaTrace*> before;
  const KeldaTrace* first = m.traces.data();
  if (!m.traces.empty() && !before(&record, first) && before(&record, first + m.traces.size())) {
    text += kInfeasibleTrace + std::to_string(&record - first) + kInfeasibleApart;
  }
  text += kInfeasibleStep + std::to_string(t) + kInfeasibleSeparator;
  if (t == 0) return text + kInfeasibleInitial;
  const KeldaSolutionPoint& previous = record[t - 1];
  text += kInfeasibleDecision + valueList(previous.decision) + kInfeasibleTaken +
          std::to_string(t - 1) + kInfeasibleState + valueList(previous.state) + kInfeasibleLeft;
  return m.snap ? text : text + kInfeasibleExact;
}

// True when the traces were made with the current trace settings, so the report reads only
// records and random values that exist.
bool tracesMatchSettings(const KeldaModel& model) {
  if (model.traces.size() != model.numTraces) return false;
  for (const KeldaTrace& trace : model.traces) {
    if (trace.numTimesteps != model.numTraceTimesteps ||
        trace.points.size() != trace.numTimesteps || trace.numRandomVars != model.numRandomVars) {
      return false;
    }
    if (model.numRandomVars == 0) continue;
    const RandomTimeseries& series = trace.randomSeries;
    if (series.size() < static_cast<int>(model.numTraceTimesteps) ||
        series.generatedValues.size() < model.numTraceTimesteps) {
      return false;
    }
    for (unsigned int t = 0; t < model.numTraceTimesteps; ++t) {
      if (series[static_cast<int>(t)].size() < model.numRandomVars) return false;
    }
  }
  return true;
}

// Where the fold of a trace's Value total starts: 0 for Additive (the discounted sum of the stage
// values), otherwise the salvage value, the end value from which backward induction folds too.
double valueTotalStart(const KeldaModel& m) {
  if (m.accumulator.kind() == ObjectiveAccumulation::Additive) return 0.0;
  return m.salvageValue;
}

// Where the fold of an extra's total starts: the value that leaves the fold unchanged, so the
// total is the extras' own sum (0), product (1), largest (-infinity) or smallest (+infinity).
double extraTotalStart(ObjectiveAccumulation kind) {
  switch (kind) {
    case ObjectiveAccumulation::Multiplicative: return 1.0;
    case ObjectiveAccumulation::MaxStage: return -std::numeric_limits<double>::infinity();
    case ObjectiveAccumulation::MinStage: return std::numeric_limits<double>::infinity();
    case ObjectiveAccumulation::Additive: break;
  }
  return 0.0;
}

// Counts one written row; when the limit is reached writes the message and returns true.
bool limitReached(std::ostream& out, int maxPrints, int& printed) {
  ++printed;
  if (maxPrints != 0 && printed >= maxPrints) {
    out << kExceeded << std::endl;
    return true;
  }
  return false;
}

// One trace from the initial state, the policy read from rows, or from the table when rows is
// null (see KeldaModel::_trace).
void traceRecord(KeldaModel& m, KeldaTrace& record, SequentialDecisionProcess& process,
                 kelda_detail::PolicyRows* rows) {
  if (m.initialState.empty()) throw std::runtime_error(kEmptyInitial);
  if (m.initialState.size() != static_cast<std::size_t>(m.stateGrids[0].numSets)) {
    throw std::runtime_error(kInitialDims);
  }
  if (m.numTraceTimesteps == 0) throw std::runtime_error(kNoTraceSteps);
  if (record.numTimesteps != m.numTraceTimesteps) throw std::runtime_error(kTraceShape);
  if (process.extraHeaders().size() != record.numExtras) {
    throw std::runtime_error(kExtraHeaders);
  }
  process.tracing = true;

  const int dims = static_cast<int>(m.initialState.size());
  SnappedValue start(dims);
  start.values = m.initialState;
  m.stateGrids[0].snap(start);

  record.extraHeaders = process.extraHeaders();
  if (process.extraAccumulate().size() == record.numExtras) {
    record.extraAccumulate = process.extraAccumulate();
  }

  // A compact table rebuilds the row into stored (see KeldaSolution::row).
  KeldaSolutionPoint stored;
  auto rowOf = [&](int t, long long s) -> const KeldaSolutionPoint& {
    if (rows != nullptr) return rows->row(t, s);
    if (m.solution[t].storage != SolutionStorage::Compact) return m.solution.getSolutionPoint(t, s);
    m.solution.rowInto(t, s, stored);
    return stored;
  };
  Bounds stateBounds, decisionBounds;
  long long index = start.flatIndex;
  std::vector<double> x = start.values;
  KeldaSolutionPoint& current = process.current;
  for (unsigned int t = 0; t < m.numTraceTimesteps; ++t) {
    const int modelTimestep = static_cast<int>(t % m.numTimesteps);
    if (index == -1) {
      throw std::runtime_error(infeasibleMessage(x, t) + infeasibleWhere(m, record, t));
    }
    // Every step gets the bounds of its timestep afresh: the process may change what it is given.
    refill(stateBounds, m.stateGrids[modelTimestep]);
    refill(decisionBounds, m.decisionGrids[modelTimestep]);
    const LinearGrid& snapGrid = m.nextStateGrid(modelTimestep);
    if (!m.reoptimize) {
      current = rowOf(modelTimestep, index);
    } else if (rows == nullptr) {
      current = m.policy(process, modelTimestep, m.snap ? rowOf(modelTimestep, index).state : x);
    } else {
      current = kelda_internal::lookAhead(m, process, modelTimestep,
                                          m.snap ? rowOf(modelTimestep, index).state : x,
                                          rows->values(modelTimestep + 1));
    }
    current.next.resize(snapGrid.numSets);
    if (!m.snap) current.state = x;
    current.timestep = modelTimestep;
    current.feasible = true;
    current.random = record.randomSeries[static_cast<int>(t)];
    process.transition(current.next.values, stateBounds, decisionBounds);
    snapGrid.snap(current.next);
    current.value = process.stageValue();
    current.timestep = static_cast<int>(t);
    record[t] = current;
    record.extras[t] = process.extra();
    index = current.next.flatIndex;
    x = current.next.values;
  }
}

// KeldaModel::trace, the policy read from rows, or from the table when rows is null.
void traceAll(KeldaModel& m, SequentialDecisionProcess& process, kelda_detail::PolicyRows* rows) {
  m.startTime = KeldaModel::Clock::now();
  if (m.numTraces == 0) {
    // Nothing is traced: neither the grids nor the process nor the trace settings are looked at.
    m.traces.clear();
  } else {
    checkTraceSettings(m, rows == nullptr);
    const std::size_t numExtras = process.extra().size();
    requireTraceMemory(m, static_cast<double>(numExtras));
    process.stateGrids = m.stateGrids;
    process.decisionGrids = m.decisionGrids;
    KeldaTrace shaped;
    shaped.resize(m.numTraceTimesteps, m.stateGrids, m.decisionGrids, m.numRandomVars,
                  static_cast<unsigned int>(numExtras));
    shapeTraces(m.traces, m.numTraces, std::move(shaped));
    for (unsigned int i = 0; i < m.numTraces; ++i) {
      RandomTimeseries& chosen = seriesOf(m, i);
      if (chosen.isRandom) chosen.generate(m.randomVars, static_cast<int>(m.numTimesteps));
      m.traces[i].randomSeries = chosen;
      traceRecord(m, m.traces[i], process, rows);
      if (m.progress) kelda_detail::reportTrace(m, i);
    }
  }
  if (m.verbose) {
    m.currentTime = KeldaModel::Clock::now();
    std::cout << "Traced in " << secondsBetween(m.startTime, m.currentTime) << " seconds."
              << std::endl;
  }
}

}  // namespace

void KeldaModel::trace(SequentialDecisionProcess& process) { traceAll(*this, process, nullptr); }

void kelda_detail::traceWith(KeldaModel& model, SequentialDecisionProcess& process,
                             PolicyRows& rows) {
  traceAll(model, process, &rows);
}

void KeldaModel::_trace(KeldaTrace& currTrace, SequentialDecisionProcess& process) {
  traceRecord(*this, currTrace, process, nullptr);
}

void KeldaModel::saveTraces(std::ostream& out, int maxPrints) {
  if (traces.empty() || traces[0].numTimesteps == 0) throw std::runtime_error(kNoTraces);
  if (!tracesMatchSettings(*this)) throw std::runtime_error(kStaleTraces);

  out << "Trace\t";
  // The names of timestep 0's grids head the columns, as in the solution table.
  if (stateGrids.size() > 0 && decisionGrids.size() > 0) {
    traces[0][0].saveHeaders(out, stateGrids[0], decisionGrids[0]);
  } else {
    traces[0][0].saveHeaders(out);
  }
  if (numRandomVars != 0) {
    char cell[32];
    std::snprintf(cell, sizeof cell, "\t%10s", "gen_value");
    out << cell;
    for (unsigned int k = 0; k < numRandomVars; ++k) {
      std::snprintf(cell, sizeof cell, kIndexedColumn, "rnd_", static_cast<int>(k));
      out << cell;
    }
  }
  traces[0].saveExtraHeaders(out);
  out << std::endl;

  int printed = 0;
  for (unsigned int i = 0; i < numTraces; ++i) {
    const KeldaTrace& trace = traces[i];
    for (unsigned int t = 0; t < numTraceTimesteps; ++t) {
      out << i << '\t';
      trace[t].save(out);
      if (numRandomVars != 0) {
        out << '\t' << trace.randomSeries.getGeneratedValue(static_cast<int>(t));
        const std::vector<double>& values = trace.randomSeries[static_cast<int>(t)];
        for (unsigned int k = 0; k < numRandomVars; ++k) out << '\t' << values[k];
      }
      trace.saveExtras(out, t);
      out << std::endl;
      if (limitReached(out, maxPrints, printed)) return;
    }
    const double total = trace.totalValue(accumulator.get(), valueTotalStart(*this), discount);
    out << i << '\t';
    trace[numTraceTimesteps - 1].saveNext(out, total);
    if (numRandomVars != 0) {
      for (unsigned int k = 0; k <= numRandomVars; ++k) out << '\t' << kPlaceholder;
    }
    trace.saveExtraNext(out, accumulator.get(), extraTotalStart(accumulator.kind()), discount);
    out << std::endl;
    if (limitReached(out, maxPrints, printed)) return;
  }
}
