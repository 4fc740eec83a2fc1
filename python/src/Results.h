// The solution table and the traces of a model as NumPy arrays copied out of the model, the trace
// totals, and the checks of a look-up at a state.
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

// The state grid of timestep t (0 ... last, last at most T) for a look-up of a state of
// stateLength values. Throws ValueError "t must lie in [0, <last>], not <t>." for a timestep out
// of range (or an unsized table), and "state must have <n> values at timestep <t>, not <m>." for
// a state of another length.
const LinearGrid& lookupGrid(const KeldaModel& m, int t, int last, std::size_t stateLength);

// Snaps point (its values set) on grid, the grid of timestep t, as tracing snaps a state, and
// returns its flat index; throws ValueError "state is off the state grid of timestep <t>." for a
// state that snaps to no grid point.
long long snappedIndex(const LinearGrid& grid, int t, SnappedValue& point);

// The totals of every trace of the last trace, as the closing rows of the trace report give them:
// "Value" (one per trace), and each extra whose extra_accumulate flag is set, by its header.
// Throws ValueError "There are no traces: run trace first." without traces.
pybind11::dict traceTotals(const KeldaModel& m);

}  // namespace kelda_python

#endif
