"""kelda.Model: the model, its solve and trace, and its results as NumPy arrays."""

import numbers
import os
from typing import Any, Callable, Dict, List, Optional, Sequence, Union
from xml.sax.saxutils import escape, quoteattr

import numpy as np

from . import _kelda
from . import _progress
from . import _results

_ACCUMULATIONS = {"additive": "Additive", "multiplicative": "Multiplicative",
                  "maxstage": "MaxStage", "minstage": "MinStage"}
_DIRECTIONS = {"maximum": "Maximum", "maximize": "Maximum", "max": "Maximum",
               "minimum": "Minimum", "minimize": "Minimum", "min": "Minimum"}
_TIES = {"first": "First", "last": "Last", "highdecision": "HighDecision",
         "lowdecision": "LowDecision", "highstate": "HighState", "lowstate": "LowState"}
_INTERPOLATIONS = {"nearest": "Nearest", "multilinear": "Multilinear"}
_STORAGES = {"rows": "Rows", "compact": "Compact"}
_CONSTRAINTS = ("lt", "le", "eq", "ge", "gt")
# The types of the arguments: numbers or arrays of them, paths, and progress reports.
ArrayLike = Union[float, Sequence[float], Sequence[Sequence[float]], np.ndarray]
PathLike = Union[str, "os.PathLike[str]"]
ProgressArg = Union[None, bool, Callable[[_progress.Progress], Optional[bool]]]
# The fields of the solution table, as the module numbers them.
_VALUE, _DECISION, _DECISION_INDEX, _RISK_LOW, _RISK_HIGH, _RISK_INF, _FEASIBLE, _NEXT = range(8)


def _real(name, value):
    if isinstance(value, bool) or not isinstance(value, numbers.Real):
        raise TypeError("%s must be a real number, not %s" % (name, type(value).__name__))
    return repr(float(value))


def _finite(name, value):
    text = _real(name, value)
    if not np.isfinite(float(value)):
        raise ValueError("%s must be finite, not %s" % (name, text))
    return text


def _probabilities(name, values):
    """values as an array of probabilities, each from 0 to 1, summing to one as the library
    requires (added in order, within its tolerance)."""
    array = _vector(name, values)
    total = 0.0
    for k, p in enumerate(array):
        if not 0.0 <= p <= 1.0:
            raise ValueError("%s[%d] must lie from 0 to 1, not %r" % (name, k, float(p)))
        total += float(p)
    tolerance = _kelda._PROBABILITY_SUM_TOLERANCE
    if not abs(1.0 - total) <= tolerance:
        raise ValueError("%s must sum to one within %r, not %r" % (name, tolerance, total))
    return array


def _count(name, value):
    if isinstance(value, bool) or not isinstance(value, numbers.Integral):
        raise TypeError("%s must be an int, not %s" % (name, type(value).__name__))
    if value < 0:
        raise ValueError("%s must not be negative, not %d" % (name, value))
    return str(int(value))


def _vector(name, values, dims=1):
    try:
        array = np.asarray(values, dtype=float)
    except (TypeError, ValueError):
        raise TypeError("%s must be an array of real numbers" % name) from None
    if array.ndim == 0 and dims == 1:
        array = array.reshape(1)
    if array.ndim != dims:
        raise ValueError("%s must have %d dimension(s), not %d" % (name, dims, array.ndim))
    return array


def _path(name, path):
    if path is None:
        return None
    if not isinstance(path, (str, os.PathLike)):
        raise TypeError("%s must be str or os.PathLike, not %s" % (name, type(path).__name__))
    return os.fsdecode(os.fspath(path))


_FORMATS = {"text": False, "binary": True}


def _binary(path, format):
    """True when the solution file is binary: format "binary", or None and a ".kbin" name."""
    if format is None:
        return path.endswith(".kbin")
    return _kind("format", format, _FORMATS)


def _kind(name, value, table):
    if not isinstance(value, str):
        raise TypeError("%s must be a str, not %s" % (name, type(value).__name__))
    try:
        return table[value.lower()]
    except KeyError:
        raise ValueError("%s must be one of %s, not %r" % (
            name, ", ".join(sorted(table)), value)) from None


