"""The results of a solved model: views of the table, the look-ups at any state, the traces with
their totals, the reprs, the DataFrames and the types."""

import gc
import importlib.util
import os
import re
import shutil
import subprocess
import sys

import numpy as np
import pytest

import kelda
import _kelda_testing as cxx


class Stay(kelda.Process):
    """The stock stays; the stage value is stock + decision + bonus."""

    def __init__(self, bonus=0.0, extras=None):
        kelda.Process.__init__(self)
        self.bonus, self.extras = bonus, extras

    def transition(self, next_state, state_bounds, decision_bounds):
        next_state[0] = self.current.state[0]
        return True

    def stage_value(self):
        c = self.current
        return c.state[0] + c.decision[0] + self.bonus

    def extra_headers(self):
        return [] if self.extras is None else ["stock", "sold"]

    def extra(self):
        c = self.current
        values = [*c.state[:1], *c.decision[:1], 0.0, 0.0][:2]
        return [] if self.extras is None else values[:self.extras]

    def extra_accumulate(self):
        return [] if self.extras is None else [False, True]


def stay_model(**changes):
    """Stocks 0 ... 4, sales 0 or 1 but never above the stock, two timesteps. Selling is best
    wherever allowed: values at t = 1 are 0, 2, 3, 4, 5 (stock + 1 from stock 1), at t = 0
    twice that, 0, 4, 6, 8, 10; the decision is 0 at stock 0, else 1."""
    settings = dict(states=[kelda.Space(0, 4, 5)], decisions=[kelda.Space(0, 1, 2, le="s0")],
                    num_timesteps=2, num_traces=1, initial_state=[2])
    settings.update(changes)
    m = kelda.Model(**settings)
    m.solve(Stay())
    return m


@pytest.mark.parametrize("interpolation, values, decisions", [
    # Nearest: 0.25 and 1.25 read the rows of 0 and 1; 0.6 takes the stored sale of stock 1.
    ("nearest", [0.0, 4.0], [[1.0], [1.0]]),
    # Multilinear: a quarter of the way from 0 to 4 and from 4 to 6; a look-ahead at stock 0.6
    # may not sell 1.
    ("multilinear", [1.0, 4.5], [[0.0], [1.0]]),
])
def test_value_and_policy_follow_the_interpolation_as_the_library_does(interpolation, values,
                                                                       decisions):
    m = stay_model(interpolation=interpolation)
    states = [[0.25], [1.25]]
    assert m.value(0, states).tolist() == values
    assert [m.value(0, s) for s in states] == [cxx.value(m, 0, s) for s in states] == values
    assert m.policy(0, [[0.6], [2.0]]).tolist() == decisions
    assert m.policy(0, [0.6]).tolist() == decisions[0]
    # With a process the look-ahead of the library, whatever the interpolation.
    points = [[0.6], [1.3], [3.9]]
    assert m.policy(0, points, Stay()).tolist() == [cxx.policy(m, Stay(), 0, p) for p in points]
    assert m.value(1, [0.25]) == cxx.value(m, 1, [0.25]) == {"nearest": 0.0,
                                                             "multilinear": 0.5}[interpolation]


def test_policy_with_multilinear_interpolation_needs_a_process():
    m = kelda.Model([(0, 4, 5)], [(0, 1, 2)], 2, interpolation="multilinear")
    with pytest.raises(ValueError) as error:
        m.policy(0, [1.0])
    assert str(error.value) == ('policy looks ahead with interpolation="multilinear": solve the '
                                'model first or give the process, policy(t, state, process)')


# Per storage, the fields whose timestep arrays are views of the rows (the others are copies).
VIEWS = {"rows": {"values", "decision_indices", "risk_low", "risk_high", "risk_inf", "feasible"},
         "compact": {"values", "decision_indices"}}
FIELDS = ("values", "decisions", "decision_indices", "risk_low", "risk_high", "risk_inf",
          "feasible", "next_states")


