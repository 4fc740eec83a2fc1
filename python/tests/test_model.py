"""Models built from documents and from keywords, their results and their errors."""

import os
import sys
import pathlib

import numpy as np
import pytest

import kelda

DOCUMENT = """<keldadef accumulation="additive" direction="maximum" tie="first">
<NumTimesteps>3</NumTimesteps>
<States><LinearSpace min="0" max="9" n="10"/></States>
<Decisions><LinearSpace min="0" max="3" n="4" le="s0"/></Decisions>
<Discount>0.9</Discount><SalvageValue>1.5</SalvageValue>
<NumRandomVars>1</NumRandomVars>
<RandomVar><Set>0 1</Set><Probabilities>0.25 0.75</Probabilities></RandomVar>
<RiskLowState>0.3</RiskLowState>
<NumTraces>2</NumTraces><NumTraceTimesteps>4</NumTraceTimesteps>
<InitialState>5</InitialState><RandomSeed>7</RandomSeed>
</keldadef>"""


def keyword_model(**changes):
    settings = dict(states=[kelda.Space(0, 9, 10)], decisions=[kelda.Space(0, 3, 4, le="s0")],
                    num_timesteps=3, direction="maximize", discount=0.9, salvage_value=1.5,
                    random_vars=kelda.RandomVar([0, 1], [0.25, 0.75]), risk_low_state=0.3,
                    num_traces=2, num_trace_timesteps=4, initial_state=[5], random_seed=7)
    settings.update(changes)
    return kelda.Model(**settings)


class Sales(kelda.Process):
    """next = state - decision + random; value = decision * (1 + state / 10)."""

    def __init__(self, fail_at=None):
        kelda.Process.__init__(self)
        self.fail_at = fail_at

    def transition(self, next_state, state_bounds, decision_bounds):
        c = self.current
        if self.fail_at is not None and c.timestep == self.fail_at:
            raise ZeroDivisionError("failed at timestep %d" % c.timestep)
        next_state[0] = c.state[0] - c.decision[0] + c.random[0]
        return True

    def stage_value(self):
        c = self.current
        return c.decision[0] * (1 + c.state[0] / 10)


def sales_transition(state, decision, random, t, next_state):
    next_state[0] = state[0] - decision[0] + random[0]
    return True


def sales_value(state, decision, random, t, next_state):
    return decision[0] * (1 + state[0] / 10)


@pytest.fixture(scope="module")
def compiled_sales():
    return kelda.compiled_process(transition=sales_transition, stage_value=sales_value)


def solved(model, process):
    model.solve(process)
    model.trace(process)
    return model


def test_a_document_and_keywords_give_the_same_model_and_results(tmp_path):
    path = tmp_path / "model.xml"
    path.write_text(DOCUMENT)
    models = {"string": kelda.Model.from_string(DOCUMENT), "file": kelda.Model.from_file(path),
              "file_str": kelda.Model.from_file(str(path)), "keywords": keyword_model()}
    results = {name: solved(m, Sales()) for name, m in models.items()}
    reference = results["string"]
    assert reference.values.shape == (4, 10)
    assert reference.decisions.shape == (3, 10, 1)
    assert reference.next_states.shape == (3, 10, 1)
    assert reference.decision_indices.dtype == np.int64
    assert reference.feasible.dtype == np.bool_
    for name, m in results.items():
        for field in ("values", "decisions", "decision_indices", "risk_low", "risk_high",
                      "risk_inf", "feasible", "next_states"):
            assert np.array_equal(getattr(m, field), getattr(reference, field)), (name, field)
        for column, values in reference.traces.items():
            assert np.array_equal(m.traces[column], values), (name, column)