class Space:
    """The evenly spaced values of one variable: n values from min to max.

    name and unit name the variable and the unit of its values (both optional); when every
    variable of a kind is named, the solution table and the trace report written by
    save_solution and save_traces head its columns with the names ("storage [hm3]").

    Constraints on the variable are given as keywords lt, le, eq, ge or gt naming another
    variable of the same timestep: "s0" is state variable 0, "d1" decision variable 1, or a
    variable's name; for example Space(0, 30, 31, le="s0") or Space(0, 30, 31, le="storage") for a
    release never above the storage.
    """

    def __init__(self, min: float, max: float, n: int, name: Optional[str] = None,
                 unit: Optional[str] = None, **constraints: str) -> None:
        self.min, self.max, self.n = min, max, n
        for label, text in (("name", name), ("unit", unit)):
            if text is not None and not isinstance(text, str):
                raise TypeError("Space %s must be a str, not %s" % (label, type(text).__name__))
        self.name, self.unit = name, unit
        for key in constraints:
            if key not in _CONSTRAINTS:
                raise TypeError("Space got an unknown constraint %r (use one of %s)" % (
                    key, ", ".join(_CONSTRAINTS)))
        self.constraints = constraints

    def _xml(self, name):
        attributes = 'min="%s" max="%s" n="%s"' % (
            _finite(name + ".min", self.min), _finite(name + ".max", self.max),
            _count(name + ".n", self.n))
        for key, text in (("name", self.name), ("unit", self.unit)):
            if text is not None:
                attributes += " %s=%s" % (key, quoteattr(text))
        for key, target in self.constraints.items():
            attributes += " %s=%s" % (key, quoteattr(str(target)))
        return "<LinearSpace %s/>" % attributes


class RandomVar:
    """The joint distribution of the random variables at one timestep.

    values is an array (variables, realisations), or (realisations,) for one variable;
    probabilities has one entry per realisation, each from 0 to 1, and sums to one within the
    library's tolerance (1e-4); other probabilities raise ValueError naming the entry or the sum.
    """

    def __init__(self, values: "ArrayLike", probabilities: "ArrayLike") -> None:
        self.values = _vector("values", values, dims=np.ndim(values) if np.ndim(values) in (1, 2) else 2)
        if self.values.ndim == 1:
            self.values = self.values.reshape(1, -1)
        self.probabilities = _probabilities("probabilities", probabilities)

    def _xml(self):
        sets = "".join("<Set>%s</Set>" % " ".join(repr(float(v)) for v in row)
                       for row in self.values)
        return "<RandomVar>%s<Probabilities>%s</Probabilities></RandomVar>" % (
            sets, " ".join(repr(float(p)) for p in self.probabilities))


def _space(name, space):
    if isinstance(space, Space):
        return space
    if isinstance(space, (tuple, list)) and len(space) == 3:
        return Space(*space)
    raise TypeError("%s must be a kelda.Space or a tuple (min, max, n), not %s" % (
        name, type(space).__name__))


def _grids(name, grids):
    """One grid (a list of spaces) or one per timestep (a list of such lists)."""
    if isinstance(grids, (Space, tuple)) and not (isinstance(grids, tuple) and grids and
                                                 isinstance(grids[0], (list, tuple, Space))):
        grids = [grids]
    if not isinstance(grids, (list, tuple)) or not grids:
        raise TypeError("%s must be a non-empty list of spaces, or one list per timestep" % name)
    per_timestep = isinstance(grids[0], list)
    grids = grids if per_timestep else [grids]
    return [[_space("%s[%d]" % (name, k), s) for k, s in enumerate(grid)] for grid in grids]


