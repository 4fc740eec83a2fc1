// The module _kelda_testing: decision processes written in C++ that the tests of the Python
// package compare the Python and the compiled dynamics against, and the library's own look-ups,
// called directly, that the package's look-ups are compared against.
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include <vector>

#include "KeldaModel.h"
#include "Reservoir.h"

namespace py = pybind11;

PYBIND11_MODULE(_kelda_testing, m) {
  py::module_::import("kelda._kelda");
  // The reservoir of examples/reservoir, solved through the virtual interface as that example
  // solves it.
  py::class_<reservoir::Reservoir, SequentialDecisionProcess>(m, "Reservoir").def(py::init<>());
  // KeldaModel::value and the decision of KeldaModel::policy at one state.
  m.def("value", [](const KeldaModel& k, int t, const std::vector<double>& state) {
    return k.value(t, state);
  });
  m.def("policy", [](KeldaModel& k, SequentialDecisionProcess& process, int t,
                     const std::vector<double>& state) {
    return k.policy(process, t, state).decision;
  });
}
