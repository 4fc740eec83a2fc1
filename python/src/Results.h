// The solution table and the traces of a model as NumPy arrays, copied out of the model.
#ifndef KELDA_PYTHON_RESULTS_H
#define KELDA_PYTHON_RESULTS_H

#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>

#include "KeldaModel.h"

namespace kelda_python {

// The fields of the rows of the solution table.
enum class Field { Value, Decision, DecisionIndex, RiskLow, RiskHigh, RiskInf, Feasible, Next };

// The field of the rows of timesteps 0 ... count - 1, stacked: shape (count, states) for a
// number, (count, states, width) for a list. When the timesteps have different numbers of states
// or widths, a list of count arrays (states) or (states, width) instead. Throws ValueError
// "The solution table is empty." for an unsized table, and "The solution keeps no next states in
// compact storage: solve with storage="rows" to read them." for Next of a compact table.
pybind11::object table(const KeldaModel& m, Field field, int count);

// The traces of the last trace, one array per column of the trace report (its names), one entry
// per trace step (trace by trace), without the closing rows. Throws ValueError "There are no
// traces: run trace first." without traces.
pybind11::dict traceColumns(const KeldaModel& m);

// The row of timestep t (0 ... last, last at most T) nearest to state, as tracing snaps it.
// Throws ValueError "t must lie in [0, <last>], not <t>." for a timestep out of range (or an
// unsized table), and for a state of the wrong length or one off the grid. A copy of the row (a
// rebuilt one with compact storage).
KeldaSolutionPoint rowAt(const KeldaModel& m, int t, int last, const std::vector<double>& state);

// The state grid of timestep t for a look-up of a state of stateLength values, with the refusals of
// rowAt for a timestep out of range and a state of the wrong length.
const LinearGrid& lookupGrid(const KeldaModel& m, int t, int last, std::size_t stateLength);

// Snaps point (its values set) on grid, the grid of timestep t, and returns its flat index; throws
// the refusal of rowAt for a state off the grid.
long long snappedIndex(const LinearGrid& grid, int t, SnappedValue& point);

// The totals of every trace of the last trace, as the closing rows of the trace report give them:
// "Value" (one per trace), and each extra whose extra_accumulate flag is set, by its header.
// Throws ValueError "There are no traces: run trace first." without traces.
pybind11::dict traceTotals(const KeldaModel& m);

}  // namespace kelda_python

#endif
