// The solution table of a model as read-only NumPy arrays over the model's own rows, one timestep
// at a time, and the guard that keeps the rows where they are while the library rebuilds a table.
#ifndef KELDA_PYTHON_RESULT_VIEWS_H
#define KELDA_PYTHON_RESULT_VIEWS_H

#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>

#include <functional>

#include "KeldaModel.h"
#include "Results.h"

namespace kelda_python {

// The field of the rows of timestep t of the model held by self (a kelda.Model), read-only:
//   Value, RiskLow, RiskHigh, RiskInf   float64 (states,)
//   DecisionIndex                       int64 (states,); int32 with compact storage
//   Feasible                            bool (states,)
//   Decision, Next                      float64 (states, variables)
// Value, the risks, DecisionIndex and Feasible of full rows, and Value, DecisionIndex and the
// risk columns of a compact table, are views of the rows without a copy: a later solve or load
// writes into them, and self stays alive while one lives. Decision and Next (kept apart in every
// row), and Feasible and the risks of a compact table without risk columns (kept as bits), are
// read into a new array of that timestep on each call. Throws ValueError "The solution table is
// empty." for an unsized table, the refusal of table for Next of a compact table, and "t must lie
// in [0, <last>], not <t>." for t outside 0 ... T (Value) or 0 ... T - 1 (the others).
pybind11::array timestepView(pybind11::object self, Field field, int t);

// The shape of the field of the rows of timestep t, as timestepView gives it, without reading
// the rows; unchecked apart from an empty table (ValueError as above).
pybind11::tuple timestepShape(const KeldaModel& m, Field field, int t);

// Runs f, then puts what it left in the rows back into the memory the rows had before, so that
// every view of the table stays valid even when f lays the table out afresh (as execute does
// when a stored solution does not load whole). Costs two copies of the table; passes f's
// exceptions on after the rows are put back.
void keepingRows(KeldaModel& m, const std::function<void()>& f);

}  // namespace kelda_python

#endif