@pytest.mark.parametrize("storage", ["rows", "compact"])
def test_each_timestep_is_a_read_only_view_or_copy_equal_to_the_whole_table(storage):
    m = stay_model(storage=storage)
    for name in FIELDS if storage == "rows" else FIELDS[:-1]:
        table = getattr(m, name)
        whole = np.asarray(table)
        assert whole.dtype == table.dtype and whole.shape == table.shape, name
        for t in range(len(table)):
            a = table[t]
            assert not a.flags.writeable
            assert np.array_equal(a, whole[t]), (name, t)
            assert np.shares_memory(a, table[t]) == (name in VIEWS[storage]), (name, t)
    assert m.values[0].tolist() == [0.0, 4.0, 6.0, 8.0, 10.0]
    assert m.decisions[0, :, 0].tolist() == [0.0, 1.0, 1.0, 1.0, 1.0]
    assert m.values[-2, 1] == 2.0
    assert (m.values * 2)[0].tolist() == [0.0, 8.0, 12.0, 16.0, 20.0]
    assert (m.values == np.asarray(m.values)).all() and np.max(m.values) == 10.0
    assert m.decision_indices[0].dtype == (np.int64 if storage == "rows" else np.int32)
    with pytest.raises(ValueError) as error:
        m.values[0][0] = 1.0
    assert str(error.value) == "assignment destination is read-only"


def test_the_risk_columns_of_a_compact_table_are_views():
    m = kelda.Model([(0, 4, 5)], [(0, 1, 2)], 2, storage="compact",
                    random_vars=kelda.RandomVar([0, 1], [0.5, 0.5]))
    m.solve(Stay())
    for name in ("risk_low", "risk_high", "risk_inf"):
        assert np.shares_memory(getattr(m, name)[0], getattr(m, name)[0]), name


def test_views_show_the_table_as_it_is_now_and_keep_their_model_alive(tmp_path):
    m = stay_model()
    first, indices = m.values[0], m.decision_indices[0]
    m.solve(Stay(bonus=1.0))
    # One more per stage: 2, 6, 8, 10, 12 at t = 0.
    assert first.tolist() == [2.0, 6.0, 8.0, 10.0, 12.0]
    # A stored solution that does not load whole makes execute lay out a fresh table: the rows
    # stay where the views read them.
    (tmp_path / "stored.tsv").write_text("not a solution\n")
    m.execute(Stay(), str(tmp_path / "stored.tsv"), str(tmp_path / "errors.tsv"),
              str(tmp_path / "traces.tsv"), reuse_solution=True)
    assert np.shares_memory(first, m.values[0])
    assert first.tolist() == [0.0, 4.0, 6.0, 8.0, 10.0]
    assert indices.tolist() == [0, 1, 1, 1, 1]
    del m
    gc.collect()
    assert first.tolist() == [0.0, 4.0, 6.0, 8.0, 10.0]


@pytest.mark.parametrize("read, message", [
    (lambda m: m.values[3], "t must lie in [0, 2], not 3."),
    (lambda m: m.decisions[2], "t must lie in [0, 1], not 2."),
    (lambda m: m.feasible[-3], "t must lie in [0, 1], not -1."),
    (lambda m: m.risk_low[0, 7], "index 7 is out of bounds for axis 0 with size 5"),
], ids=["values", "decisions", "negative", "state"])
def test_a_timestep_outside_the_table_is_refused(read, message):
    with pytest.raises((ValueError, IndexError)) as error:
        read(stay_model())
    assert str(error.value) == message


def test_traces_hold_the_totals_of_the_trace_report(tmp_path):
    m = stay_model(num_traces=2)
    process = Stay(extras=2)
    m.trace(process)
    # From stock 2 every step sells 1: 3 a step, 6 in all, 2 sold.
    assert {k: v.tolist() for k, v in m.traces.totals.items()} == {"Value": [6.0, 6.0],
                                                                   "sold": [2.0, 2.0]}
    m.save_traces(tmp_path / "traces.tsv")
    closing = (tmp_path / "traces.tsv").read_text().splitlines()[3].split("\t")
    assert [float(closing[4]), float(closing[-1])] == [6.0, 2.0]
    assert repr(m.traces) == (
        "<kelda traces: 2 traces, 4 steps, columns Trace, Time, state_0, dec_0, Value, "
        "RiskLowState, RiskHighState, RiskInfValue, stock, sold, totals Value, sold>")


