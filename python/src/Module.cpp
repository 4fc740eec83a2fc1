// The extension module kelda._kelda: the model, the process base class kelda.Process, the
// compiled process and the exceptions. The pure-Python package kelda builds its API on it.
#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <iostream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include <rapidxml/rapidxml.hpp>

#include "BindingMessages.h"
#include "CompiledProcess.h"
#include "FailureReports.h"
#include "PureCompiledProcess.h"
#include "KeldaModel.h"
#include "KeldaProgress.h"
#include "LibraryMessages.h"
#include "Limits.h"
#include "Lookups.h"
#include "PythonProcess.h"
#include "ResultViews.h"
#include "Results.h"

namespace py = pybind11;
using kelda_python::CompiledProcess;
using kelda_python::PureCompiledProcess;
using kelda_python::Field;
using kelda_python::PythonProcess;

namespace {

using OptionalPath = std::optional<std::string>;

// The pointer belongs to path, so path must outlive the call that uses it. An absent path gives
// null, while an empty string gives a pointer to an empty text.
const char* pathOrNull(const OptionalPath& path) { return path ? path->c_str() : nullptr; }

// Takes text by value because fromString gets a writable pointer into its buffer. The error offset
// is the distance from the start of that same buffer, so it is meaningful only while the parser
// works in place on it.
KeldaModel modelFromText(std::string text, bool strict) {
  try {
    return KeldaModel::fromString(&text[0], strict);
  } catch (const rapidxml::parse_error& e) {
    // A parse error without a position gives -1; one that points at the fifth character of the
    // text gives 4.
    const long offset = e.where<char>() == nullptr ? -1L : static_cast<long>(e.where<char>() - text.data());
    throw py::value_error(std::string(e.what()) + kParseErrorAt + std::to_string(offset) +
                          kParseErrorAtEnd);
  }
}

// A failure to read the file arrives as a thrown int, taken as an errno value. It becomes an
// OSError built from the pair (number, text), which lets Python choose the matching subclass, such
// as FileNotFoundError for ENOENT.
KeldaModel modelFromFile(const std::string& path, bool strict) {
  try {
    return KeldaModel::fromFile(path.c_str(), strict);
  } catch (const rapidxml::parse_error& e) {
    // No offset is given here, unlike in modelFromText: the text that was parsed is not at hand,
    // so there is no start to measure from.
    throw py::value_error(e.what());
  } catch (int error) {
    PyErr_SetObject(PyExc_OSError,
                    py::make_tuple(error, std::string(kCannotRead) + path + ": " +
                                              std::strerror(error) + ".")
                        .ptr());
    // Takes over the error just set in the interpreter, so it must directly follow
    // PyErr_SetObject.
    throw py::error_already_set();
  }
}

// While it lives, the model reports progress to callback (a Python callable taking the six
// fields, returning a bool; None for none) and stops with KeyboardInterrupt on Ctrl-C; the GIL is
// taken for each report. The model's own callback is restored afterwards.
class Reporting {
 public:
  // Keeps m by reference and gives it a callback that captures this. The object must therefore
  // stay at one address and outlive the run that reports through it, which is why copying is
  // deleted.
  Reporting(KeldaModel& m, py::object callback) : m_(m), callback_(std::move(callback)) {
    // Comes before the assignment below, which would otherwise destroy the callback that is to be
    // restored.
    saved_ = std::move(m.progress);
    m.progress = [this](const KeldaProgress& p) { return report(p); };
  }
  // Runs on exceptions as well, so a failed run leaves no callback in the model that points to a
  // dead object. The GIL must be held here, because callback_ gives up its Python reference right
  // after; the callers ensure this by declaring the object outside the call of released.
  ~Reporting() { m_.progress = std::move(saved_); }
  Reporting(const Reporting&) = delete;
  Reporting& operator=(const Reporting&) = delete;

