"""The results of a solved model: the solution table one timestep at a time as read-only NumPy
views of the model's own rows, the traces with their totals, and their pandas DataFrames."""

import numbers
from typing import Any, Dict, Iterator, List, Optional, Tuple, Union

import numpy as np
from numpy.lib.mixins import NDArrayOperatorsMixin

# The fields of the solution table, as the module numbers them.
VALUE, DECISION, DECISION_INDEX, RISK_LOW, RISK_HIGH, RISK_INF, FEASIBLE, NEXT = range(8)
_DTYPES = {DECISION_INDEX: np.dtype(np.int64), FEASIBLE: np.dtype(np.bool_)}


class Table(NDArrayOperatorsMixin):
    """One field of the solution table: table[t] is the field at timestep t, a read-only NumPy
    array of shape (states,) or (states, variables).

    The values, risks, decision indices and feasibility of a timestep are views of the model's
    rows, not copies: reading table[t] costs the same for any table size, and a view shows what
    the table holds now (a later solve, load_solution or execute writes into it). A view keeps its
    model alive; the library never moves the rows of a model while it lives. Decisions and next
    states (each row keeps them apart), and with compact storage the feasibility and the risks
    of a table without risk columns, are read into a new array of the timestep on each read.

    table[t, i] and table[t, i, k] index the view of t. Any other index, numpy.asarray(table),
    arithmetic and comparisons (table * 2, table == other, NumPy's functions of arrays),
    table.to_numpy() and any other attribute of a NumPy array (table.tolist(), table.max(),
    table.T) copy the whole table into one array (T or T + 1, states[, variables]); with
    grids of different sizes per timestep to_numpy gives a list of one array per timestep. A t
    outside the table raises ValueError "t must lie in [0, <last>], not <t>.".
    """

    __slots__ = ("_model", "_field", "_count", "name")

    def __init__(self, model: Any, field: int, count: int, name: str) -> None:
        self._model, self._field, self._count, self.name = model, field, count, name

    def __len__(self) -> int:
        return self._count

    def _timestep(self, t: Any) -> int:
        if isinstance(t, bool) or not isinstance(t, numbers.Integral):
            raise TypeError("t must be an int, not %s" % type(t).__name__)
        t = int(t)
        return t + self._count if t < 0 else t

    def __getitem__(self, key: Any) -> Any:
        if isinstance(key, tuple) and key and isinstance(key[0], numbers.Integral):
            view = self._model._view(self._field, self._timestep(key[0]))
            return view[key[1:]] if len(key) > 1 else view
        if isinstance(key, numbers.Integral):
            return self._model._view(self._field, self._timestep(key))
        whole: Any = self.to_numpy()
        return whole[key]

    def __iter__(self) -> Iterator[np.ndarray]:
        for t in range(self._count):
            yield self._model._view(self._field, t)

    def to_numpy(self) -> Union[np.ndarray, List[np.ndarray]]:
        """A copy of the whole table: one array, or one per timestep with grids of different
        sizes per timestep."""
        return self._model._table(self._field, self._count)

    def __array__(self, dtype: Any = None, copy: Any = None) -> np.ndarray:
        table = self.to_numpy()
        if isinstance(table, list):
            raise ValueError("%s has grids of different sizes per timestep: read it one timestep "
                             "at a time (%s[t]) or as a list with to_numpy()" % (
                                 self.name, self.name))
        return table if dtype is None else table.astype(dtype)

    def __getattr__(self, name: str) -> Any:
        # The other attributes of an array, of the whole table's copy, so that code written for
        # the array these properties gave before keeps working.
        if name.startswith("_") or not hasattr(np.ndarray, name):
            raise AttributeError("%r object has no attribute %r" % (type(self).__name__, name))
        return getattr(np.asarray(self), name)

    def __array_ufunc__(self, ufunc: Any, method: str, *inputs: Any, **kwargs: Any) -> Any:
        arrays = tuple(np.asarray(x) if isinstance(x, Table) else x for x in inputs)
        return getattr(ufunc, method)(*arrays, **kwargs)

    @property
    def shape(self) -> Optional[Tuple[int, ...]]:
        """The shape of to_numpy(); None with grids of different sizes per timestep."""
        shapes = {tuple(self._model._view_shape(self._field, t)) for t in range(self._count)}
        return (self._count,) + shapes.pop() if len(shapes) == 1 else None

    @property
    def ndim(self) -> int:
        """The number of dimensions of to_numpy(): 2, or 3 for decisions and next states."""
        return 3 if self._field in (DECISION, NEXT) else 2

    @property
    def dtype(self) -> np.dtype:
        """The dtype of to_numpy(): float64, int64 for decision indices, bool for feasibility."""
        return _DTYPES.get(self._field, np.dtype(np.float64))

    def __repr__(self) -> str:
        shape = self.shape
        size = "x".join(map(str, shape)) if shape is not None else "%d timesteps" % self._count
        return "<kelda results %s: %s %s>" % (self.name, size, self.dtype)


class Traces(Dict[str, np.ndarray]):
    """The last trace: one array per column of the trace report, one entry per step, trace after
    trace (without the closing rows); totals holds what the closing rows give per trace: "Value"
    and each extra whose extra_accumulate flag is set, one entry per trace."""

    def __init__(self, columns: Dict[str, np.ndarray], totals: Dict[str, np.ndarray],
                 num_traces: int) -> None:
        super().__init__(columns)
        self.totals = totals
        self.num_traces = num_traces

    def to_dataframe(self) -> Any:
        """The steps as a pandas DataFrame, one column per column of the trace report (pandas
        must be installed)."""
        return _pandas().DataFrame(dict(self))

    def totals_dataframe(self) -> Any:
        """The totals as a pandas DataFrame, one row per trace."""
        return _pandas().DataFrame(dict(self.totals))

    def __repr__(self) -> str:
        steps = len(next(iter(self.values()))) if self else 0
        return "<kelda traces: %d traces, %d steps, columns %s, totals %s>" % (
            self.num_traces, steps, ", ".join(self), ", ".join(self.totals))


def _pandas() -> Any:
    try:
        import pandas
    except ImportError:
        raise ImportError("The DataFrames of kelda need pandas: install it (on Debian: apt-get "
                          "install python3-pandas; elsewhere: python3 -m pip install pandas)"
                          ) from None
    return pandas


def solution_dataframe(model: Any) -> Any:
    """The solution table as a pandas DataFrame, one row per row of the table at timesteps
    0 ... T - 1: Time, state_i, dec_i, Value, RiskLowState, RiskHighState, RiskInfValue,
    decision_index and feasible (the grids of each timestep give the state values)."""
    pandas = _pandas()
    frames = []
    for t in range(model.num_timesteps):
        grid = np.meshgrid(*model.state_grid(t), indexing="ij")
        columns: Dict[str, Any] = {"Time": np.full(grid[0].size, t)}
        for k, values in enumerate(grid):
            columns["state_%d" % k] = values.ravel()
        for k, values in enumerate(np.asarray(model.decisions[t]).T):
            columns["dec_%d" % k] = values
        for name, table in (("Value", model.values), ("RiskLowState", model.risk_low),
                            ("RiskHighState", model.risk_high),
                            ("RiskInfValue", model.risk_inf),
                            ("decision_index", model.decision_indices),
                            ("feasible", model.feasible)):
            columns[name] = np.asarray(table[t])
        frames.append(pandas.DataFrame(columns))
    return pandas.concat(frames, ignore_index=True)