def _document(states, decisions, num_timesteps, objective, direction, tie, num_iterations,
              error_target, discount, salvage_value, risk_low_state, risk_high_state,
              risk_inf_value, random_vars, num_traces, num_trace_timesteps, initial_state,
              snap, random_seed, random_series, num_threads, verbose, interpolation="nearest",
              reoptimize=False, storage="rows", constraint_tolerance=0.0, strict=False):
    parts = ["<keldadef accumulation=%s direction=%s tie=%s>" % (
        quoteattr(_kind("objective", objective, _ACCUMULATIONS)),
        quoteattr(_kind("direction", direction, _DIRECTIONS)),
        quoteattr(_kind("tie", tie, _TIES)))]
    parts.append("<NumTimesteps>%s</NumTimesteps>" % _count("num_timesteps", num_timesteps))
    for tag, name, grids in (("States", "states", states), ("Decisions", "decisions", decisions)):
        for grid in _grids(name, grids):
            parts.append("<%s>%s</%s>" % (tag, "".join(
                s._xml("%s[%d]" % (name, k)) for k, s in enumerate(grid)), tag))
    parts.append("<NumIterations>%s</NumIterations>" % _count("num_iterations", num_iterations))
    # A NaN or infinite setting would not survive the document's text: refused here by name.
    target = _real("error_target", error_target)
    if target == "nan":
        raise ValueError("error_target must be a number, not nan")
    parts.append("<ErrorTarget>%s</ErrorTarget>" % target)
    for tag, name, value in (("Discount", "discount", discount),
                             ("SalvageValue", "salvage_value", salvage_value),
                             ("RiskLowState", "risk_low_state", risk_low_state),
                             ("RiskHighState", "risk_high_state", risk_high_state),
                             ("RiskInfValue", "risk_inf_value", risk_inf_value)):
        parts.append("<%s>%s</%s>" % (tag, _finite(name, value), tag))
    if random_vars is not None:
        sets = [random_vars] if isinstance(random_vars, RandomVar) else list(random_vars)
        for k, s in enumerate(sets):
            if not isinstance(s, RandomVar):
                raise TypeError("random_vars[%d] must be a kelda.RandomVar, not %s" % (
                    k, type(s).__name__))
        if sets:
            parts.append("<NumRandomVars>%d</NumRandomVars>" % sets[0].values.shape[0])
        parts.extend(s._xml() for s in sets)
    parts.append("<NumTraces>%s</NumTraces>" % _count("num_traces", num_traces))
    if num_trace_timesteps is not None:
        parts.append("<NumTraceTimesteps>%s</NumTraceTimesteps>" % _count(
            "num_trace_timesteps", num_trace_timesteps))
    if initial_state is not None:
        parts.append("<InitialState>%s</InitialState>" % " ".join(
            repr(float(v)) for v in _vector("initial_state", initial_state)))
    parts.append("<Snap>%d</Snap>" % bool(snap))
    parts.append("<Reoptimize>%d</Reoptimize>" % bool(reoptimize))
    parts.append("<Interpolation>%s</Interpolation>" % _kind(
        "interpolation", interpolation, _INTERPOLATIONS))
    storage = _kind("storage", storage, _STORAGES)
    if storage != "Rows":
        parts.append("<Storage>%s</Storage>" % storage)
    if constraint_tolerance != 0.0:
        parts.append("<ConstraintTolerance>%s</ConstraintTolerance>" % _finite(
            "constraint_tolerance", constraint_tolerance))
    if random_seed is not None:
        parts.append("<RandomSeed>%s</RandomSeed>" % _count("random_seed", random_seed))
    series_list = _series_list(random_series)
    if series_list and len(series_list) not in (1, num_traces):
        raise ValueError("random_series must hold 1 or num_traces (%s) arrays, not %d" % (
            num_traces, len(series_list)))
    steps = num_timesteps if num_trace_timesteps is None else num_trace_timesteps
    width = sets[0].values.shape[0] if random_vars is not None and sets else None
    for k, series in enumerate(series_list):
        table = _vector("random_series[%d]" % k, series, dims=2)
        if table.shape[0] != steps or (width is not None and table.shape[1] != width):
            raise ValueError("random_series[%d] must have shape (%d, %s) (trace timesteps, random "
                             "variables), not %s" % (k, steps, "n" if width is None else width,
                                                     table.shape))
        parts.append("<RandomTimeseries>%s</RandomTimeseries>" % "".join(
            "<Set>%s</Set>" % " ".join(repr(float(v)) for v in column) for column in table.T))
    parts.append("<NumThreads>%s</NumThreads>" % _count("num_threads", num_threads))
    parts.append("<Verbose>%d</Verbose>" % bool(verbose))
    if strict:
        parts.append("<Strict>1</Strict>")
    parts.append("</keldadef>")
    return "\n".join(parts)


