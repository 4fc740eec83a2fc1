/*
 * Passes failures of process functions to the Python module kelda._failures, looked up by import
 * at each failure. A compiled failure arrives as plain values and becomes an exception there,
 * while a Python failure already has its exception and only gains a note. The message templates go
 * the other way, into a dict on the extension module.
 */
#include "FailureReports.h"

#include <pybind11/stl.h>

#include <stdexcept>

#include "BindingMessages.h"

namespace py = pybind11;

namespace kelda_python {

namespace {

const char* nameOf(CompiledFunction function) {
  switch (function) {
    case CompiledFunction::Transition: return "transition";
    case CompiledFunction::StageValue: return "stage_value";
    case CompiledFunction::Extra: return "extra";
  }
  // Reached when function matches none of the cases; the empty name then goes on to raise_compiled
  // as it is.
  return "";
}

py::module_ failures() { return py::module_::import("kelda._failures"); }

}  // namespace

void addFailureMessages(py::module_& m) {
  py::dict messages;
  messages["raised_note"] = kRaisedNote;
  messages["failure_point"] = kFailurePoint;
  messages["failure_random"] = kFailureRandom;
  messages["run_solve"] = kRunSolve;
  messages["run_trace"] = kRunTrace;
  messages["raised_only_compiled"] = kRaisedOnlyCompiled;
  messages["compiled_must_return"] = kCompiledMustReturn;
  messages["return_bool"] = kReturnBool;
  messages["return_real"] = kReturnReal;
  messages["returns_nothing"] = kReturnsNothing;
  messages["compiled_arguments"] = kCompiledArguments;
  messages["point_arrays"] = kPointArrays;
  messages["extra_arrays"] = kExtraArrays;
  messages["tracing_argument"] = kTracingArgument;
  m.attr("_MESSAGES") = messages;
}

void raiseCompiledFailure(py::handle process, const CompiledFailure& failure) {
  py::gil_scoped_acquire gil;
  failures().attr("raise_compiled")(process, nameOf(failure.function), failure.timestep,
                                    failure.tracing, failure.state, failure.decision,
                                    failure.random, failure.next, failure.extras);
  // An exception from raise_compiled has already left as error_already_set by now. This throw
  // keeps the [[noreturn]] promise when the call returns normally.
  throw std::logic_error(kCompiledRaised);
}

void notePythonFailure(const SequentialDecisionProcess& process, const char* function,
                       py::error_already_set& error) {
  const KeldaSolutionPoint& c = process.current;
  // error.value() is the exception object itself, so the note lands on the very exception that is
  // passed on.
  failures().attr("add_note")(error.value(), function, c.timestep, process.tracing, c.state,
                              c.decision, c.random);
}

}  // namespace kelda_python
