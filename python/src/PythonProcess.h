// A decision process whose transition and stage value are methods of a Python subclass of
// kelda.Process, and the NumPy views of the working point the methods read.
#ifndef KELDA_PYTHON_PYTHON_PROCESS_H
#define KELDA_PYTHON_PYTHON_PROCESS_H

#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>

#include <string>
#include <vector>

#include "SequentialDecisionProcess.h"

namespace kelda_python {

// A writable one-dimensional NumPy array over the values of v, without a copy; base keeps the
// owner of v alive. Valid while v is neither resized nor destroyed.
pybind11::array_t<double> viewOf(std::vector<double>& v, pybind11::handle base);

// The pybind11 trampoline of kelda.Process. Every call takes the GIL; an exception raised in
// Python leaves the call as pybind11::error_already_set, which keeps the exception and its
// traceback, and stops the solve or trace. An exception of transition, stage_value or extra (a
// refusal of its result included) is given a note naming the point (FailureReports.h): "In the
// solve, transition raised at timestep 1, state [5.0], decision [2.0]."; one of extra_headers and
// extra_accumulate, which are not called at a point, is passed on as it is. A Python process has
// no copy (clone is null), so it solves on one thread.
class PythonProcess : public SequentialDecisionProcess {
 public:
  // Calls self.transition(next_state, state_bounds, decision_bounds) with views of the three;
  // its result must be a bool (numpy.bool_ included), else pybind11::type_error.
  bool transition(std::vector<double>& nextState, Bounds& stateBounds,
                  Bounds& decisionBounds) override;
  // Calls self.stage_value(); its result must be a real number, else pybind11::type_error.
  double stageValue() override;
  // Calls self.extra_headers() (a list of str; none by default).
  std::vector<std::string> extraHeaders() override;
  // Calls self.extra() (a sequence of numbers; none by default).
  std::vector<double> extra() override;
  // Calls self.extra_accumulate() (a sequence of bools; none by default).
  std::vector<bool> extraAccumulate() override;
};

}  // namespace kelda_python

#endif