def test_an_extra_of_the_wrong_length_is_refused_in_the_words_of_a_process():
    m = stay_model()
    with pytest.raises(RuntimeError) as error:
        m.trace(Stay(extras=1))
    assert str(error.value) == ("Process.extra must return one value per name that "
                                "Process.extra_headers returns.")


def test_reprs_show_sizes_and_settings():
    m = stay_model(interpolation="multilinear", storage="compact",
                   states=[kelda.Space(0, 4, 5), kelda.Space(0, 1, 2)], initial_state=[2, 0])
    assert repr(m) == (
        "kelda.Model(num_timesteps=2, states=5x2, decisions=2, random_vars=0, "
        "objective='additive', direction='maximize', tie='first', interpolation='multilinear', "
        "storage='compact', discount=1.0, num_iterations=1, num_traces=1, num_threads=1)")
    assert repr(m.values) == "<kelda results values: 3x10 float64>"
    assert repr(m.decision_indices) == "<kelda results decision_indices: 2x10 int64>"


def test_the_version_is_the_projects():
    source = os.environ.get("KELDA_SOURCE_DIR", os.path.join(os.path.dirname(__file__), "..", ".."))
    with open(os.path.join(source, "pyproject.toml")) as f:
        declared = re.search(r'^version = "([^"]+)"', f.read(), re.M).group(1)
    assert kelda.__version__ == declared


@pytest.mark.skipif(importlib.util.find_spec("pandas") is None, reason="pandas is not installed")
def test_the_solution_and_the_traces_as_dataframes():
    m = stay_model()
    m.trace(Stay())
    frame = m.solution_dataframe()
    assert list(frame.columns) == ["Time", "state_0", "dec_0", "Value", "RiskLowState",
                                   "RiskHighState", "RiskInfValue", "decision_index", "feasible"]
    assert frame["Value"].tolist() == [0.0, 4.0, 6.0, 8.0, 10.0, 0.0, 2.0, 3.0, 4.0, 5.0]
    assert frame["state_0"].tolist() == [0.0, 1.0, 2.0, 3.0, 4.0] * 2
    assert m.traces.to_dataframe()["Value"].tolist() == list(m.traces["Value"])
    assert m.traces.totals_dataframe()["Value"].tolist() == [6.0]


@pytest.mark.skipif(shutil.which("mypy") is None and importlib.util.find_spec("mypy") is None,
                    reason="mypy is not installed (Debian: python3-mypy)")
def test_the_package_and_its_typed_use_pass_mypy(tmp_path):
    package = os.path.dirname(os.path.dirname(kelda.__file__))
    user = tmp_path / "user.py"
    user.write_text(
        "import numpy as np\nimport kelda\n"
        "m = kelda.Model([kelda.Space(0, 4, 5)], [kelda.Space(0, 1, 2)], 2)\n"
        "v: np.ndarray = m.values[0]\n"
        "t: kelda.Table = m.decisions\n"
        "s: str = kelda.__version__\n")
    run = subprocess.run([sys.executable, "-m", "mypy", "--no-incremental", "--ignore-missing-imports",
                          os.path.join(package, "kelda"), str(user)], capture_output=True,
                         text=True,
                         env=dict(os.environ, MYPYPATH=package), cwd=package)
    assert run.returncode == 0, run.stdout + run.stderr


def test_grids_of_different_sizes_give_a_list_and_no_single_array():
    m = kelda.Model(states=[[(0, 4, 5)], [(0, 9, 10)]], decisions=[(0, 1, 2)], num_timesteps=2)
    m.solve(Stay())
    assert [a.shape for a in m.values.to_numpy()] == [(5,), (10,), (5,)]
    assert m.values.shape is None
    assert repr(m.values) == "<kelda results values: 3 timesteps float64>"
    with pytest.raises(ValueError) as error:
        np.asarray(m.values)
    assert str(error.value) == ("values has grids of different sizes per timestep: read it one "
                                "timestep at a time (values[t]) or as a list with to_numpy()")
