"""What the caller sees when a process function raises: the function's own exception, with its
traceback, and a note naming the run, the function and the point it was called at ("In the
solve, transition raised at timestep 1, state [5.0], decision [2.0]."). The note is added with
BaseException.add_note; on Python before 3.11 it is appended to the exception's __notes__, which
that interpreter keeps but does not print.

A function compiled by Numba cannot raise through the C function the library calls: the C
function catches the exception and reports the failure, the library stops the solve or trace,
and raise_compiled calls the function's Python form with the same values to raise the real
exception. The texts are the binding's (kelda._kelda._MESSAGES)."""

import numpy as np

from . import _kelda

_MESSAGES = _kelda._MESSAGES


class _Elements(np.ndarray):
    """A float64 array whose single elements are Python floats, as a function compiled by Numba
    sees them: with Numba's error model, scalar arithmetic follows Python's rules (1.0 / 0.0
    raises ZeroDivisionError, where a NumPy scalar would give inf with a warning) and arithmetic
    on arrays NumPy's."""

    def __getitem__(self, key):
        item = super().__getitem__(key)
        return float(item) if isinstance(item, np.floating) else item

    def __iter__(self):
        return (self[i] for i in range(len(self)))


def _array(values):
    return np.array(values, dtype=np.float64).view(_Elements)


def _values(values):
    return "[%s]" % ", ".join(repr(float(v)) for v in values)


def _where(t, tracing, state, decision, random):
    point = _MESSAGES["failure_point"].format(t=t, state=_values(state),
                                              decision=_values(decision))
    if len(random):
        point += _MESSAGES["failure_random"].format(random=_values(random))
    run = _MESSAGES["run_trace"] if tracing else _MESSAGES["run_solve"]
    return dict(run=run, point=point)


def add_note(error, function, t, tracing, state, decision, random):
    """Adds the note of the point to error, raised by function ("transition", "stage_value" or
    "extra") at timestep t of a solve (tracing False) or a trace."""
    note = _MESSAGES["raised_note"].format(function=function,
                                           **_where(t, tracing, state, decision, random))
    if hasattr(error, "add_note"):
        error.add_note(note)
    else:
        error.__notes__ = list(getattr(error, "__notes__", ())) + [note]


def raise_compiled(process, function, t, tracing, state, decision, random, next_state, extras):
    """Calls the Python form of function of process (a kelda.compiled_process) with fresh arrays
    (_Elements) of the values it failed at (out, for extra, extras zeros), and raises what it
    raises with the note of add_note. When it returns instead (Numba and Python disagree, or the
    function depends on something that has changed since), raises RuntimeError saying so."""
    python, with_tracing = process._python_forms[function]
    arguments = [_array(v) for v in (state, decision, random)] + [t, _array(next_state)]
    if function == "extra":
        arguments.append(_array([0.0] * extras))
    if with_tracing:
        arguments.append(bool(tracing))
    try:
        python(*arguments)
    except BaseException as error:
        add_note(error, function, t, tracing, state, decision, random)
        raise
    raise RuntimeError(_MESSAGES["raised_only_compiled"].format(
        function=function, **_where(t, tracing, state, decision, random)))
