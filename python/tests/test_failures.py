"""Exceptions raised inside process functions: compiled and Python processes, solves and traces,
one thread and several, and the functions compiled_process refuses."""

import numba
import numpy as np
import pytest

import kelda


def model(threads=1):
    # States 0 ... 4 that never change, decisions 0, 1, 2, random 0 or 1 with even odds, two
    # timesteps; the stage value is decision + random, so deciding 2 is best everywhere: values
    # 2.5 at timestep 1 and 5.0 at timestep 0. The traces start at 3 with random values 1, 0.
    return kelda.Model(states=[kelda.Space(0, 4, 5)], decisions=[kelda.Space(0, 2, 3)],
                       num_timesteps=2, random_vars=kelda.RandomVar([0, 1], [0.5, 0.5]),
                       num_traces=1, initial_state=[3], random_series=[[1.0], [0.0]],
                       num_threads=threads)


def stay(state, decision, random, t, next_state):
    next_state[0] = state[0]
    return True


def earn(state, decision, random, t, next_state):
    return decision[0] + random[0]


def keep_state(state, decision, random, t, next_state, out):
    out[0] = state[0]


# Each raises at timestep 1 at states 3 and 4 with decision 1 and random 1: the first in state
# order is state 3, on any number of threads.
def raising_transition(state, decision, random, t, next_state):
    next_state[0] = state[0]
    if t == 1 and state[0] >= 3.0 and decision[0] == 1.0 and random[0] == 1.0:
        raise ValueError("no transition from here")
    return True


def raising_value(state, decision, random, t, next_state):
    if t == 1 and state[0] >= 3.0 and decision[0] == 1.0 and random[0] == 1.0:
        raise ValueError("no value here")
    return decision[0] + random[0]


# Divides by zero at state 4 from its first point on (0.0 / 0.0 raises as 1.0 / 0.0 does).
def dividing_value(state, decision, random, t, next_state):
    return decision[0] + random[0] / (4.0 - state[0])


# Raise only while tracing, at the trace's timestep 1: state 3, decision 2 (the policy), random 0.
def tracing_transition(state, decision, random, t, next_state, tracing):
    next_state[0] = state[0]
    if tracing and t == 1:
        raise ValueError("no transition while tracing")
    return True


def raising_extra(state, decision, random, t, next_state, out):
    if t == 1:
        raise ValueError("no extra")
    out[0] = state[0]


@pytest.fixture(scope="module")
def working():
    # Without and with an extra: a model traces again only with as many extras as before.
    return [kelda.compiled_process(transition=stay, stage_value=earn),
            kelda.compiled_process(transition=stay, stage_value=earn, extra=keep_state,
                                   extra_headers=["x"])]


SOLVE_POINT = "timestep 1, state [3.0], decision [1.0], random [1.0]."
TRACE_POINT = "timestep 1, state [3.0], decision [2.0], random [0.0]."
FAILURES = {
    "transition": (dict(transition=raising_transition, stage_value=earn), "solve", ValueError,
                   "no transition from here", "In the solve, transition raised at " + SOLVE_POINT,
                   "raising_transition"),
    "stage_value": (dict(transition=stay, stage_value=raising_value), "solve", ValueError,
                    "no value here", "In the solve, stage_value raised at " + SOLVE_POINT,
                    "raising_value"),
    "division_by_zero": (dict(transition=stay, stage_value=dividing_value), "solve",
                         ZeroDivisionError, "float division by zero",
                         "In the solve, stage_value raised at timestep 1, state [4.0], "
                         "decision [0.0], random [0.0].", "dividing_value"),
    "trace_transition": (dict(transition=tracing_transition, stage_value=earn), "trace",
                         ValueError, "no transition while tracing",
                         "In the trace, transition raised at " + TRACE_POINT,
                         "tracing_transition"),
    "trace_extra": (dict(transition=stay, stage_value=earn, extra=raising_extra,
                         extra_headers=["x"]), "trace", ValueError, "no extra",
                    "In the trace, extra raised at " + TRACE_POINT, "raising_extra"),
}


# The pure process runs its solves through the batch functions, its traces point by point.
@pytest.mark.parametrize("case, pure", [
    ("transition", False), ("stage_value", False), ("division_by_zero", False),
    ("trace_transition", False), ("trace_extra", False), ("transition", True),
    ("stage_value", True), ("trace_transition", True), ("trace_extra", True),
], ids=["transition", "stage_value", "division_by_zero", "trace_transition", "trace_extra",
        "pure_transition", "pure_stage_value", "pure_trace_transition", "pure_trace_extra"])
