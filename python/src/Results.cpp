/*
 * Copies a model's solution table and its traces into new NumPy arrays, and finds the row index of
 * a state. A table becomes one array if its timesteps share a shape and a list of arrays
 * otherwise. For traces, traceNames and traceRow each lay out the same columns, and traceColumns
 * pairs them by position, so a change of order in one needs the same change in the other. For a
 * lookup, lookupGrid checks the timestep and state length and yields the grid that snappedIndex
 * then searches.
 */
#include "Results.h"

#include <limits>
#include <sstream>
#include <string>
#include <vector>

#include "BindingMessages.h"

namespace py = pybind11;

namespace kelda_python {

namespace {

std::size_t widthOf(const KeldaSolutionPoint& p, Field field) {
  switch (field) {
    case Field::Decision: return p.decision.size();
    case Field::Next: return p.next.values.size();
    // Single-valued fields report 0, which also makes their widths compare equal in tableOf.
    default: return 0;
  }
}

// Writes the field of row p into out (width values, or one).
template <class T>
void put(const KeldaSolutionPoint& p, Field field, T* out) {
  switch (field) {
    case Field::Value: *out = static_cast<T>(p.value); return;
    case Field::DecisionIndex: *out = static_cast<T>(p.decisionIndex); return;
    case Field::RiskLow: *out = static_cast<T>(p.riskLow); return;
    case Field::RiskHigh: *out = static_cast<T>(p.riskHigh); return;
    case Field::RiskInf: *out = static_cast<T>(p.riskInf); return;
    case Field::Feasible: *out = static_cast<T>(p.feasible); return;
    case Field::Decision:
      // out is a copy of the caller's pointer, so advancing it here does not move the caller's
      // position.
      for (double v : p.decision) *out++ = static_cast<T>(v);
      return;
    case Field::Next:
      for (double v : p.next.values) *out++ = static_cast<T>(v);
      return;
  }
}

bool isList(Field field) { return field == Field::Decision || field == Field::Next; }

// The number of rows of timestep t and the width of the field in them.
std::size_t rowsOf(const KeldaModel& m, int t) {
  return static_cast<std::size_t>(m.solution.rowCount(t));
}

std::size_t widthAt(const KeldaModel& m, int t, Field field) {
  // The width is read from the first row, so a timestep without rows has to be answered
  // separately.
  return rowsOf(m, t) == 0 ? 0 : widthOf(m.solution.row(t, 0), field);
}

// Builds the table for the first count timesteps with elements of type T. The shapes are compared
// first, because a single array is possible only when each timestep has the row count and width of
// timestep 0.
template <class T>
py::object tableOf(const KeldaModel& m, Field field, int count) {
  bool uniform = true;
  const std::size_t states = rowsOf(m, 0);
  const std::size_t width = widthAt(m, 0, field);
  for (int t = 0; t < count; ++t) {
    uniform = uniform && rowsOf(m, t) == states && widthAt(m, t, field) == width;
  }
  const bool list = isList(field);
  auto shapeOf = [&](std::size_t rows, std::size_t w) {
    std::vector<py::ssize_t> shape{static_cast<py::ssize_t>(rows)};
    // Only list fields get a width axis; a scalar field stays one-dimensional per timestep.
    if (list) shape.push_back(static_cast<py::ssize_t>(w));
    return shape;
  };
  KeldaSolutionPoint row;
  auto fill = [&](int t, T* out, std::size_t w) {
    const KeldaSolutionAtTime& rows = m.solution[t];
    const long long n = rows.rowCount();
    for (long long i = 0; i < n; ++i) {
      // Compact rows are unpacked into the shared row buffer before put reads them; full rows are
      // read where they are.
      if (rows.storage == SolutionStorage::Compact) {
        m.solution.rowInto(t, i, row);
        put(row, field, out);
      } else {
        put(rows[i], field, out);
      }
      // Each row takes exactly w slots for a list field and one slot otherwise, matching the shape
      // made by shapeOf.
      out += list ? w : 1;
    }
  };
  if (uniform) {
    std::vector<py::ssize_t> shape = shapeOf(states, width);
    // The timestep becomes the leading axis, giving (count, states) or (count, states, width).
    shape.insert(shape.begin(), count);
    py::array_t<T> out(shape);
    T* data = out.mutable_data();
    // For 10 states and width 2 a timestep fills 20 elements, so timestep 2 starts at element 40.
    const std::size_t perStep = states * (list ? width : 1);
    for (int t = 0; t < count; ++t) fill(t, data + perStep * t, width);
    return std::move(out);
  }
  py::list out;
  for (int t = 0; t < count; ++t) {
    // Measured per timestep, since on this path the widths may differ as well as the row counts.
    const std::size_t w = widthAt(m, t, field);
    py::array_t<T> step(shapeOf(rowsOf(m, t), w));
    fill(t, step.mutable_data(), w);
    out.append(step);
  }
  return std::move(out);
}

// Extraction with >> splits at any whitespace, not just tabs, so a name containing a space comes
// out as two names, and empty fields disappear.
std::vector<std::string> splitTabs(const std::string& line) {
  std::vector<std::string> names;
  std::istringstream in(line);
  std::string name;
  while (in >> name) names.push_back(name);
  return names;
}

// The column names of the trace report, as saveTraces writes them.
std::vector<std::string> traceNames(const KeldaModel& m) {
  std::ostringstream header;
  // The point writes its own column names, which are then split back into single ones. This reads
  // the first point of the first trace, so traceColumns rules out empty traces beforehand.
  m.traces[0][0].saveHeaders(header);
  std::vector<std::string> names{"Trace"};
  for (const std::string& name : splitTabs(header.str())) names.push_back(name);
  if (m.numRandomVars != 0) {
    names.push_back("gen_value");
    // With two random variables the columns are gen_value, rnd_0 and rnd_1, in the order traceRow
    // appends the values.
    for (unsigned int k = 0; k < m.numRandomVars; ++k) names.push_back("rnd_" + std::to_string(k));
  }
  for (const std::string& name : m.traces[0].extraHeaders) names.push_back(name);
  return names;
}

// The values of one step of trace i in column order.
void traceRow(const KeldaModel& m, std::size_t i, unsigned int t, std::vector<double>& row) {
  const KeldaTrace& trace = m.traces[i];
  const KeldaSolutionPoint& p = trace[t];
  // The caller passes the same vector for each step; clearing it keeps its memory for the next
  // one.
  row.clear();
  row.push_back(static_cast<double>(i));
  row.push_back(p.timestep);
  row.insert(row.end(), p.state.begin(), p.state.end());
  row.insert(row.end(), p.decision.begin(), p.decision.end());
  row.insert(row.end(), {p.value, p.riskLow, p.riskHigh, p.riskInf});
  if (m.numRandomVars != 0) {
    row.push_back(trace.randomSeries.getGeneratedValue(static_cast<int>(t)));
    const std::vector<double>& values = trace.randomSeries[static_cast<int>(t)];
    // Takes the first numRandomVars values of the step, so the series must hold at least that
    // many.
    row.insert(row.end(), values.begin(), values.begin() + m.numRandomVars);
  }
  if (t < trace.extras.size()) {
    row.insert(row.end(), trace.extras[t].begin(), trace.extras[t].end());
  }
}

// Where the trace report's fold of a total starts (KeldaModel::saveTraces): the Value total from
// 0 with Additive accumulation and from the salvage value otherwise; an extra's total from the
// value that leaves the fold unchanged.
double valueTotalStart(const KeldaModel& m) {
  return m.accumulator.kind() == ObjectiveAccumulation::Additive ? 0.0 : m.salvageValue;
}

double extraTotalStart(ObjectiveAccumulation kind) {
  // Each start drops out at the first value folded in: for 4, 1 * 4, max(-inf, 4), min(inf, 4) and
  // 0 + 4 all give 4.
  switch (kind) {
    case ObjectiveAccumulation::Multiplicative: return 1.0;
    case ObjectiveAccumulation::MaxStage: return -std::numeric_limits<double>::infinity();
    case ObjectiveAccumulation::MinStage: return std::numeric_limits<double>::infinity();
    case ObjectiveAccumulation::Additive: break;
  }
  return 0.0;
}

}  // namespace

py::object table(const KeldaModel& m, Field field, int count) {
  if (m.solution.timesteps.empty() || m.solution.rowCount(0) == 0) {
    throw py::value_error(kNotSolved);
  }
  if (field == Field::Next && m.solution.storage == SolutionStorage::Compact) {
    throw py::value_error(kCompactNoNext);
  }
  // Picks the element type of the arrays: 64-bit integers for the decision index under either
  // storage, bool for feasibility and double for the rest.
  switch (field) {
    case Field::DecisionIndex: return tableOf<long long>(m, field, count);
    case Field::Feasible: return tableOf<bool>(m, field, count);
    default: return tableOf<double>(m, field, count);
  }
}

py::dict traceColumns(const KeldaModel& m) {
  if (m.traces.empty() || m.traces[0].numTimesteps == 0) throw py::value_error(kNoTraces);
  const std::vector<std::string> names = traceNames(m);
  std::size_t rows = 0;
  // Summed over the traces rather than multiplied out, so traces of different lengths are counted
  // correctly.
  for (const KeldaTrace& trace : m.traces) rows += trace.numTimesteps;
  std::vector<py::array_t<double>> columns;
  for (std::size_t k = 0; k < names.size(); ++k) {
    columns.emplace_back(static_cast<py::ssize_t>(rows));
  }
  std::vector<double> row;
  std::size_t r = 0;
  for (std::size_t i = 0; i < m.traces.size(); ++i) {
    // r keeps counting across traces while t restarts: with traces of 3 steps, step 0 of trace 1
    // lands in row 3.
    for (unsigned int t = 0; t < m.traces[i].numTimesteps; ++t, ++r) {
      traceRow(m, i, t, row);
      // Bounded by both lengths, because a row carries extras only for steps that have an entry in
      // trace.extras.
      for (std::size_t k = 0; k < names.size() && k < row.size(); ++k) {
        columns[k].mutable_data()[r] = row[k];
      }
    }
  }
  py::dict out;
  // Dictionary keys are unique, so of two columns with the same name the later one remains.
  for (std::size_t k = 0; k < names.size(); ++k) out[py::str(names[k])] = columns[k];
  return out;
}

py::dict traceTotals(const KeldaModel& m) {
  if (m.traces.empty() || m.traces[0].numTimesteps == 0) throw py::value_error(kNoTraces);
  const std::size_t n = m.traces.size();
  const ObjectiveAccumulator* accumulator = m.accumulator.get();
  py::array_t<double> value(static_cast<py::ssize_t>(n));
  for (std::size_t i = 0; i < n; ++i) {
    // Each trace is folded separately from the same start, giving one total per trace.
    value.mutable_data()[i] = m.traces[i].totalValue(accumulator, valueTotalStart(m), m.discount);
  }
  py::dict out;
  out["Value"] = value;
  const KeldaTrace& first = m.traces[0];
  const double start = extraTotalStart(m.accumulator.kind());
  for (unsigned int k = 0; k < first.numExtras; ++k) {
    // A flag list shorter than the number of extras counts as false for the rest, and an extra
    // without a flag gets no total. The first trace decides this for all traces.
    if (k >= first.extraAccumulate.size() || !first.extraAccumulate[k]) continue;
    py::array_t<double> total(static_cast<py::ssize_t>(n));
    for (std::size_t i = 0; i < n; ++i) {
      total.mutable_data()[i] =
          m.traces[i].extraTotalValue(accumulator, start, m.discount, static_cast<int>(k));
    }
    out[py::str(first.extraHeaders[k])] = total;
  }
  return out;
}

const LinearGrid& lookupGrid(const KeldaModel& m, int t, int last, std::size_t stateLength) {
  const int horizon = static_cast<int>(m.numTimesteps);
  // The caller sets last, the highest timestep it accepts. An empty table is refused with the same
  // message, whatever t is.
  if (t < 0 || t > last || m.solution.timesteps.empty()) {
    throw py::value_error(std::string(kTimestepRange) + std::to_string(last) + "], not " +
                          std::to_string(t) + ".");
  }
  // The end of the horizon uses the grid of timestep 0: with numTimesteps 4, t = 4 reads
  // stateGrids[0] while t = 3 reads stateGrids[3]. The returned reference points into the model
  // and lasts no longer than its grids.
  const LinearGrid& grid = m.stateGrids[t == horizon ? 0 : t];
  // The state needs one value per set of the grid, which is checked here before any snapping.
  if (stateLength != static_cast<std::size_t>(grid.numSets)) {
    throw py::value_error(std::string(kStateLength) + std::to_string(grid.numSets) +
                          " values at timestep " + std::to_string(t) + ", not " +
                          std::to_string(stateLength) + ".");
  }
  return grid;
}

long long snappedIndex(const LinearGrid& grid, int t, SnappedValue& point) {
  // snap works on the caller's point and leaves the index in flatIndex; a negative index means the
  // state has no place on the grid.
  grid.snap(point);
  if (point.flatIndex < 0) throw py::value_error(kStateOffGrid + std::to_string(t) + ".");
  return point.flatIndex;
}

}  // namespace kelda_python
