// The module _kelda_testing: decision processes written in C++ that the tests of the Python
// package compare the Python and the compiled dynamics against.
#include <pybind11/pybind11.h>

#include "Reservoir.h"

namespace py = pybind11;

PYBIND11_MODULE(_kelda_testing, m) {
  py::module_::import("kelda._kelda");
  // The reservoir of examples/reservoir, solved through the virtual interface as that example
  // solves it.
  py::class_<reservoir::Reservoir, SequentialDecisionProcess>(m, "Reservoir").def(py::init<>());
}
