/*
 * Answers look-ups for a batch of states, one output entry or row per input row. Each look-up
 * first calls lookupGrid, so a bad timestep or state length is refused before the output is sized.
 * Values and stored decisions then snap each state to the grid, while the policy look-up runs the
 * process on the exact state instead.
 */
#include "Lookups.h"

#include <algorithm>
#include <vector>

#include "Results.h"

namespace py = pybind11;

namespace kelda_python {

namespace {

// Row i of states.
void stateOf(const States& states, py::ssize_t i, std::vector<double>& state) {
  // The c_style flag of States makes a row one contiguous run, so it can be copied from a single
  // pointer.
  const double* row = states.data(i, 0);
  state.assign(row, row + states.shape(1));
}

std::size_t lengthOf(const States& states) { return static_cast<std::size_t>(states.shape(1)); }

int decisionVars(const KeldaModel& m, int t) {
  return static_cast<int>(m.solution[t].prototype.decision.size());
}

}  // namespace

py::array_t<double> valuesAt(const KeldaModel& m, int t, const States& states) {
  // T itself is accepted here, unlike in the decision look-ups: with T = 3, values exist at 0 to 3
  // but decisions only at 0 to 2.
  const LinearGrid& grid = lookupGrid(m, t, static_cast<int>(m.numTimesteps), lengthOf(states));
  py::array_t<double> out(states.shape(0));
  SnappedValue point(grid.numSets);
  for (py::ssize_t i = 0; i < states.shape(0); ++i) {
    stateOf(states, i, point.values);
    // The returned index is dropped; the call is needed for its refusal of a state off the grid.
    snappedIndex(grid, t, point);
    out.mutable_data()[i] = m.value(t, point.values);
  }
  return out;
}

py::array_t<double> storedDecisionsAt(const KeldaModel& m, int t, const States& states) {
  const int last = static_cast<int>(m.numTimesteps) - 1;
  const LinearGrid& grid = lookupGrid(m, t, last, lengthOf(states));
  const int width = decisionVars(m, t);
  py::array_t<double> out({states.shape(0), static_cast<py::ssize_t>(width)});
  SnappedValue point(grid.numSets);
  KeldaSolutionPoint row;
  for (py::ssize_t i = 0; i < states.shape(0); ++i) {
    stateOf(states, i, point.values);
    m.solution.rowInto(t, snappedIndex(grid, t, point), row);
    std::copy(row.decision.begin(), row.decision.begin() + width, out.mutable_data(i, 0));
  }
  return out;
}

py::array_t<double> policyDecisionsAt(KeldaModel& m, SequentialDecisionProcess& process, int t,
                                      const States& states) {
  // Called for its refusals alone; the grid is not used, as the states may lie off it.
  lookupGrid(m, t, static_cast<int>(m.numTimesteps) - 1, lengthOf(states));
  const int width = decisionVars(m, t);
  py::array_t<double> out({states.shape(0), static_cast<py::ssize_t>(width)});
  // Fetched while the GIL is held, so that the loop below writes through a raw pointer, moving on
  // by width per state.
  double* data = out.mutable_data();
  {
    py::gil_scoped_release release;
    std::vector<double> state;
    for (py::ssize_t i = 0; i < states.shape(0); ++i, data += width) {
      stateOf(states, i, state);
      const KeldaSolutionPoint best = m.policy(process, t, state);
      std::copy(best.decision.begin(), best.decision.begin() + width, data);
    }
  }
  return out;
}

}  // namespace kelda_python
