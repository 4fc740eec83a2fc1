"""The Python examples against the C++ reservoir, bit for bit, and Ctrl-C during a solve."""

import ctypes
import os
import signal

import numba
import numpy as np
import pytest

import _kelda_testing
import inventory
import kelda
import reservoir


@pytest.fixture(scope="module")
def compiled():
    return reservoir.compiled_reservoir()


@pytest.fixture(scope="module")
def cxx():
    m = kelda.Model.from_file(reservoir.MODEL)
    m.solve(_kelda_testing.Reservoir())
    m.trace(_kelda_testing.Reservoir())
    return m


def assert_same(m, reference):
    for field in ("values", "decisions", "decision_indices", "risk_low", "risk_high",
                  "risk_inf", "feasible", "next_states", "errors"):
        assert np.array_equal(getattr(m, field), getattr(reference, field)), field
    assert list(m.traces) == list(reference.traces)
    for column, values in reference.traces.items():
        assert np.array_equal(m.traces[column], values), column


@pytest.mark.parametrize("threads", [1, 3], ids=["one_thread", "three_threads"])
def test_the_compiled_reservoir_gives_the_cxx_results_bit_for_bit(compiled, cxx, threads):
    m = kelda.Model.from_file(reservoir.MODEL)
    m.num_threads = threads
    m.solve(compiled)
    m.trace(compiled)
    assert_same(m, cxx)


def test_the_python_reservoir_gives_the_cxx_results_bit_for_bit():
    reference = kelda.Model.from_file(reservoir.MODEL)
    reference.num_iterations = 1
    solved = kelda.Model.from_file(reservoir.MODEL)
    solved.num_iterations = 1
    for m, process in ((reference, _kelda_testing.Reservoir()),
                       (solved, reservoir.PythonReservoir())):
        m.solve(process)
        m.trace(process)
    assert_same(solved, reference)


def test_the_reservoir_example_writes_the_files_of_the_cxx_example(tmp_path, cxx):
    reservoir.main([str(tmp_path / "python")])
    m = kelda.Model.from_file(reservoir.MODEL)
    out = tmp_path / "cxx"
    out.mkdir()
    m.execute(_kelda_testing.Reservoir(), out / "solution.tsv", out / "errors.tsv",
              out / "traces.tsv")
    for name in ("solution.tsv", "errors.tsv", "traces.tsv"):
        assert (tmp_path / "python" / name).read_bytes() == (out / name).read_bytes(), name


def test_the_inventory_example_orders_up_to_its_stock(capsys):
    m = inventory.build_model()
    m.solve(kelda.compiled_process(transition=inventory.transition,
                                   stage_value=inventory.stage_value))
    # Never an order that would take the stock above 20.
    stock = m.state_grid(0)[0]
    assert np.all(stock[:, None] + m.decisions[:, :, 0].T <= 20)
    # The last week, worth nothing after it; demand 0 to 4 with probabilities 0.1, 0.2, 0.4, 0.2,
    # 0.1. From stock 5 every demand is met without ordering: 5 E[D] - 0.5 E[5 - D] = 10 - 1.5.
    # From stock 0, ordering 2 earns 5 E[min(2, D)] - 4 - 0.5 E[max(0, 2 - D)] = 8 - 4 - 0.2,
    # more than ordering 1 (2.45) or 3 (2.95).
    assert m.decisions[7, [0, 5], 0].tolist() == [2.0, 0.0]
    assert m.values[7, [0, 5]] == pytest.approx([3.8, 8.5], rel=1e-15)
    inventory.main()
    assert "expected value from stock 5" in capsys.readouterr().out


# libc's raise(), which Numba-compiled code can call: Ctrl-C sent from inside the solve.
_raise_signal = ctypes.CDLL(None)["raise"]
_raise_signal.argtypes = (ctypes.c_int,)
_raise_signal.restype = ctypes.c_int
_SIGINT = int(signal.SIGINT)
_reservoir_stage_value = numba.njit(reservoir.stage_value)


def interrupted_stage_value(state, decision, random, t, next_state):
    """The reservoir's stage value, sending Ctrl-C to the process while timestep 6 is solved."""
    if t == 6:
        _raise_signal(_SIGINT)
    return _reservoir_stage_value(state, decision, random, t, next_state)


def test_ctrl_c_stops_a_long_compiled_solve_and_leaves_the_model_usable(compiled, cxx):
    # Ctrl-C arrives while the first sweep solves timestep 6, so on any machine at any load the
    # solve stops at the report that follows that timestep, long before the last of 100 sweeps:
    # the reports of timesteps 11 to 7 of the first sweep are made, none after.
    process = kelda.compiled_process(transition=reservoir.transition,
                                     stage_value=interrupted_stage_value)
    m = kelda.Model.from_file(reservoir.MODEL)
    m.error_target = -1.0  # 100 sweeps
    reports = []
    with pytest.raises(KeyboardInterrupt):
        m.solve(process, progress=lambda report: reports.append(tuple(report[:4])))
    assert reports == [("solve", t, 0, 100) for t in range(11, 6, -1)]
    fresh = kelda.Model.from_file(reservoir.MODEL)
    fresh.solve(compiled)
    assert np.array_equal(fresh.values, cxx.values)


def test_the_quickstart_runs_cell_after_cell_into_its_folder(tmp_path, monkeypatch, capsys):
    import runpy
    import sys
    monkeypatch.setattr(sys, "argv", ["quickstart.py", str(tmp_path)])
    runpy.run_path(os.path.join(os.path.dirname(reservoir.__file__), "quickstart.py"),
                   run_name="__main__")
    lines = capsys.readouterr().out.splitlines()
    assert lines[1:3] + lines[4:] == [
        "best order in week 0 by stock: [3. 2. 1. 0. 0. 0. 0. 0. 0. 0. 0. 0. 0. 0. 0. 0. 0. 0. "
        "0. 0. 0.]", "expected value from stock 5: 47.49", "read back whole: True",
        "same orders: True"]
    assert sorted(os.listdir(tmp_path)) == ["policy.png", "solution.tsv", "traces.png"]