def test_results_match_the_solution_table_and_the_trace_report(tmp_path):
    m = solved(keyword_model(), Sales())
    m.save_solution(tmp_path / "solution.tsv")
    rows = [line.split() for line in (tmp_path / "solution.tsv").read_text().splitlines()[1:]]
    # Rows of timestep 0: Time, state, decision, value and the three risks.
    for s in range(10):
        row = rows[s]
        assert float(row[1]) == m.state_grid(0)[0][s]
        assert float(row[2]) == m.decisions[0, s, 0]
        assert float(row[3]) == pytest.approx(m.values[0, s], rel=1e-8)
        assert float(row[4]) == pytest.approx(m.risk_low[0, s], rel=1e-8)
    # Storage 0 can sell nothing (le="s0"); storage 9 sells 3, the value of 3 * 1.9 now.
    assert m.decisions[0, 0, 0] == 0.0
    assert m.policy(0, 9.2)[0] == m.decisions[0, 9, 0]
    assert m.value(0, 8.6) == m.values[0, 9]
    assert m.value(3, 0) == 1.5
    m.save_traces(tmp_path / "traces.tsv")
    header = (tmp_path / "traces.tsv").read_text().splitlines()[0].split()
    assert list(m.traces) == header
    assert list(m.traces) == ["Trace", "Time", "state_0", "dec_0", "Value", "RiskLowState",
                              "RiskHighState", "RiskInfValue", "gen_value", "rnd_0"]
    assert m.traces["Trace"].tolist() == [0, 0, 0, 0, 1, 1, 1, 1]
    assert m.traces["Time"].tolist() == [0, 1, 2, 3, 0, 1, 2, 3]
    assert m.traces["state_0"][0] == 5.0


