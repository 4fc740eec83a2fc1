/*
 * Forwards the virtual calls of a decision process to the methods of a Python subclass and checks
 * what they return. Each call takes the GIL, looks the override up by name, runs it and converts
 * its result to C++. The calls made at a point run inside noted, which attaches that point to
 * whatever is raised.
 */
#include "PythonProcess.h"

#include <pybind11/stl.h>

#include "BindingMessages.h"
#include "FailureReports.h"

namespace py = pybind11;

namespace kelda_python {

namespace {

// The Python override of name, or a null function when the subclass does not define it.
py::function overrideOf(const PythonProcess* self, const char* name) {
  // pybind11 looks the instance up by the static type of the pointer, hence the cast to the base
  // class.
  return py::get_override(static_cast<const SequentialDecisionProcess*>(self), name);
}

[[noreturn]] void refuseResult(const char* name, const char* kind, const py::handle& result) {
  throw py::type_error(std::string(kMustReturn) + name + kMustReturnKind + kind + kMustReturnNot +
                       std::string(py::str(py::type::handle_of(result).attr("__name__"))) + ".");
}

// Turns a missing override into a type_error naming the Python class, so the caller can call the
// result without testing it.
py::function required(const PythonProcess* self, const char* name) {
  py::function f = overrideOf(self, name);
  if (!f) {
    throw py::type_error(std::string(kMustReturn) + name + " is not implemented by " +
                         std::string(py::str(py::type::handle_of(py::cast(self)).attr(
                             "__name__"))) +
                         ".");
  }
  return f;
}

// Runs call (which holds the GIL) and passes on what it raises with the note of process's point
// (FailureReports.h); a refusal of the binding (pybind11's C++ exceptions, such as type_error)
// becomes the Python exception first, so that it carries the note too.
template <class Call>
auto noted(const PythonProcess& process, const char* function, Call&& call) {
  try {
    return call();
  } catch (py::error_already_set& error) {
    notePythonFailure(process, function, error);
    throw;
  } catch (py::builtin_exception& refusal) {
    // set_error raises the refusal as the pending Python error, and the error_already_set built
    // next fetches it, so the order matters.
    refusal.set_error();
    py::error_already_set error;
    notePythonFailure(process, function, error);
    throw error;
  }
}

}  // namespace

// Passing a base makes pybind11 refer to the data instead of copying it.
py::array_t<double> viewOf(std::vector<double>& v, py::handle base) {
  return py::array_t<double>({static_cast<py::ssize_t>(v.size())}, {sizeof(double)}, v.data(),
                             base);
}

bool PythonProcess::transition(std::vector<double>& nextState, Bounds& stateBounds,
                               Bounds& decisionBounds) {
  // Taken outside noted, so the GIL is still held while an exception is annotated and the Python
  // objects are released.
  py::gil_scoped_acquire gil;
  return noted(*this, "transition", [&] {
    py::function f = required(this, "transition");
    py::object self = py::cast(static_cast<SequentialDecisionProcess*>(this),
                               py::return_value_policy::reference);
    // The reference policy wraps the caller's own bounds, not copies, and leaves their ownership
    // in C++.
    py::object states = py::cast(&stateBounds, py::return_value_policy::reference);
    py::object decisions = py::cast(&decisionBounds, py::return_value_policy::reference);
    py::object result = f(viewOf(nextState, self), states, decisions);
    // PyObject_IsTrue gives -1 when the truth test itself raises, as for a NumPy array of several
    // elements; that error goes out before the type is judged. An int 1 passes this test but is
    // refused below.
    const int truth = PyObject_IsTrue(result.ptr());
    if (truth < 0) throw py::error_already_set();
    if (!PyBool_Check(result.ptr()) &&
        !py::isinstance(result, py::module_::import("numpy").attr("bool_"))) {
      refuseResult("transition", "a bool", result);
    }
    return truth == 1;
  });
}

double PythonProcess::stageValue() {
  py::gil_scoped_acquire gil;
  return noted(*this, "stage_value", [&] {
    py::object result = required(this, "stage_value")();
    // Python's bool is a subclass of int, so True is accepted and becomes 1.0.
    if (!PyFloat_Check(result.ptr()) && !PyLong_Check(result.ptr()) &&
        !py::isinstance(result, py::module_::import("numpy").attr("floating")) &&
        !py::isinstance(result, py::module_::import("numpy").attr("integer"))) {
      refuseResult("stage_value", "a real number", result);
    }
    const double value = PyFloat_AsDouble(result.ptr());
    // PyFloat_AsDouble returns -1.0 on failure, which is also a valid stage value, so only the
    // error indicator tells them apart. An int too large for a double ends here.
    if (PyErr_Occurred() != nullptr) throw py::error_already_set();
    return value;
  });
}

std::vector<std::string> PythonProcess::extraHeaders() {
  py::gil_scoped_acquire gil;
  py::function f = overrideOf(this, "extra_headers");
  return f ? f().cast<std::vector<std::string>>() : std::vector<std::string>();
}

std::vector<double> PythonProcess::extra() {
  py::gil_scoped_acquire gil;
  return noted(*this, "extra", [&] {
    py::function f = overrideOf(this, "extra");
    // The cast runs inside noted, so a result that does not convert gets the note as well.
    return f ? f().cast<std::vector<double>>() : std::vector<double>();
  });
}

std::vector<bool> PythonProcess::extraAccumulate() {
  py::gil_scoped_acquire gil;
  py::function f = overrideOf(this, "extra_accumulate");
  return f ? f().cast<std::vector<bool>>() : std::vector<bool>();
}

}  // namespace kelda_python
