// The module _kelda_bench for the Python benchmark (python_benchmark.py): the benchmark's
// reservoir problem and its C++ process, so that the Python package solves it through the
// virtual interface and on the pure loop in the same run as the compiled and the pure-Python
// dynamics.
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>
#include <string>

#include "ReservoirProblem.h"

namespace py = pybind11;

namespace {

// The size of the given name ("small", "medium", "large"); throws ValueError for another name.
const ProblemSize& sizeNamed(const std::string& name) {
  for (const ProblemSize* size : {&kSmall, &kMedium, &kLarge}) {
    if (name == size->name) return *size;
  }
  throw py::value_error("no problem size " + name);
}

// The check value of the problem of the size as the C++ benchmark builds and solves it: the
// reference that the model the Python benchmark builds from keywords must reproduce.
double referenceCheckValue(const std::string& name) {
  KeldaModel model = reservoirModel(sizeNamed(name));
  ReservoirProcess process;
  {
    py::gil_scoped_release release;
    model.solve(process);
  }
  return sumOfValues(model.solution[0]);
}

// Solves model with the reservoir as a pure process (the pure loop), without the GIL.
void solvePure(KeldaModel& model) {
  PureReservoirProcess process;
  py::gil_scoped_release release;
  model.solve(process);
}

}  // namespace

PYBIND11_MODULE(_kelda_bench, m) {
  py::module_::import("kelda._kelda");
  m.doc() = "The reservoir problem of the kelda benchmarks, for the Python benchmark.";
  // The reservoir as a C++ process called through the virtual table (not final, so the solve
  // takes the library's loop over SequentialDecisionProcess).
  py::class_<ReservoirProcess, SequentialDecisionProcess>(m, "ReservoirProcess").def(py::init<>());
  py::dict sizes;
  for (const ProblemSize* size : {&kSmall, &kMedium, &kLarge}) {
    sizes[size->name] = py::make_tuple(size->states, size->decisions, size->inflows);
  }
  // Name -> (NS, ND, K).
  m.attr("SIZES") = sizes;
  m.attr("HORIZON") = kHorizon;
  m.attr("CAPACITY") = kCapacity;
  m.attr("MAX_RELEASE") = kMaxRelease;
  m.attr("DISCOUNT") = kDiscount;
  m.def("inflow_values", &inflowValues, py::arg("inflows"),
        "The inflow realisations i * 40 / (K - 1).");
  m.def("inflow_probabilities", &inflowProbabilities, py::arg("inflows"),
        "Their binomial probabilities.");
  m.def("solve_pure", &solvePure, py::arg("model"),
        "Solves a kelda.Model with the reservoir's C++ pure process, on the pure loop.");
  m.def("reference_check_value", &referenceCheckValue, py::arg("size"),
        "The check value of the size, built and solved in C++ as the C++ benchmark does.");
}