def test_a_binary_solution_round_trips_exactly_and_a_failed_load_raises(tmp_path):
    m = solved(keyword_model(), Sales())
    m.save_solution(tmp_path / "solution.kbin")
    m.save_solution(tmp_path / "forced.tsv", format="binary")
    binary = (tmp_path / "solution.kbin").read_bytes()
    assert binary[:8] == b"KELDASOL"
    assert (tmp_path / "forced.tsv").read_bytes() == binary
    other = keyword_model()
    assert other.load_solution(tmp_path / "solution.kbin") is True
    for field in ("values", "decisions", "decision_indices", "risk_low", "risk_high", "risk_inf",
                  "feasible", "next_states"):
        assert getattr(other, field).tobytes() == getattr(m, field).tobytes(), field
    other.save_solution(tmp_path / "again.kbin")
    assert (tmp_path / "again.kbin").read_bytes() == binary

    damaged = bytearray(binary)
    damaged[len(damaged) // 2] ^= 1
    (tmp_path / "damaged.kbin").write_bytes(bytes(damaged))
    with pytest.raises(ValueError, match=r"^The binary solution is damaged: the checksum of its "
                                         r"rows does not match its contents\.$"):
        other.load_solution(tmp_path / "damaged.kbin")
    m.save_solution(tmp_path / "solution.tsv")
    lines = (tmp_path / "solution.tsv").read_text().splitlines(keepends=True)
    (tmp_path / "cut.tsv").write_text("".join(lines[:4]))
    with pytest.raises(ValueError, match=r"^The solution text ended after 3 of 40 rows; the "
                                         r"other rows keep their previous values\.$"):
        other.load_solution(tmp_path / "cut.tsv")
    with pytest.raises(ValueError, match=r"^The data is not a kelda binary solution\.$"):
        other.load_solution(tmp_path / "solution.tsv", format="binary")
    with pytest.raises(OSError, match=r"^\[Errno 2\] Cannot read .*missing\.kbin: No such file"):
        other.load_solution(tmp_path / "missing.kbin")
    with pytest.raises(OSError, match=r"^Cannot write .*solution\.kbin: No such file"):
        m.save_solution(tmp_path / "no-folder" / "solution.kbin")
    with pytest.raises(ValueError, match=r"^format must be one of binary, text, not 'xml'$"):
        m.save_solution(tmp_path / "solution.xml", format="xml")


def test_named_spaces_head_the_saved_columns_and_constraints_may_use_the_names(tmp_path):
    named = keyword_model(states=[kelda.Space(0, 9, 10, name="stock", unit="units")],
                          decisions=[kelda.Space(0, 3, 4, name="sales", le="stock")])
    reference = solved(keyword_model(), Sales())
    m = solved(named, Sales())
    assert np.array_equal(m.decisions, reference.decisions)
    assert np.array_equal(m.values, reference.values)
    m.save_solution(tmp_path / "named.tsv")
    reference.save_solution(tmp_path / "numbered.tsv")
    named_lines = (tmp_path / "named.tsv").read_text().splitlines()
    numbered_lines = (tmp_path / "numbered.tsv").read_text().splitlines()
    assert named_lines[0].split("\t")[1:3] == ["stock [units]", "     sales"]
    assert named_lines[1:] == numbered_lines[1:]
    with pytest.raises(TypeError, match="Space name must be a str, not int"):
        kelda.Space(0, 1, 2, name=1)


def test_a_solution_saved_and_loaded_gives_the_same_policy(tmp_path):
    m = solved(keyword_model(), Sales())
    m.save_solution(pathlib.Path(tmp_path) / "solution.tsv")
    other = keyword_model()
    assert other.load_solution(os.fspath(tmp_path / "solution.tsv")) is True
    assert np.array_equal(other.decisions, m.decisions)
    m.save_traces(tmp_path / "expected-traces.tsv")
    other.execute(Sales(), tmp_path / "solution.tsv", tmp_path / "e.tsv", tmp_path / "t.tsv",
                  reuse_solution=True)
    # The loaded table is used, not solved again: the trace report is the solved model's.
    assert (tmp_path / "t.tsv").read_text() == (tmp_path / "expected-traces.tsv").read_text()
    assert np.array_equal(other.traces["Value"], m.traces["Value"])


def test_per_timestep_grids_give_one_array_per_timestep():
    m = kelda.Model(states=[[(0, 4, 5)], [(0, 9, 10)]], decisions=[(0, 1, 2)], num_timesteps=2)
    m.solve(kelda.compiled_process(transition=lambda s, d, r, t, n: True,
                                   stage_value=lambda s, d, r, t, n: d[0]))
    assert [v.shape for v in m.values] == [(5,), (10,), (5,)]
    assert [d.shape for d in m.decisions] == [(5, 1), (10, 1)]


def lengths_transition(state, decision, random, t, next_state):
    next_state[:] = 0.0
    return True


def lengths_value(state, decision, random, t, next_state):
    return 100.0 * len(state) + 10.0 * len(next_state) + len(decision)


def test_the_compiled_functions_see_the_lengths_of_every_timestep():
    # Timestep 0: one state and one decision variable, the next state on the grid of timestep 1
    # (two variables): stage value 121. Timestep 1: two and two, the next state on the grid of
    # timestep 0 again (one variable): 212. Every next state is 0, so values are 121 + 212 and 212.
    m = kelda.Model(states=[[(0, 1, 2)], [(0, 1, 2), (0, 1, 2)]],
                    decisions=[[(0, 1, 2)], [(0, 1, 2), (0, 1, 2)]], num_timesteps=2)
    m.solve(kelda.compiled_process(transition=lengths_transition, stage_value=lengths_value))
    assert m.values[0].tolist() == [333.0, 333.0]
    assert m.values[1].tolist() == [212.0] * 4


def test_the_python_and_the_compiled_process_agree_bit_for_bit(compiled_sales):
    python = solved(keyword_model(num_iterations=3), Sales())
    for threads in (1, 3):
        compiled = solved(keyword_model(num_iterations=3, num_threads=threads), compiled_sales)
        assert np.array_equal(compiled.values, python.values)
        assert np.array_equal(compiled.errors, python.errors)
        assert np.array_equal(compiled.traces["Value"], python.traces["Value"])


def test_the_pure_compiled_process_agrees_with_the_compiled_one_bit_for_bit(compiled_sales):
    pure = kelda.compiled_process(transition=sales_transition, stage_value=sales_value, pure=True)
    full = solved(keyword_model(num_iterations=3), compiled_sales)
    for threads in (1, 3):
        lean = solved(keyword_model(num_iterations=3, num_threads=threads), pure)
        assert np.array_equal(lean.values, full.values)
        assert np.array_equal(lean.decisions, full.decisions)
        assert np.array_equal(lean.errors, full.errors)
        assert np.array_equal(lean.traces["Value"], full.traces["Value"])


def sales_extra(state, decision, random, t, next_state, out):
    out[0] = state[0] + decision[0]
    out[1] = next_state[0]


def test_the_pure_compiled_process_reports_the_same_extras():
    processes = [kelda.compiled_process(transition=sales_transition, stage_value=sales_value,
                                        extra=sales_extra, extra_headers=["stock", "end"],
                                        pure=pure) for pure in (False, True)]
    full, lean = [solved(keyword_model(), process) for process in processes]
    for column in ("stock", "end", "Value"):
        assert np.array_equal(lean.traces[column], full.traces[column]), column


def clamping_transition(state, decision, random, t, next_state):
    decision[0] = 0.0
    next_state[0] = state[0] - decision[0]
    return True


def test_a_pure_compiled_transition_cannot_change_the_decision_the_stage_value_sees():
    # The transition writes 0 into its copy of the decision, so every state stays where it is;
    # the stage value sees the grid's decision, so the best release is 1, worth 1 per timestep:
    # 2 over the two timesteps (the full path's stage value would see 0).
    m = kelda.Model(states=[(0, 2, 3)], decisions=[(0, 1, 2)], num_timesteps=2,
                    direction="max", salvage_value=0.0)
    m.solve(kelda.compiled_process(transition=clamping_transition,
                                   stage_value=lambda s, d, r, t, n: d[0], pure=True))
    assert m.values[0].tolist() == [2.0, 2.0, 2.0]
    assert m.decisions[0][:, 0].tolist() == [1.0, 1.0, 1.0]


@pytest.mark.parametrize("build, message", [
    (lambda: keyword_model(num_timesteps=0), "Must provide more than 0 timesteps."),
    (lambda: keyword_model(num_iterations=0), "Must provide more than 0 iterations."),
    (lambda: keyword_model(initial_state=[1, 2]),
     "If tracing, must specify an initial state with the same number of dimensions."),
    (lambda: kelda.Model.from_file("/no/such/model.xml"),
     "The xml file /no/such/model.xml does not exist."),
    (lambda: keyword_model(risk_low_state=1.5), "RiskLowState must lie from 0 to 1; it is 1.5."),
    (lambda: keyword_model(risk_high_state=-0.1),
     "RiskHighState must lie from 0 to 1; it is -0.1."),
    (lambda: keyword_model(risk_inf_value=2), "RiskInfValue must lie from 0 to 1; it is 2."),
], ids=["no_timesteps", "no_iterations", "initial_state", "missing_file", "risk_low",
        "risk_high", "risk_inf"])
def test_the_library_refusals_are_runtime_errors_with_its_text(build, message):
    with pytest.raises(RuntimeError) as error:
        build()
    assert str(error.value) == message


def test_malformed_xml_gives_its_position():
    with pytest.raises(ValueError) as error:
        kelda.Model.from_string("<keldadef accumulation='additive'><NumTimesteps>")
    assert str(error.value) == "unexpected end of data (at character 48 of the document)"


@pytest.mark.parametrize("call, kind, message", [
    (lambda: keyword_model(discount="0.9"), TypeError, "discount must be a real number, not str"),
    (lambda: keyword_model(num_timesteps=2.5), TypeError, "num_timesteps must be an int, not float"),
    (lambda: keyword_model(direction="upwards"), ValueError,
     "direction must be one of max, maximize, maximum, min, minimize, minimum, not 'upwards'"),
    (lambda: keyword_model(states=[(0, 9)]), TypeError,
     "states[0] must be a kelda.Space or a tuple (min, max, n), not tuple"),
    (lambda: kelda.Model.from_file(3), TypeError, "path must be str or os.PathLike, not int"),
    (lambda: keyword_model().solve("process"), TypeError,
     "process must be a kelda.Process, not str"),
    (lambda: solved(keyword_model(), Sales()).policy(0, [1, 2]), ValueError,
     "state must have 1 values at timestep 0, not 2."),
    (lambda: solved(keyword_model(), Sales()).value(4, [1]), ValueError,
     "t must lie in [0, 3], not 4."),
    (lambda: solved(keyword_model(), Sales()).value(0, [20]), ValueError,
     "state is off the state grid of timestep 0."),
    (lambda: keyword_model().save_traces(pathlib.Path("x")), RuntimeError,
     "There are no traces: run trace first."),
    (lambda: kelda.compiled_process(transition=lambda s: True, stage_value=sales_value),
     TypeError, "transition must take 5 or 6 parameters, not 1"),
], ids=["discount", "timesteps", "direction", "space", "path", "process", "state_length",
        "timestep", "off_grid", "no_traces", "arity"])
def test_wrong_arguments_name_the_argument(call, kind, message):
    with pytest.raises(kind) as error:
        call()
    assert str(error.value) == message


NAN, INF = float("nan"), float("inf")
SERIES = dict(random_seed=None, num_traces=2)


# Bad numbers and shapes, each refused before anything is solved with the argument's name.
@pytest.mark.parametrize("call, message", [
    (lambda: keyword_model(states=[kelda.Space(0, NAN, 10)]), "states[0].max must be finite, not nan"),
    (lambda: keyword_model(states=[(-INF, 9, 10)]), "states[0].min must be finite, not -inf"),
    (lambda: keyword_model(decisions=[kelda.Space(0, INF, 4)]),
     "decisions[0].max must be finite, not inf"),
    (lambda: kelda.RandomVar([0, 1], [NAN, 1.0]), "probabilities[0] must lie from 0 to 1, not nan"),
    (lambda: kelda.RandomVar([0, 1, 2], [0.6, -0.1, 0.5]),
     "probabilities[1] must lie from 0 to 1, not -0.1"),
    (lambda: kelda.RandomVar([0, 1], [INF, 0]), "probabilities[0] must lie from 0 to 1, not inf"),
    (lambda: kelda.RandomVar([0, 1], [0.5, 0.4]),
     "probabilities must sum to one within 0.0001, not 0.9"),
    (lambda: kelda.RandomVar([0, 1], [0.5, 0.50011]),
     "probabilities must sum to one within 0.0001, not 1.00011"),
    (lambda: keyword_model(random_series=np.zeros((3, 1)), **SERIES),
     "random_series[0] must have shape (4, 1) (trace timesteps, random variables), not (3, 1)"),
    (lambda: keyword_model(random_series=[np.zeros((4, 1)), np.zeros((4, 2))], **SERIES),
     "random_series[1] must have shape (4, 1) (trace timesteps, random variables), not (4, 2)"),
    (lambda: keyword_model(random_series=[np.zeros((4, 1))] * 3, **SERIES),
     "random_series must hold 1 or num_traces (2) arrays, not 3"),
    (lambda: keyword_model(random_series=[np.zeros(4), np.zeros(4)], **SERIES),
     "random_series[0] must have shape (4, 1) (trace timesteps, random variables), not (2, 4)"),
    (lambda: keyword_model(random_series=[np.zeros((4, 1)), np.zeros(4)], **SERIES),
     "random_series[1] must have 2 dimension(s), not 1"),
    (lambda: keyword_model(discount=NAN), "discount must be finite, not nan"),
    (lambda: keyword_model(risk_inf_value=NAN), "risk_inf_value must be finite, not nan"),
    (lambda: keyword_model(error_target=NAN), "error_target must be a number, not nan"),
    (lambda: solved(keyword_model(), Sales()).policy(3, [1]), "t must lie in [0, 2], not 3."),
    (lambda: solved(keyword_model(), Sales()).policy(-1, [1]), "t must lie in [0, 2], not -1."),
    (lambda: solved(keyword_model(), Sales()).value(-1, [1]), "t must lie in [0, 3], not -1."),
], ids=["space_nan", "space_minus_inf", "decision_inf", "probability_nan", "probability_negative",
        "probability_inf", "probability_sum_low", "probability_sum_high", "series_steps",
        "series_width", "series_count", "series_rows", "series_dims", "discount_nan", "risk_nan",
        "error_target_nan", "policy_end", "policy_negative", "value_negative"])
def test_bad_numbers_and_shapes_are_value_errors_naming_the_argument(call, message):
    with pytest.raises(ValueError) as error:
        call()
    assert str(error.value) == message


def test_probabilities_and_series_within_the_rules_are_taken():
    # A sum off one by less than the tolerance is the library's to take; one table stands for
    # every trace, given as an array or as a list of rows.
    kelda.RandomVar([0, 1], [0.5, 0.50009])
    for series in (np.zeros((4, 1)), [[0], [1], [0], [1]]):
        m = solved(keyword_model(random_series=series, **SERIES), Sales())
        assert len(m.traces["Time"]) == 8


class Harvest(kelda.Process):
    """next = stock - harvest; value = harvest."""

    def transition(self, next_state, state_bounds, decision_bounds):
        next_state[0] = self.current.state[0] - self.current.decision[0]
        return True

    def stage_value(self):
        return self.current.decision[0]


def test_a_state_without_an_admissible_decision_has_the_worst_value():
    # Stocks 0, 5, 10 and harvests 5, 10 (h <= s), one timestep: stock 0 admits no harvest, its
    # value is the worst and its decision the tie rule's pick of the two (first: the later one);
    # stock 5 harvests 5.
    m = kelda.Model([kelda.Space(0, 10, 3)], [kelda.Space(5, 10, 2, le="s0")], 1)
    m.solve(Harvest())
    assert m.value(0, 0) == -sys.float_info.max
    assert m.policy(0, 0)[0] == 10.0
    assert m.value(0, 5) == 5.0
    assert m.policy(0, 10)[0] == 10.0


class NoValue(Sales):
    def stage_value(self):
        return None


def test_a_python_exception_leaves_solve_with_its_traceback_and_the_model_usable():
    m = keyword_model()
    with pytest.raises(ZeroDivisionError) as error:
        m.solve(Sales(fail_at=1))
    assert str(error.value) == "failed at timestep 1"
    assert error.traceback[-1].name == "transition"
    # The first point of timestep 1 (solved after timestep 2).
    assert error.value.__notes__ == [
        "In the solve, transition raised at timestep 1, state [0.0], decision [0.0], "
        "random [0.0]."]
    with pytest.raises(TypeError) as error:
        m.solve(NoValue())
    assert str(error.value) == "Process.stage_value must return a real number, not NoneType."
    assert error.value.__notes__ == [
        "In the solve, stage_value raised at timestep 2, state [0.0], decision [0.0], "
        "random [0.0]."]
    assert np.array_equal(solved(m, Sales()).values, solved(keyword_model(), Sales()).values)


def test_a_python_process_is_refused_on_several_threads():
    with pytest.raises(RuntimeError) as error:
        keyword_model(num_threads=2).solve(Sales())
    assert str(error.value) == (
        "A kelda.Process subclass solves on one thread: set model.num_threads = 1, or write the "
        "dynamics as plain functions for kelda.compiled_process, which solves on num_threads "
        "threads.")


def test_progress_reports_every_timestep_and_false_stops_the_solve(compiled_sales):
    m = keyword_model(num_iterations=2, error_target=-1.0)
    reports = []
    m.solve(compiled_sales, progress=lambda p: reports.append(p))
    assert [(p.stage, p.step, p.sweep, p.done, p.total) for p in reports] == [
        ("solve", 2, 0, 1, 6), ("solve", 1, 0, 2, 6), ("solve", 0, 0, 3, 6),
        ("solve", 2, 1, 4, 6), ("solve", 1, 1, 5, 6), ("solve", 0, 1, 6, 6)]
    # Stopped in the first sweep, whose end values are the salvage value, a model solves again
    # to the same table as one never stopped.
    m = keyword_model(num_iterations=2, error_target=-1.0)
    with pytest.raises(kelda.Stopped) as error:
        m.solve(compiled_sales, progress=lambda p: p.done < 2)
    assert str(error.value) == "The solve was stopped by its progress callback."
    assert isinstance(error.value, RuntimeError)
    m.solve(compiled_sales)
    assert np.array_equal(m.values, solved(keyword_model(num_iterations=2, error_target=-1.0),
                                           compiled_sales).values)


def test_progress_true_draws_a_bar_on_standard_error(compiled_sales, capsys):
    keyword_model().solve(compiled_sales, progress=True)
    bar = capsys.readouterr().err
    assert bar.endswith("\n")
    assert bar.split("\r")[-1].startswith("solve timestep 0, sweep 1/1 [" + "#" * 30 + "] 100%")


def test_constraint_tolerance_is_a_setting_in_grid_steps():
    # Release 0 .. 3 on 7 values (step 0.5) at most the storage 0 .. 9 (step 1): half a step more
    # admits a release of 0.5 above the storage.
    exact = solved(keyword_model(decisions=[kelda.Space(0, 3, 7, le="s0")]), Sales())
    within = solved(keyword_model(decisions=[kelda.Space(0, 3, 7, le="s0")],
                                  constraint_tolerance=0.5), Sales())
    assert exact.policy(2, [0])[0] == 0.0
    assert within.policy(2, [0])[0] == 0.5
    with pytest.raises(RuntimeError) as error:
        keyword_model(constraint_tolerance=-1)
    assert str(error.value) == ("ConstraintTolerance must be a finite number of grid steps from 0; "
                                "it is -1.")


def test_compact_storage_gives_the_arrays_traces_and_text_of_full_rows(tmp_path):
    full = solved(keyword_model(), Sales())
    compact = solved(keyword_model(storage="Compact"), Sales())
    assert (full.storage, compact.storage) == ("rows", "compact")
    for name in ("values", "decisions", "decision_indices", "risk_low", "risk_high", "risk_inf",
                 "feasible"):
        assert np.array_equal(getattr(compact, name), getattr(full, name)), name
    for column, values in full.traces.items():
        assert np.array_equal(compact.traces[column], values), column
    assert np.array_equal(compact.policy(1, [4]), full.policy(1, [4]))
    assert compact.value(1, [4]) == full.value(1, [4])
    full.save_solution(tmp_path / "full.txt")
    compact.save_solution(tmp_path / "compact.txt")
    assert (tmp_path / "compact.txt").read_bytes() == (tmp_path / "full.txt").read_bytes()
    with pytest.raises(ValueError) as error:
        compact.next_states
    assert str(error.value) == ('The solution keeps no next states in compact storage: solve '
                                'with storage="rows" to read them.')
    with pytest.raises(ValueError) as error:
        keyword_model(storage="dense")
    assert str(error.value) == "storage must be one of compact, rows, not 'dense'"


def climb_transition(state, decision, random, t, next_state):
    next_state[0] = min(state[0] + decision[0], 9.0)
    return True


def climb_value(state, decision, random, t, next_state):
    return state[0]


def test_interpolation_and_reoptimize_keywords():
    # States 0, 3, 6, 9, climbing by 0 or 1 (at most to 9) and earning the state; two timesteps,
    # discount 0.9, salvage 0. Timestep 1 is worth s; climbing is best at timestep 0 (at 9 the two
    # decisions tie and the lower, 0, is kept), worth s + 0.9 v(min(s + 1, 9)). Nearest reads v at
    # the grid point the next state snaps to (1 -> 0, 4 -> 3, 7 -> 6); Multilinear between the grid
    # points, where the values of timestep 1 are linear, so exactly at the next state.
    process = kelda.compiled_process(transition=climb_transition, stage_value=climb_value)
    settings = dict(states=[kelda.Space(0, 9, 4)], decisions=[kelda.Space(0, 1, 2)],
                    num_timesteps=2, discount=0.9, direction="maximize", tie="lowdecision")
    nearest = kelda.Model(**settings)
    nearest.solve(process)
    assert nearest.values[0].tolist() == [0.0, 3 + 0.9 * 3, 6 + 0.9 * 6, 9 + 0.9 * 9]
    multilinear = kelda.Model(interpolation="Multilinear", reoptimize=True, **settings)
    multilinear.solve(process)
    assert multilinear.values[0] == pytest.approx([0.9, 3 + 0.9 * 4, 6 + 0.9 * 7, 9 + 0.9 * 9],
                                                  rel=1e-15)
    assert multilinear.decisions[0, :, 0].tolist() == [1.0, 1.0, 1.0, 0.0]
    with pytest.raises(ValueError) as error:
        keyword_model(interpolation="linear")
    assert str(error.value) == "interpolation must be one of multilinear, nearest, not 'linear'"


class Troubled(kelda.Process):
    """next = state; stage value = decision, but NaN at state 1 with decision 0."""

    def transition(self, next_state, state_bounds, decision_bounds):
        next_state[0] = self.current.state[0]
        return True

    def stage_value(self):
        c = self.current
        return float("nan") if c.state[0] == 1 and c.decision[0] == 0 else c.decision[0]


# States 0, 1, 2, decisions 0 and 1, one timestep: decision 0 of state 1 is evaluated first and
# no value beats its NaN, so state 1 keeps the value NaN; nothing leaves the grid.
NAN_FIGURES = {"nonfinite_stages": [1], "nonfinite_next_states": [0], "mass_below": [0.0],
               "mass_above": [0.0], "mass_snapped_outside": [0.0],
               "states_without_decision": [0], "states_nan": [1]}
NAN_WARNING = ("Warning: the solve met numbers that are not finite (see diagnostics): 1 stage "
               "values, 0 next states and 1 state values not finite; 0 states without an "
               "admissible decision; probability 0 below, 0 above and 0 snapped from outside the "
               "grid\n")


def troubled_model(**changes):
    return kelda.Model([kelda.Space(0, 2, 3)], [kelda.Space(0, 1, 2)], 1, **changes)


@pytest.mark.parametrize("quiet, warning", [(False, NAN_WARNING), (True, "")],
                         ids=["warns", "quiet"])
def test_diagnostics_count_what_the_solve_met(capfd, quiet, warning):
    model = troubled_model()
    assert model.diagnostics["states_nan"] == []
    model.quiet = quiet
    model.solve(Troubled())
    assert model.diagnostics == NAN_FIGURES
    assert np.isnan(model.values[0][1])
    assert capfd.readouterr().err == warning


def test_a_strict_solve_stops_at_the_first_stage_value_that_is_not_finite():
    model = troubled_model(strict=True)
    assert model.strict
    with pytest.raises(RuntimeError) as error:
        model.solve(Troubled())
    assert str(error.value) == ("The solve met a stage value that is not finite: nan at "
                                "timestep 0, state 1 (1), decision (0).")


MISSPELT = """<keldadef accumulation="additive" direction="maximum" tie="first">
<NumTimesteps>1</NumTimesteps>
<States><LinearSpace min="0" max="2" n="3"/></States>
<Decisions><LinearSpace min="0" max="1" n="2"/></Decisions>
  <Discout>0.5</Discout>
</keldadef>"""


def test_a_strict_reading_refuses_a_warning_with_its_line_and_column(capfd):
    model = kelda.Model.from_string(MISSPELT)
    assert model.discount == 1.0
    assert capfd.readouterr().err == (
        "Warning: line 5, column 3: unknown element Discout; did you mean Discount?\n")
    with pytest.raises(RuntimeError) as error:
        kelda.Model.from_string(MISSPELT, strict=True)
    assert str(error.value) == ("The model document is refused in strict mode: line 5, column 3: "
                                "unknown element Discout; did you mean Discount?")
