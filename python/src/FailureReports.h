// How the binding turns a failure inside a process function into the Python exception the caller
// sees: the function's own exception, with its traceback, and a note (BaseException.add_note)
// naming where it was raised: "In the solve, transition raised at timestep 1, state [5.0],
// decision [2.0]." On Python before 3.11, which has no add_note, the note is appended to the
// exception's __notes__ list, which that interpreter does not print. The texts are those of
// BindingMessages.h; kelda/_failures.py formats them.
#ifndef KELDA_PYTHON_FAILURE_REPORTS_H
#define KELDA_PYTHON_FAILURE_REPORTS_H

#include <pybind11/pybind11.h>

#include "CompiledFailure.h"
#include "SequentialDecisionProcess.h"

namespace kelda_python {

// Puts the templates of BindingMessages.h that the package formats into the module, as the dict
// _MESSAGES.
void addFailureMessages(pybind11::module_& m);

// Raises the exception of a compiled function that failed: calls the Python form of the function
// of process (the kelda.compiled_process object the solve or trace ran with) with copies of the
// values of failure, and throws pybind11::error_already_set with what it raised and the note.
// When the Python form returns, the error is a RuntimeError saying so (kRaisedOnlyCompiled).
// Takes the GIL.
[[noreturn]] void raiseCompiledFailure(pybind11::handle process, const CompiledFailure& failure);

// Adds the note of process's current point to error, raised by the method function ("transition",
// "stage_value" or "extra") of a kelda.Process subclass. The caller holds the GIL.
void notePythonFailure(const SequentialDecisionProcess& process, const char* function,
                       pybind11::error_already_set& error);

}  // namespace kelda_python

#endif
