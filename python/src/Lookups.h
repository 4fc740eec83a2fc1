// The look-ups of a solved model at many states at once: the value of each state, the stored
// decision of the grid point it snaps to, and the best decision found by one step of look-ahead.
#ifndef KELDA_PYTHON_LOOKUPS_H
#define KELDA_PYTHON_LOOKUPS_H

#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>

#include "KeldaModel.h"

namespace kelda_python {

// The states of a look-up: one row per state, one column per state variable.
using States = pybind11::array_t<double, pybind11::array::c_style | pybind11::array::forcecast>;

// The value of each state at timestep t (0 ... T) as KeldaModel::value reads it, by the model's
// interpolation: shape (states,). Throws the refusals of lookupGrid and snappedIndex (Results.h): a
// timestep out of range, a state of the wrong length, a state off the grid.
pybind11::array_t<double> valuesAt(const KeldaModel& m, int t, const States& states);

// The stored decision of the grid point each state snaps to at timestep t (0 ... T - 1), as a
// trace step takes it: shape (states, decision variables). Throws as valuesAt does.
pybind11::array_t<double> storedDecisionsAt(const KeldaModel& m, int t, const States& states);

// The decision KeldaModel::policy finds at each exact state of timestep t (0 ... T - 1) with
// process, reading the values of t + 1 by the model's interpolation: shape (states, decision
// variables). The states may lie off the grid. Runs with the GIL released (a Python process
// takes it for each call). Throws the refusals of lookupGrid for the timestep and the state's length,
// and passes the process's exceptions on.
pybind11::array_t<double> policyDecisionsAt(KeldaModel& m, SequentialDecisionProcess& process,
                                            int t, const States& states);

}  // namespace kelda_python

#endif