 private:
  // The result tells the library whether to go on. None counts as true, so a callback that merely
  // prints needs no return value. An exception raised by the callback leaves as error_already_set
  // and travels through the library's run to the caller.
  bool report(const KeldaProgress& p) {
    py::gil_scoped_acquire gil;
    // Compiled work runs no bytecode that would notice Ctrl-C, so pending signals are asked for
    // here. A nonzero result means that a handler raised and the Python error is already set. The
    // check stands before the None test so that Ctrl-C also works without a callback.
    if (PyErr_CheckSignals() != 0) throw py::error_already_set();
    if (callback_.is_none()) return true;
    // A stage other than Solve is reported as "trace". The arguments are positional, so their
    // order is part of what a callback relies on.
    py::object go = callback_(p.stage == KeldaProgress::Stage::Solve ? "solve" : "trace", p.step,
                              p.sweep, p.maxSweeps, p.done, p.total, p.seconds);
    return go.is_none() || go.cast<bool>();
  }

  KeldaModel& m_;
  py::object callback_;
  KeldaProgressCallback saved_;
};

// Runs f(process) with the GIL released, the compiled processes through their final classes. A
// compiled function that raised leaves as the exception its Python form raises
// (FailureReports.h).
template <class F>
void released(SequentialDecisionProcess& process, F&& f) {
  // The try block encloses the scope that releases the GIL, so unwinding has taken the GIL back by
  // the time the handler runs. The handler needs it, since py::cast works on Python objects.
  try {
    py::gil_scoped_release release;
    // Each branch calls f with a different static type. A generic lambda, as in solve, is thereby
    // instantiated for the concrete class, while a lambda that takes SequentialDecisionProcess&
    // converts back to the base and behaves alike in all branches.
    if (auto* compiled = dynamic_cast<CompiledProcess*>(&process)) {
      f(*compiled);
    } else if (auto* pure = dynamic_cast<PureCompiledProcess*>(&process)) {
      f(*pure);
    } else {
      f(process);
    }
  } catch (const kelda_python::CompiledFailure& failure) {
    // Python already owns the process, so the cast finds its existing wrapper, including the
    // attributes set on it; the reference policy makes sure that no ownership is taken.
    kelda_python::raiseCompiledFailure(py::cast(&process, py::return_value_policy::reference),
                                       failure);
  }
}

// A Python process has no copy: refused on several threads with what a Python user can do.
void requireOneThread(const KeldaModel& m, SequentialDecisionProcess& process) {
  // Tests for anything but 1 rather than for more than 1, so a thread count of 0 is refused for a
  // Python process too. Compiled processes pass with any count.
  if (m.numThreads != 1 && dynamic_cast<PythonProcess*>(&process) != nullptr) {
    throw std::runtime_error(kelda_python::pythonProcessThreads());
  }
}

// Runs f, giving the library's refusal of extras of the wrong count in the words of kelda.Process.
template <class F>
void withPythonExtras(F&& f) {
  // The library throws a plain runtime_error here, so the refusal is recognised by comparing its
  // whole text with the catalogue's. Any other runtime_error goes on through the bare throw, which
  // keeps its original type.
  try {
    f();
  } catch (const std::runtime_error& e) {
    if (std::string(e.what()) == kelda_python::extraHeadersRefusal()) {
      throw std::runtime_error(kelda_python::pythonExtraCount());
    }
    throw;
  }
}

// Solves self (a kelda.Model) with process, which the model keeps as the process of its last
// solve (the look-ahead of policy uses it).
void solve(py::object self, py::object processObject, py::object progress, bool saveIterations,
           const OptionalPath& solutionFile, const OptionalPath& errorsFile) {
  // self is taken as a Python object because an attribute is set on it at the end; m refers to the
  // model inside it.
  KeldaModel& m = self.cast<KeldaModel&>();
  SequentialDecisionProcess& process = processObject.cast<SequentialDecisionProcess&>();
  requireOneThread(m, process);
  // Follows requireOneThread, so a refused call never touches the model's callback, and outlives
  // the call of released, so it is destroyed with the GIL held.
  Reporting reporting(m, std::move(progress));
  // The parameter is auto&, so m.solve is called with the concrete class of a compiled process;
  // trace and execute pass the base class instead.
  released(process, [&](auto& p) {
    m.solve(p, saveIterations, pathOrNull(solutionFile), pathOrNull(errorsFile));
  });
  // Reached only when the solve did not throw, so a failed or stopped one leaves the earlier
  // process in place. The attribute also keeps the process alive for as long as the model refers
  // to it.
  self.attr("_solved_with") = processObject;
}

// Leaves _solved_with as it is, since a trace makes no new solution. The nesting puts released
// innermost: a CompiledFailure has already become a Python exception when withPythonExtras looks
// for the refusal of the extras.
void trace(KeldaModel& m, SequentialDecisionProcess& process, py::object progress) {
  Reporting reporting(m, std::move(progress));
  withPythonExtras([&] { released(process, [&](SequentialDecisionProcess& p) { m.trace(p); }); });
}

// With reuseSolution a stored solution that does not load whole makes execute lay the table out
// afresh: the rows are then put back where they were, so that views of them stay valid.
void execute(py::object self, py::object processObject, py::object progress,
             bool reuseSolution, bool saveResults, bool saveIterations, bool warmStart,
             const OptionalPath& solutionFile, const OptionalPath& errorsFile,
             const OptionalPath& tracesFile) {
  KeldaModel& m = self.cast<KeldaModel&>();
  SequentialDecisionProcess& process = processObject.cast<SequentialDecisionProcess&>();
  requireOneThread(m, process);
  Reporting reporting(m, std::move(progress));
  // Kept as a closure because keepingRows has to do work around the run and so needs it as
  // something to call.
  auto run = [&] {
    withPythonExtras([&] {
      released(process, [&](SequentialDecisionProcess& p) {
        m.execute(p, reuseSolution, saveResults, saveIterations, warmStart,
                  pathOrNull(solutionFile), pathOrNull(errorsFile), pathOrNull(tracesFile));
      });
    });
  };
  if (reuseSolution) {
    kelda_python::keepingRows(m, run);
  } else {
    run();
  }
  // As in solve, set only after a run that did not throw. It is also set when a stored solution
  // was reused, so the look-ahead has a process in that case too.
  self.attr("_solved_with") = processObject;
}

// Reads errno itself, so it must be called straight after the failed operation. It throws a
// runtime_error, which Python sees as RuntimeError, where raiseOSError gives an OSError.
[[noreturn]] void refuseFile(const char* what, const std::string& path) {
  throw std::runtime_error(what + path + ": " + std::strerror(errno) + ".");
}

// Writes what save writes into a text, then the text to path, so that a refused save leaves no
// file behind.
template <class Save>
void saveTo(const std::string& path, Save&& save) {
  // Whatever save throws leaves here, before path is opened. An existing file is then not
  // truncated either, which opening the ofstream first would do.
  std::ostringstream text;
  save(text);
  std::ofstream out(path);
  if (!out) refuseFile(kCannotWrite, path);
  out << text.str();
  // Flushed explicitly so that a late write error, such as a full disk, shows in the stream's
  // state and is reported. The close in the destructor would pass over it silently.
  out.flush();
  if (!out) refuseFile(kCannotWrite, path);
}

// Takes the error number as an argument, so the caller captures errno before any string is built.
// The pair (number, text) lets Python pick the subclass of OSError, as in modelFromFile.
[[noreturn]] void raiseOSError(const char* what, const std::string& path, int error) {
  PyErr_SetObject(PyExc_OSError,
                  py::make_tuple(error, what + path + ": " + std::strerror(error) + ".").ptr());
  throw py::error_already_set();
}

// Writes the solution table to path, as text or in the binary form, through the library's
// writer, which puts the file in place only once it is complete. Raises OSError when the file
// cannot be written and ValueError for a table that cannot be written.
void saveSolution(KeldaModel& m, const std::string& path, int maxPrints, bool binary) {
  const SolutionFormat format = binary ? SolutionFormat::Binary : SolutionFormat::Text;
  try {
    m.saveSolution(path, format, maxPrints);
  } catch (const std::runtime_error& e) {
    const std::string message = e.what();
    // Both kinds of failure arrive as runtime_error, so the start of the message decides between
    // them; rfind with position 0 tests the prefix alone. Changing kCannotWrite apart from the
    // library's wording would turn write failures into ValueError. The OSError gets only a text
    // here, so its errno is None.
    if (message.rfind(kCannotWrite, 0) == 0) {
      PyErr_SetString(PyExc_OSError, message.c_str());
      throw py::error_already_set();
    }
    throw py::value_error(message);
  }
}

// Reads the solution table from path, as text or in the binary form; True when it loaded whole.
// Raises OSError when the file cannot be opened and ValueError with the library's message (the
// warning of a text that did not load whole, without "Warning: " and the line end; the refusal
// of a binary file) otherwise.
bool loadSolution(KeldaModel& m, const std::string& path, bool binary) {
  // Binary mode serves both forms: on Windows, text mode would translate line ends and so alter
  // the bytes of a binary table.
  std::ifstream in(path, std::ios::binary);
  if (!in) raiseOSError(kCannotRead, path, errno);
  if (binary) {
    try {
      // The binary reader refuses a file by throwing, so getting past this call means that the
      // table was loaded.
      m.loadSolutionBinary(in);
    } catch (const std::runtime_error& e) {
      throw py::value_error(e.what());
    }
    return true;
  }
  std::ostringstream warning;
  // The text reader explains an incomplete load on std::cerr, so that stream writes into a local
  // buffer during the call. The redirection applies to the whole program, so it spans the load and
  // nothing more.
  std::streambuf* const previous = std::cerr.rdbuf(warning.rdbuf());
  bool complete = false;
  try {
    complete = m.loadSolution(in);
  } catch (...) {
    // Needed before the exception leaves: warning is destroyed on the way out, and std::cerr would
    // be left with a pointer to its dead buffer.
    std::cerr.rdbuf(previous);
    throw;
  }
  std::cerr.rdbuf(previous);
  if (complete) return true;
  std::string message = warning.str();
  const std::string prefix = kWarningPrefix;
  // With the prefix "Warning: ", a text "Warning: short table" and a line end comes out as "short
  // table". A text without the prefix loses only its trailing line ends.
  if (message.rfind(prefix, 0) == 0) message.erase(0, prefix.size());
  while (!message.empty() && message.back() == '\n') message.pop_back();
  // An incomplete load ends here, so false is never returned: the result is true or an exception.
  throw py::value_error(message);
}

// No owner is passed to the array, so pybind11 copies the values. The result stays valid when the
// model later changes or is destroyed, unlike the views made by viewOf.
py::array_t<double> copyOf(const std::vector<double>& v) {
  return py::array_t<double>(static_cast<py::ssize_t>(v.size()), v.data());
}

// The figures of the last solve: one list per figure, one entry per timestep, named as the
// columns of the diagnostics file that execute writes.
py::dict diagnosticsOf(const KeldaModel& k) {
  // The lists are parallel: entry t in each comes from the same element of timesteps, so a new
  // figure must be appended inside the same loop to keep the lengths equal.
  py::list stages, nexts, below, above, snapped, withoutDecision, nan;
  for (const TimestepDiagnostics& d : k.diagnostics().timesteps) {
    stages.append(d.nonFiniteStages);
    nexts.append(d.nonFiniteNexts);
    below.append(d.massBelow.value());
    above.append(d.massAbove.value());
    snapped.append(d.massSnappedOutside.value());
    withoutDecision.append(d.statesWithoutDecision);
    nan.append(d.statesNaN);
  }
  py::dict figures;
  figures["nonfinite_stages"] = stages;
  figures["nonfinite_next_states"] = nexts;
  figures["mass_below"] = below;
  figures["mass_above"] = above;
  figures["mass_snapped_outside"] = snapped;
  figures["states_without_decision"] = withoutDecision;
  figures["states_nan"] = nan;
  return figures;
}

// The array properties take self as a Python object because viewOf is given it together with the
// vector. None of the three classes has a constructor for Python, so Python code can only receive
// these objects from the library.
void bindPoint(py::module_& m) {
  py::class_<Bounds>(m, "Bounds", "The per-variable lowest and highest values of a grid.")
      .def_property_readonly(
          "min", [](py::object self) { return kelda_python::viewOf(self.cast<Bounds&>().min, self); },
          "Per variable, the lowest value: a writable view (valid during the call).")
      .def_property_readonly(
          "max", [](py::object self) { return kelda_python::viewOf(self.cast<Bounds&>().max, self); },
          "Per variable, the highest value: a writable view (valid during the call).");

  // Registered before Point, whose next property returns this type, so that pybind11 can put the
  // Python name into that property's signature.
  py::class_<SnappedValue>(m, "Next", "The next state: exact values and the nearest grid point.")
      .def_property_readonly(
          "values",
          [](py::object self) { return kelda_python::viewOf(self.cast<SnappedValue&>().values, self); },
          "The exact next state, one value per state variable (a view).")
      .def_property_readonly(
          "snapped_values",
          [](py::object self) {
            return kelda_python::viewOf(self.cast<SnappedValue&>().snappedValues, self);
          },
          "The nearest grid point, valid in stage_value when valid is true (a view).")
      .def_readonly("flat_index", &SnappedValue::flatIndex,
                    "Flat index of the nearest grid point; -1 off the grid.")
      .def_readonly("valid", &SnappedValue::valid, "The next state lies on the grid.")
      .def_readonly("below", &SnappedValue::below, "The next state left the grid below.")
      .def_readonly("above", &SnappedValue::above, "The next state left the grid above.");

  // The next property uses reference_internal: the returned object refers to the member inside
  // this point and keeps the point's wrapper alive, so it shows the library's current data. The
  // scalar fields are read-only; changes are made through the arrays.
  py::class_<KeldaSolutionPoint>(
      m, "Point",
      "The point under evaluation. Its arrays are NumPy views of the library's own storage, "
      "without copies, valid during the call of transition or stage_value that reads them.")
      .def_property_readonly(
          "state",
          [](py::object self) { return kelda_python::viewOf(self.cast<KeldaSolutionPoint&>().state, self); },
          "The state's values, one per state variable (a view).")
      .def_property_readonly(
          "decision",
          [](py::object self) {
            return kelda_python::viewOf(self.cast<KeldaSolutionPoint&>().decision, self);
          },
          "The decision's values, one per decision variable (a writable view: transition may "
          "clamp it).")
      .def_property_readonly(
          "random",
          [](py::object self) { return kelda_python::viewOf(self.cast<KeldaSolutionPoint&>().random, self); },
          "The values of the random variables in this realisation (a view; empty without).")
      .def_property_readonly(
          "next", [](KeldaSolutionPoint& p) -> SnappedValue& { return p.next; },
          py::return_value_policy::reference_internal, "The next state (see Next).")
      .def_readonly("timestep", &KeldaSolutionPoint::timestep, "The model timestep.")
      .def_readonly("state_index", &KeldaSolutionPoint::stateIndex, "Flat index of the state.")
      .def_readonly("decision_index", &KeldaSolutionPoint::decisionIndex,
                    "Flat index of the decision.");
}

// The base class is registered first because both compiled classes name it as their base, and
// pybind11 refuses a base that it does not know yet.
void bindProcesses(py::module_& m) {
  // PythonProcess is the class that pybind11 builds for a Python subclass, so that virtual calls
  // from the library reach the Python methods. It is also what requireOneThread looks for to tell
  // such a process from a compiled one.
  py::class_<SequentialDecisionProcess, PythonProcess>(
      m, "Process",
      "Base class of decision processes written in Python.\n\n"
      "Override transition(self, next_state, state_bounds, decision_bounds) -> bool, which writes "
      "the next state into the NumPy array next_state, and stage_value(self) -> float; "
      "optionally extra_headers(self) -> list of str, extra(self) -> list of float and "
      "extra_accumulate(self) -> list of bool for extra columns of the traces. Both read the "
      "point under evaluation from self.current. Call Process.__init__ from your __init__.\n\n"
      "An exception raised in transition, stage_value or extra stops the solve or trace and "
      "reaches the caller with its traceback and a note naming the point (\"In the solve, "
      "transition raised at timestep 1, state [5.0], decision [2.0].\").\n\n"
      "Every call goes through the interpreter (a few microseconds each), so a Python process "
      "suits prototypes and small models and solves on one thread; compiled_process gives C "
      "speed and threads.")
      .def(py::init<>())
      .def_property_readonly(
          "current", [](SequentialDecisionProcess& p) -> KeldaSolutionPoint& { return p.current; },
          py::return_value_policy::reference_internal,
          "The point under evaluation (a Point of NumPy views).")
      .def_readonly("tracing", &SequentialDecisionProcess::tracing,
                    "False while solving, true while tracing.");

  // The C functions arrive as integer addresses, which keep nothing alive by themselves.
  // dynamic_attr gives the object a __dict__, so Python code can store on it what has to live as
  // long as the process.
  py::class_<CompiledProcess, SequentialDecisionProcess>(
      m, "CompiledProcess", py::dynamic_attr(),
      "A process of C functions (see kelda.compiled_process, which makes one).")
      .def(py::init<std::uintptr_t, std::uintptr_t, std::uintptr_t, std::vector<std::string>,
                    std::vector<bool>>(),
           py::arg("transition"), py::arg("stage_value"), py::arg("extra"),
           py::arg("extra_headers"), py::arg("extra_accumulate"));

  // Bound beside CompiledProcess rather than below it, which is why released tests for the two
  // separately. The first five arguments are the same; the two batch addresses follow them, so
  // positional calls agree up to that point.
  py::class_<PureCompiledProcess, SequentialDecisionProcess>(
      m, "PureCompiledProcess", py::dynamic_attr(),
      "A pure process of C functions (see kelda.compiled_process with pure=True).")
      .def(py::init<std::uintptr_t, std::uintptr_t, std::uintptr_t, std::vector<std::string>,
                    std::vector<bool>, std::uintptr_t, std::uintptr_t>(),
           py::arg("transition"), py::arg("stage_value"), py::arg("extra"),
           py::arg("extra_headers"), py::arg("extra_accumulate"), py::arg("transition_batch"),
           py::arg("stage_value_batch"));
}

void bindModel(py::module_& m) {
  // dynamic_attr gives the model a __dict__, which solve and execute need to store _solved_with on
  // it.
  py::class_<KeldaModel> model(m, "Model", py::dynamic_attr(), "The solver (see kelda.Model).");
  model
      .def(py::init([](const std::string& source, bool isPath, bool strict) {
             // The flag alone decides how source is read, so a document is never tried as a file
             // name, nor a file name parsed as a document.
             return isPath ? modelFromFile(source, strict) : modelFromText(source, strict);
           }),
           py::arg("source"), py::arg("is_path"), py::arg("strict") = false)
      .def("_solve", &solve, py::arg("process"), py::arg("progress"), py::arg("save_iterations"),
           py::arg("solution_file"), py::arg("errors_file"))
      .def("_trace", &trace, py::arg("process"), py::arg("progress"))
      .def("_execute", &execute, py::arg("process"), py::arg("progress"), py::arg("reuse_solution"),
           py::arg("save_results"), py::arg("save_iterations"), py::arg("warm_start"),
           py::arg("solution_file"), py::arg("errors_file"), py::arg("traces_file"))
      .def("_save_solution", &saveSolution, py::arg("path"), py::arg("max_prints"),
           py::arg("binary"))
      .def("_save_traces",
           [](KeldaModel& k, const std::string& path, int maxPrints) {
             // The library's refusal names the document's NumTraces; a Python user runs trace.
             if (k.traces.empty() || k.traces[0].numTimesteps == 0) {
               // Both an empty list and a first trace of zero timesteps count as having no traces.
               // The test for empty comes first, as traces[0] needs an element. Throwing here,
               // ahead of saveTo, also means that path is not opened.
               throw std::runtime_error(kNoTraces);
             }
             saveTo(path, [&](std::ostream& out) { k.saveTraces(out, maxPrints); });
           })
      .def("_load_solution", &loadSolution, py::arg("path"), py::arg("binary"))
      .def("_table", [](const KeldaModel& k, int field, int count) {
        // The integer must be the value of a Field enumerator, since the cast does no checking of
        // its own. The same holds for _view and _view_shape, so renumbering Field changes what
        // Python callers get.
        return kelda_python::table(k, static_cast<Field>(field), count);
      })
      .def("_traces", &kelda_python::traceColumns)
      .def("_trace_totals", &kelda_python::traceTotals)
      .def("_view",
           [](py::object self, int field, int t) {
             // Takes self as a Python object, unlike _view_shape, because timestepView is given
             // the object and not just the model inside it.
             return kelda_python::timestepView(std::move(self), static_cast<Field>(field), t);
           })
      .def("_view_shape",
           [](const KeldaModel& k, int field, int t) {
             return kelda_python::timestepShape(k, static_cast<Field>(field), t);
           })
      .def("_values_at", &kelda_python::valuesAt)
      .def("_stored_decisions_at", &kelda_python::storedDecisionsAt)
      .def("_policy_at", &kelda_python::policyDecisionsAt)
      .def_property_readonly("_kinds",
                             [](const KeldaModel& k) {
                               // Python reads these four entries by position, and the first three
                               // as the numeric values of their enums. Reordering the tuple or
                               // renumbering an enum therefore changes their meaning without any
                               // error.
                               return py::make_tuple(static_cast<int>(k.director.kind()),
                                                     static_cast<int>(k.tieBreaker.kind()),
                                                     static_cast<int>(k.interpolation),
                                                     k.reoptimize);
                             })
      .def("_grid_values",
           [](const KeldaModel& k, bool states, int t) {
             // t indexes the grids directly, so the caller must keep it in range; for state grids
             // it must be below _state_grid_count.
             const LinearGrid& grid = states ? k.stateGrids[t] : k.decisionGrids[t];
             py::list out;
             // Gives one array per variable, since variables may have different numbers of values
             // and would not fit one rectangular array. The arrays are copies, so writing to them
             // leaves the grid unchanged.
             for (const LinearSpace& space : grid.linearSpaces) out.append(copyOf(space.values));
             return out;
           })
      .def_property_readonly("num_timesteps", [](const KeldaModel& k) { return k.numTimesteps; })
      .def_property_readonly("num_random_vars", [](const KeldaModel& k) { return k.numRandomVars; })
      .def_property_readonly("num_traces", [](const KeldaModel& k) { return k.numTraces; })
      .def_property_readonly("num_trace_timesteps",
                             [](const KeldaModel& k) { return k.numTraceTimesteps; })
      .def_property_readonly("discount", [](const KeldaModel& k) { return k.discount; })
      .def_property_readonly("salvage_value", [](const KeldaModel& k) { return k.salvageValue; })
      .def_property_readonly("storage",
                             [](const KeldaModel& k) {
                               // Any storage other than Compact is reported as "rows".
                               return k.storage == SolutionStorage::Compact ? "compact" : "rows";
                             })
      .def_property_readonly("initial_state", [](const KeldaModel& k) { return copyOf(k.initialState); })
      .def_property_readonly("errors", [](const KeldaModel& k) { return copyOf(k.errors); })
      .def_property_readonly("accumulation",
                             [](const KeldaModel& k) { return static_cast<int>(k.accumulator.kind()); })
      .def_property_readonly("_state_grid_count", [](const KeldaModel& k) { return k.stateGrids.size(); })
      .def_readwrite("num_iterations", &KeldaModel::numIterations)
      .def_readwrite("error_target", &KeldaModel::errorTarget)
      .def_readwrite("num_threads", &KeldaModel::numThreads)
      .def_readwrite("verbose", &KeldaModel::verbose)
      .def_readwrite("snap", &KeldaModel::snap)
      .def_readwrite("strict", &KeldaModel::strict)
      .def_readwrite("quiet", &KeldaModel::quiet)
      .def_property_readonly("_diagnostics", &diagnosticsOf);
}

}  // namespace