def _series_list(series):
    """The fixed random series as a list of tables: one table (an array of two dimensions, or a
    list of rows) stands for every trace."""
    if series is None:
        return []
    if isinstance(series, np.ndarray):
        return list(series) if series.ndim == 3 else [series]
    series = list(series)
    if series and np.ndim(series[0]) == 1:
        return [series]
    return series


class Model(_kelda.Model):
    """A finite-horizon stochastic dynamic program and its solution.

    Model(states, decisions, num_timesteps, **settings) builds a model from keywords that say
    what a model document says:

      states, decisions   one grid for all timesteps, a list of Space (or (min, max, n) tuples),
                          or one grid per timestep, a list of such lists
      num_timesteps       T, the number of timesteps of the horizon
      objective           "additive" (default), "multiplicative", "maxstage" or "minstage"
      direction           "maximize" (default) or "minimize" ("maximum", "minimum" too)
      tie                 "first" (default), "last", "highdecision", "lowdecision",
                          "highstate" or "lowstate"
      num_iterations      most sweeps (default 1); error_target stops earlier (default 0.0)
      discount            factor on the next state's value (default 1.0)
      salvage_value       value at the end of the horizon (default 0.0)
      risk_low_state, risk_high_state, risk_inf_value   tolerated risks (default 0.0)
      random_vars         a RandomVar for every timestep, or a list of one per timestep
      num_traces, num_trace_timesteps, initial_state, snap   the traces (default none)
      reoptimize          each trace step looks ahead from its own state (default False)
      interpolation       "nearest" (default): the value of the next state's nearest grid point;
                          "multilinear": interpolated between the grid points around it
      random_seed         seed of the traces' random series (0: the clock), or
      random_series       fixed series: one array (trace timesteps, random variables), or one
                          per trace
      storage             "rows" (default): every row of the solution kept whole; "compact": a
                          few bytes a row (value, decision, risks, feasibility), the next states
                          not kept (next_states refuses); the model's storage property
      constraint_tolerance  constraint sides this many grid steps apart count as equal (default
                          0.0: exact comparisons)
      num_threads         threads of a solve (default 1; 0: all cores)
      verbose             print the library's reports (default False)
      strict              a solve stops at the first stage value, next state or probability
                          that is not finite, with RuntimeError naming the timestep, state and
                          decision (default False: it goes on, and diagnostics counts them)

    Model.from_file(path) and Model.from_string(text) read a model document; with strict=True
    (or a Strict element of 1 in the document) every warning of the reader is a RuntimeError
    naming its line and column, and the model solves strictly. Every model is
    checked as the library checks a document: a refused one raises RuntimeError with the
    library's message (ValueError for malformed XML, with its position).
    """

    def __init__(self, states, decisions, num_timesteps, *, objective="additive",
                 direction="maximize", tie="first", num_iterations=1, error_target=0.0,
                 discount=1.0, salvage_value=0.0, risk_low_state=0.0, risk_high_state=0.0,
                 risk_inf_value=0.0, random_vars=None, num_traces=0, num_trace_timesteps=None,
                 initial_state=None, snap=False, random_seed=None, random_series=None,
                 num_threads=1, verbose=False, interpolation="nearest", reoptimize=False,
                 storage="rows", constraint_tolerance=0.0, strict=False):
        text = _document(states, decisions, num_timesteps, objective, direction, tie,
                         num_iterations, error_target, discount, salvage_value, risk_low_state,
                         risk_high_state, risk_inf_value, random_vars, num_traces,
                         num_trace_timesteps, initial_state, snap, random_seed, random_series,
                         num_threads, verbose, interpolation, reoptimize, storage,
                         constraint_tolerance, strict)
        try:
            _kelda.Model.__init__(self, text, False)
        except RuntimeError as error:
            # The library names the element at fault and its line in a second line; the document
            # is made here, so only the first line, the message itself, means something.
            raise RuntimeError(str(error).split("\n", 1)[0]) from None

    @classmethod
    def from_string(cls, text: str, *, strict: bool = False) -> "Model":
        """Reads a model document from the str text; strict=True refuses it at the first warning
        of the reader (RuntimeError "The model document is refused in strict mode: line <l>,
        column <c>: <finding>") and solves strictly."""
        if not isinstance(text, str):
            raise TypeError("text must be a str, not %s" % type(text).__name__)
        model = cls.__new__(cls)
        _kelda.Model.__init__(model, text, False, bool(strict))
        return model

    @classmethod
    def from_file(cls, path: "PathLike", *, strict: bool = False) -> "Model":
        """Reads the model document at path (str or os.PathLike), strictly as from_string reads
        with strict=True. A missing file raises RuntimeError "The xml file <path> does not
        exist.", an unreadable one OSError."""
        model = cls.__new__(cls)
        _kelda.Model.__init__(model, _path("path", path), True, bool(strict))
        return model

    @property
    def diagnostics(self) -> Dict[str, List[Any]]:
        """The figures of the last solve, a dict of lists with one entry per timestep (summed
        over the sweeps): "nonfinite_stages" and "nonfinite_next_states" (evaluations whose
        stage value or next state was NaN or infinite), "mass_below", "mass_above" and
        "mass_snapped_outside" (probability of the next states below or above the grid, or
        snapped onto it from outside its bounds), "states_without_decision" and "states_nan".
        Empty lists before the first solve. After a solve that met a number that is not finite,
        one warning line is written to standard error unless quiet is set."""
        return self._diagnostics

    @staticmethod
    def _process(process):
        if not isinstance(process, _kelda.Process):
            raise TypeError("process must be a kelda.Process, not %s" % type(process).__name__)
        return process

    def solve(self, process: _kelda.Process, *, progress: "ProgressArg" = None,
              save_iterations: bool = False, solution_file: Optional["PathLike"] = None,
              errors_file: Optional["PathLike"] = None) -> None:
        """Solves the model by backward induction with process into the solution table.

        progress: True shows a bar on standard error; a callable is given a Progress after
        each timestep of every sweep and stops the solve with kelda.Stopped by returning False.
        Ctrl-C stops the solve with KeyboardInterrupt. With save_iterations the solution and the
        error history are written to the files before every repeated sweep.
        """
        self._solve(self._process(process), _progress.callback(progress), bool(save_iterations),
                    _path("solution_file", solution_file), _path("errors_file", errors_file))

    def trace(self, process: _kelda.Process, *, progress: "ProgressArg" = None) -> None:
        """Runs the model's traces of the stored policy; see traces for the results."""
        self._trace(self._process(process), _progress.callback(progress))

    def execute(self, process: _kelda.Process, solution_file: Optional["PathLike"] = None,
                errors_file: Optional["PathLike"] = None,
                traces_file: Optional["PathLike"] = None, *, reuse_solution: bool = False,
                save_results: bool = True, save_iterations: bool = False,
                warm_start: bool = False, progress: "ProgressArg" = None) -> None:
        """Solves (or reuses a stored solution), traces and writes the three files, as the
        library's execute does."""
        if progress is None and self.verbose:
            progress = True
        self._execute(self._process(process), _progress.callback(progress), bool(reuse_solution),
                      bool(save_results), bool(save_iterations), bool(warm_start),
                      _path("solution_file", solution_file), _path("errors_file", errors_file),
                      _path("traces_file", traces_file))

    def save_solution(self, path: "PathLike", max_prints: int = 0,
                      format: Optional[str] = None) -> None:
        """Writes the solution table to path, replacing the file only once it is complete.

        format "text" writes tab-separated text (max_prints rows at most; 0: all), "binary" the
        exact binary form, which gives back every field bit for bit (it always holds every row);
        None (the default) chooses binary for a name ending in ".kbin", else text. Raises OSError
        when the file cannot be written and ValueError for a table that cannot be saved."""
        where = _path("path", path)
        self._save_solution(where, int(max_prints), _binary(where, format))

    def load_solution(self, path: "PathLike", format: Optional[str] = None) -> bool:
        """Reads a stored solution from path, in the format chosen as save_solution chooses it.

        Returns True when every row loaded and fits the grids. Raises OSError when the file
        cannot be read and ValueError with the library's message when it does not load whole
        (a text: where it ended or which row does not fit, the rows before it kept; a binary
        file: why it is refused, the table then unchanged)."""
        where = _path("path", path)
        return self._load_solution(where, _binary(where, format))

    def save_traces(self, path: "PathLike", max_prints: int = 0) -> None:
        """Writes the trace report of the last trace."""
        self._save_traces(_path("path", path), int(max_prints))

    # The results: see kelda.Table for what a timestep's array is (a view of the rows or a copy)
    # and how long it stays valid.
    @property
    def values(self) -> _results.Table:
        """Expected value of every state: table[t] float64 (states,), t from 0 to T (row T is the
        end of the horizon); numpy.asarray gives (T + 1, states)."""
        return _results.Table(self, _VALUE, self.num_timesteps + 1, "values")

    @property
    def decisions(self) -> _results.Table:
        """Optimal decision of every state: table[t] float64 (states, decision variables)."""
        return _results.Table(self, _DECISION, self.num_timesteps, "decisions")

    @property
    def decision_indices(self) -> _results.Table:
        """Flat index of the optimal decision in the decision grid: table[t] int64 (states,)
        (int32 with compact storage; numpy.asarray gives int64 (T, states))."""
        return _results.Table(self, _DECISION_INDEX, self.num_timesteps, "decision_indices")

    @property
    def risk_low(self) -> _results.Table:
        """Probability of leaving the state grid below: table[t] float64 (states,)."""
        return _results.Table(self, _RISK_LOW, self.num_timesteps, "risk_low")

    @property
    def risk_high(self) -> _results.Table:
        """Probability of leaving the state grid above: table[t] float64 (states,)."""
        return _results.Table(self, _RISK_HIGH, self.num_timesteps, "risk_high")

    @property
    def risk_inf(self) -> _results.Table:
        """Probability of a worst stage value: table[t] float64 (states,)."""
        return _results.Table(self, _RISK_INF, self.num_timesteps, "risk_inf")

    @property
    def feasible(self) -> _results.Table:
        """Whether every risk of the optimal decision is within its threshold: table[t] bool
        (states,)."""
        return _results.Table(self, _FEASIBLE, self.num_timesteps, "feasible")

    @property
    def next_states(self) -> _results.Table:
        """Expected next state of the optimal decision: table[t] float64 (states, state
        variables). A compact table keeps none: ValueError."""
        self._view_shape(_NEXT, 0)
        return _results.Table(self, _NEXT, self.num_timesteps, "next_states")

    @property
    def traces(self) -> _results.Traces:
        """The last trace as a dict of float64 arrays, one per column of the trace report (Trace,
        Time, state_i, dec_i, Value, the risks, gen_value and rnd_k with random variables, the
        extras), one entry per step, trace after trace; without the closing rows, whose totals
        are in traces.totals ("Value" and the accumulated extras, one entry per trace). A copy
        of the traces on each read."""
        return _results.Traces(self._traces(), self._trace_totals(), self.num_traces)

    def solution_dataframe(self) -> Any:
        """The solution table as a pandas DataFrame (see kelda._results.solution_dataframe)."""
        return _results.solution_dataframe(self)

    def state_grid(self, t: int = 0) -> List[np.ndarray]:
        """The values of each state variable of timestep t, a list of arrays."""
        return self._grid_values(True, self._timestep(t))

    def decision_grid(self, t: int = 0) -> List[np.ndarray]:
        """The values of each decision variable of timestep t, a list of arrays."""
        return self._grid_values(False, self._timestep(t))

    def _timestep(self, t):
        if isinstance(t, bool) or not isinstance(t, numbers.Integral):
            raise TypeError("t must be an int, not %s" % type(t).__name__)
        return int(t)

    def policy(self, t: int, state: "ArrayLike",
               process: Optional[_kelda.Process] = None) -> np.ndarray:
        """The optimal decision at timestep t (0 ... T - 1) for state: an array of one value per
        decision variable, or for an array of states (states, state variables) an array (states,
        decision variables).

        With interpolation "nearest" and no process, the stored decision of the grid state
        nearest to state (snapped as traces snap it). With interpolation "multilinear", or
        with a process, the decision that one step of look-ahead finds at the exact state, as
        the library's policy look-up finds it: every decision evaluated with the process (the
        one given, else the one of the last solve) and the values of t + 1 read by the model's
        interpolation; the state may then lie between or off the grid points. Where no decision
        is admissible at a grid state, the stored decision is the one the tie rule kept among
        equally inadmissible ones, and value(t, state) is the direction's worst value
        (-sys.float_info.max when maximising, sys.float_info.max when minimising): compare with
        it to tell. A t outside 0 ... T - 1 raises ValueError."""
        t = self._timestep(t)
        states, many = _states("state", state)
        if process is None and self._kinds[2] == _MULTILINEAR:
            process = getattr(self, "_solved_with", None)
            if process is None:
                raise ValueError('policy looks ahead with interpolation="multilinear": solve the '
                                 'model first or give the process, policy(t, state, process)')
        if process is None:
            decisions = self._stored_decisions_at(t, states)
        else:
            decisions = self._policy_at(self._process(process), t, states)
        return decisions if many else decisions[0]

    def value(self, t: int, state: "ArrayLike") -> Union[float, np.ndarray]:
        """The expected value at timestep t (0 ... T) of state, read by the model's interpolation
        as the library's value look-up reads it: the value of the grid state nearest to state
        ("nearest"), or the multilinear interpolation of the grid states around it; a float, or
        for an array of states (states, state variables) an array (states,). A t outside 0 ... T
        or a state off the grid raises ValueError."""
        values = self._values_at(self._timestep(t), _states("state", state)[0])
        return values if np.ndim(state) == 2 else float(values[0])

    def __repr__(self) -> str:
        direction, tie, interpolation, reoptimize = self._kinds
        grid = self.state_grid(0)
        decisions = self.decision_grid(0)
        sizes = "states=%s, decisions=%s" % (
            "x".join(str(len(g)) for g in grid), "x".join(str(len(g)) for g in decisions))
        if self._state_grid_count > 1:
            sizes += " (timestep 0 of per-timestep grids)"
        return ("kelda.Model(num_timesteps=%d, %s, random_vars=%d, objective=%r, direction=%r, "
                "tie=%r, interpolation=%r, storage=%r, discount=%r, num_iterations=%d, "
                "num_traces=%d, num_threads=%d)" % (
                    self.num_timesteps, sizes, self.num_random_vars,
                    _NAMES["objective"][self.accumulation], _NAMES["direction"][direction],
                    _NAMES["tie"][tie], _NAMES["interpolation"][interpolation], self.storage,
                    self.discount, self.num_iterations, self.num_traces, self.num_threads))


# The names of the settings by the library's numbers, as the keywords give them.
_MULTILINEAR = 2
_NAMES = {"objective": {1: "additive", 2: "multiplicative", 3: "maxstage", 4: "minstage"},
          "direction": {1: "minimize", 2: "maximize"},
          "tie": {1: "first", 2: "last", 3: "highdecision", 4: "lowdecision", 5: "highstate",
                  6: "lowstate"},
          "interpolation": {1: "nearest", 2: "multilinear"}}


def _states(name, state):
    """state as an array (states, state variables) and whether it held many states."""
    array = _vector(name, state, dims=2 if np.ndim(state) == 2 else 1)
    return (array, True) if array.ndim == 2 else (array.reshape(1, -1), False)