def test_an_exception_in_a_compiled_function_reaches_the_caller_with_the_point(case, pure,
                                                                               working):
    functions, run, error, message, note, raised_in = FAILURES[case]
    process = kelda.compiled_process(pure=pure, **functions)
    extras = len(functions.get("extra_headers", ()))
    for threads in (1, 3):
        m = model(threads)
        if run == "trace":
            m.solve(process)
        with pytest.raises(error) as raised:
            getattr(m, run)(process)
        assert str(raised.value) == message, threads
        assert raised.value.__notes__ == [note], threads
        assert raised.traceback[-1].name == raised_in
        # The model solves and traces again, to the results of a model that never failed.
        solved(m, working[extras])
    # The failing process solves again, and fails again the same way.
    with pytest.raises(error) as raised:
        solved(model(), process)
    assert raised.value.__notes__ == [note]


def solved(m, process):
    m.solve(process)
    m.trace(process)
    assert m.values.tolist() == [[5.0] * 5, [2.5] * 5, [0.0] * 5]
    # The trace decides 2 at both steps, with random values 1 and 0.
    assert m.traces["Value"].tolist() == [3.0, 2.0]


FROZEN = 1.0


def frozen_transition(state, decision, random, t, next_state):
    # Numba reads FROZEN once, when it compiles.
    next_state[0] = state[0]
    if FROZEN == 1.0 and t == 1:
        raise ValueError("frozen")
    return True


def test_a_compiled_failure_its_python_form_does_not_repeat_is_a_runtime_error(monkeypatch):
    process = kelda.compiled_process(transition=frozen_transition, stage_value=earn)
    monkeypatch.setattr(__import__(__name__), "FROZEN", 0.0)
    with pytest.raises(RuntimeError) as raised:
        model().solve(process)
    assert str(raised.value) == (
        "In the solve, transition raised in its compiled form at timestep 1, state [0.0], "
        "decision [0.0], random [0.0], but not as Python given the same values.")


def no_return(state, decision, random, t, next_state):
    next_state[0] = state[0]


def pair(state, decision, random, t, next_state):
    return decision[0], random[0]


def sometimes(state, decision, random, t, next_state):
    if t == 0:
        return 1.0


def indexes_t(state, decision, random, t, next_state):
    return t[0] > 0


def indexes_tracing(state, decision, random, t, next_state, out, tracing):
    out[0] = tracing[0]


ARGUMENTS = "state, decision, random and next_state are float64 arrays, t an int64"


@pytest.mark.parametrize("functions, message", [
    (dict(transition=no_return, stage_value=earn),
     "transition no_return must return a bool, not nothing."),
    (dict(transition=earn, stage_value=earn), "transition earn must return a bool, not float64."),
    (dict(transition=stay, stage_value=pair),
     "stage_value pair must return a real number, not UniTuple(float64 x 2)."),
    (dict(transition=stay, stage_value=sometimes),
     "stage_value sometimes must return a real number, not OptionalType(float64)."),
    (dict(transition=indexes_t, stage_value=earn),
     "transition indexes_t does not compile for its arguments: " + ARGUMENTS + "."),
    (dict(transition=stay, stage_value=earn, extra=indexes_tracing, extra_headers=["x"]),
     "extra indexes_tracing does not compile for its arguments: state, decision, random, "
     "next_state and out are float64 arrays, t an int64, tracing a bool."),
], ids=["no_return", "float_transition", "tuple", "optional", "wrong_argument_type",
        "wrong_tracing_type"])
def test_compiled_process_refuses_a_function_whose_signature_or_return_does_not_fit(
        functions, message):
    with pytest.raises(TypeError) as raised:
        kelda.compiled_process(**functions)
    assert str(raised.value) == message
    assert (raised.value.__cause__ is None) == ("must return" in message)
    if raised.value.__cause__ is not None:
        assert isinstance(raised.value.__cause__, numba.core.errors.TypingError)


def test_a_function_given_compiled_by_numba_is_taken_and_reports_its_failures():
    process = kelda.compiled_process(transition=numba.njit(raising_transition),
                                     stage_value=numba.njit(earn))
    with pytest.raises(ValueError) as raised:
        model().solve(process)
    assert raised.value.__notes__ == ["In the solve, transition raised at " + SOLVE_POINT]


class Raising(kelda.Process):
    """The model's dynamics; extra raises at the trace's timestep 1."""

    def transition(self, next_state, state_bounds, decision_bounds):
        next_state[0] = self.current.state[0]
        return True

    def stage_value(self):
        return self.current.decision[0] + self.current.random[0]

    def extra_headers(self):
        return ["x"]

    def extra(self):
        if self.current.timestep == 1:
            raise KeyError("x")
        return [0.0]


def test_an_exception_in_a_python_process_trace_has_the_point_in_its_note():
    m = model()
    m.solve(Raising())
    with pytest.raises(KeyError) as raised:
        m.trace(Raising())
    assert raised.value.__notes__ == ["In the trace, extra raised at " + TRACE_POINT]
    assert raised.traceback[-1].name == "extra"
    # A compiled process that has evaluated nothing yet traces (the trace asks it for its extras
    # before the first point).
    m.trace(kelda.compiled_process(transition=stay, stage_value=earn, extra=keep_state,
                                   extra_headers=["x"]))
    assert m.traces["x"].tolist() == [3.0, 3.0]