PYBIND11_MODULE(_kelda, m) {
  m.doc() = "The compiled core of the kelda package; use the package kelda instead.";
  // Stored once at import as a plain float, so Python can check its inputs without calling into
  // the module.
  m.attr("_PROBABILITY_SUM_TOLERANCE") = kelda_python::probabilitySumTolerance();
  kelda_python::addFailureMessages(m);
  // Static because the translator below captures nothing and stays registered after this function
  // returns; a lambda can name a static without capturing it. With RuntimeError as the base, code
  // that catches RuntimeError also catches Stopped.
  static py::exception<KeldaStopped> stopped(m, "Stopped", PyExc_RuntimeError);
  // An exception other than KeldaStopped leaves the lambda again through the rethrow, and pybind11
  // then offers it to the translators registered earlier.
  py::register_exception_translator([](std::exception_ptr error) {
    try {
      if (error) std::rethrow_exception(error);
    } catch (const KeldaStopped& e) {
      // Sets the Python error and returns; nothing is thrown from here.
      stopped(e.what());
    }
  });
  // The order follows the dependencies: the point types, then the processes whose current is a
  // Point, then the model whose methods take a process. Signatures in the docstrings then show
  // Python names rather than C++ ones.
  bindPoint(m);
  bindProcesses(m);
  bindModel(m);
}
