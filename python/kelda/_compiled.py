"""kelda.compiled_process: dynamics in plain Python functions, compiled by Numba to C callbacks
that the library calls without the interpreter."""

import inspect
from typing import Any, Callable, Dict, List, Optional, Sequence

from . import _kelda


def _arity(name, function):
    if not callable(function):
        raise TypeError("%s must be a function, not %s" % (name, type(function).__name__))
    count = len(inspect.signature(getattr(function, "py_func", function)).parameters)
    expected = (6, 7) if name == "extra" else (5, 6)
    if count not in expected:
        raise TypeError("%s must take %s parameters, not %d" % (
            name, " or ".join(map(str, expected)), count))
    return count == expected[1]


# The positions in the two arguments of every C function (see CompiledProcess.h): arrays holds
# the first value of state, decision, random, next state and extras, counts their lengths, then
# the timestep, the tracing flag and the failure flag. A C function catches what the user's
# function raises (try/except in nopython mode, which needs no interpreter), writes 1 + the index
# of the failing point into the failure flag and returns at once: the library then stops the
# solve or trace, and kelda._failures raises the exception of the function's Python form.
_STATE, _DECISION, _RANDOM, _NEXT, _EXTRAS, _TIMESTEP, _TRACING, _FAILURE = range(8)


def _compiled(numba, types, role, function, tracing):
    """function compiled by numba.njit for the arguments the library gives it, refused with
    TypeError when it does not compile for them or when its result does not fit role."""
    from numba.core.errors import TypingError

    messages = _kelda._MESSAGES
    name = getattr(function, "__name__", repr(function))
    array = types.Array(types.float64, 1, "C")
    arguments = (array, array, array, types.int64, array) + (
        (array,) if role == "extra" else ()) + ((types.boolean,) if tracing else ())
    jitted = numba.njit(function)
    try:
        jitted.compile(arguments)
    except TypingError as error:
        raise TypeError(messages["compiled_arguments"].format(
            function=role, name=name,
            arrays=messages["extra_arrays" if role == "extra" else "point_arrays"],
            tracing=messages["tracing_argument"] if tracing else "")) from error
    if role == "extra":
        return jitted
    result = types.unliteral(jitted.overloads[arguments].signature.return_type)
    fits = (types.Boolean, types.Integer) if role == "transition" else (
        types.Boolean, types.Integer, types.Float)
    if not isinstance(result, fits):
        raise TypeError(messages["compiled_must_return"].format(
            function=role, name=name,
            kind=messages["return_bool" if role == "transition" else "return_real"],
            type=messages["returns_nothing"] if isinstance(result, types.NoneType) else result))
    return jitted


def _wrappers(numba, types):
    # Each C function builds the arrays before its try block: the same call with the arrays
    # built inside the block took Numba several times as long to compile.
    carray = numba.carray
    nan = float("nan")
    signature = (types.CPointer(types.CPointer(types.float64)), types.CPointer(types.int64))

    def compile_(restype, call):
        # nopython, no bounds checks, no fast-math (which would change results): the arithmetic
        # of the user's functions as written.
        return numba.cfunc(restype(*signature), nopython=True, boundscheck=False,
                           fastmath=False)(call)

    def transition(user, tracing):
        if tracing:
            def call(a, n):
                s, d, r = carray(a[_STATE], n[_STATE]), carray(a[_DECISION], n[_DECISION]), \
                    carray(a[_RANDOM], n[_RANDOM])
                t, x, tracing_ = n[_TIMESTEP], carray(a[_NEXT], n[_NEXT]), n[_TRACING] != 0
                try:
                    ok = user(s, d, r, t, x, tracing_)
                except Exception:
                    n[_FAILURE] = 1
                    return 0
                return 1 if ok else 0
        else:
            def call(a, n):
                s, d, r = carray(a[_STATE], n[_STATE]), carray(a[_DECISION], n[_DECISION]), \
                    carray(a[_RANDOM], n[_RANDOM])
                t, x = n[_TIMESTEP], carray(a[_NEXT], n[_NEXT])
                try:
                    ok = user(s, d, r, t, x)
                except Exception:
                    n[_FAILURE] = 1
                    return 0
                return 1 if ok else 0
        return compile_(types.int32, call)

    # A stage value that raised returns NaN with the failure flag set.
    def stage_value(user, tracing):
        if tracing:
            def call(a, n):
                s, d, r = carray(a[_STATE], n[_STATE]), carray(a[_DECISION], n[_DECISION]), \
                    carray(a[_RANDOM], n[_RANDOM])
                t, x, tracing_ = n[_TIMESTEP], carray(a[_NEXT], n[_NEXT]), n[_TRACING] != 0
                value = nan
                try:
                    value = user(s, d, r, t, x, tracing_)
                except Exception:
                    n[_FAILURE] = 1
                return value
        else:
            def call(a, n):
                s, d, r = carray(a[_STATE], n[_STATE]), carray(a[_DECISION], n[_DECISION]), \
                    carray(a[_RANDOM], n[_RANDOM])
                t, x = n[_TIMESTEP], carray(a[_NEXT], n[_NEXT])
                value = nan
                try:
                    value = user(s, d, r, t, x)
                except Exception:
                    n[_FAILURE] = 1
                return value
        return compile_(types.float64, call)

    def extra(user, tracing):
        if tracing:
            def call(a, n):
                s, d, r = carray(a[_STATE], n[_STATE]), carray(a[_DECISION], n[_DECISION]), \
                    carray(a[_RANDOM], n[_RANDOM])
                t, x, out = n[_TIMESTEP], carray(a[_NEXT], n[_NEXT]), carray(a[_EXTRAS], n[_EXTRAS])
                tracing_ = n[_TRACING] != 0
                try:
                    user(s, d, r, t, x, out, tracing_)
                except Exception:
                    n[_FAILURE] = 1
        else:
            def call(a, n):
                s, d, r = carray(a[_STATE], n[_STATE]), carray(a[_DECISION], n[_DECISION]), \
                    carray(a[_RANDOM], n[_RANDOM])
                t, x, out = n[_TIMESTEP], carray(a[_NEXT], n[_NEXT]), carray(a[_EXTRAS], n[_EXTRAS])
                try:
                    user(s, d, r, t, x, out)
                except Exception:
                    n[_FAILURE] = 1
        return compile_(types.void, call)

    return transition, stage_value, extra


def _batch_wrappers(numba, types):
    # The batch functions of a pure process (see PureCompiledProcess.h): one state, count points
    # of one decision and next-state variable and n[_RANDOM] random values each; the results
    # (1.0 / 0.0 for the transition, the stage value) go to the array at a[_EXTRAS]. A point
    # whose function raised ends the call with 1 + its index in the failure flag. One try block
    # holds the whole loop: one per point made the pure solve of the benchmark's reservoir 5 %
    # slower, this one leaves it as fast as without.
    carray = numba.carray
    signature = (types.CPointer(types.CPointer(types.float64)), types.CPointer(types.int64))

    def compile_(call):
        return numba.cfunc(types.void(*signature), nopython=True, boundscheck=False,
                           fastmath=False)(call)

    def transition(user, tracing):
        if tracing:
            def call(a, n):
                count, r, t = n[_EXTRAS], n[_RANDOM], n[_TIMESTEP]
                state, decisions = carray(a[_STATE], n[_STATE]), carray(a[_DECISION], count)
                randoms, nexts = carray(a[_RANDOM], count * r), carray(a[_NEXT], count)
                out, tracing_ = carray(a[_EXTRAS], count), n[_TRACING] != 0
                i = 0
                try:
                    for i in range(count):
                        d, x = decisions[i:i + 1], nexts[i:i + 1]
                        random = randoms[i * r:i * r + r]
                        ok = user(state, d, random, t, x, tracing_)
                        out[i] = 1.0 if ok else 0.0
                except Exception:
                    n[_FAILURE] = i + 1
        else:
            def call(a, n):
                count, r, t = n[_EXTRAS], n[_RANDOM], n[_TIMESTEP]
                state, decisions = carray(a[_STATE], n[_STATE]), carray(a[_DECISION], count)
                randoms, nexts = carray(a[_RANDOM], count * r), carray(a[_NEXT], count)
                out = carray(a[_EXTRAS], count)
                i = 0
                try:
                    for i in range(count):
                        d, x = decisions[i:i + 1], nexts[i:i + 1]
                        random = randoms[i * r:i * r + r]
                        ok = user(state, d, random, t, x)
                        out[i] = 1.0 if ok else 0.0
                except Exception:
                    n[_FAILURE] = i + 1
        return compile_(call)

    def stage_value(user, tracing):
        if tracing:
            def call(a, n):
                count, r, t = n[_EXTRAS], n[_RANDOM], n[_TIMESTEP]
                state, decisions = carray(a[_STATE], n[_STATE]), carray(a[_DECISION], count)
                randoms, nexts = carray(a[_RANDOM], count * r), carray(a[_NEXT], count)
                out, tracing_ = carray(a[_EXTRAS], count), n[_TRACING] != 0
                i = 0
                try:
                    for i in range(count):
                        d, x = decisions[i:i + 1], nexts[i:i + 1]
                        random = randoms[i * r:i * r + r]
                        out[i] = user(state, d, random, t, x, tracing_)
                except Exception:
                    n[_FAILURE] = i + 1
        else:
            def call(a, n):
                count, r, t = n[_EXTRAS], n[_RANDOM], n[_TIMESTEP]
                state, decisions = carray(a[_STATE], n[_STATE]), carray(a[_DECISION], count)
                randoms, nexts = carray(a[_RANDOM], count * r), carray(a[_NEXT], count)
                out = carray(a[_EXTRAS], count)
                i = 0
                try:
                    for i in range(count):
                        d, x = decisions[i:i + 1], nexts[i:i + 1]
                        random = randoms[i * r:i * r + r]
                        out[i] = user(state, d, random, t, x)
                except Exception:
                    n[_FAILURE] = i + 1
        return compile_(call)

    return transition, stage_value


def compiled_process(transition: Callable[..., bool], stage_value: Callable[..., float], *,
                     extra: Optional[Callable[..., None]] = None,
                     extra_headers: Sequence[str] = (),
                     extra_accumulate: Optional[Sequence[bool]] = None,
                     pure: bool = False) -> _kelda.Process:
    """A process whose dynamics are plain Python functions compiled by Numba.

    transition(state, decision, random, t, next_state) -> bool
        writes the next state into the array next_state; returns False when the transition is
        impossible. decision may be changed (clamped).
    stage_value(state, decision, random, t, next_state) -> float
        the value of the stage; next_state holds what transition wrote.
    extra(state, decision, random, t, next_state, out)
        optional: writes one value per name of extra_headers into out, for the traces;
        extra_accumulate says per extra whether its total is reported (default all).

    state, decision, random and next_state are one-dimensional float64 arrays and t the model
    timestep (an int). Each function may take a last parameter tracing, a bool, true while
    tracing. The functions are compiled with numba.njit in nopython mode (so they may only use
    what Numba compiles) and called by the library as C functions, with the GIL released, on
    every thread of the solve when the model's num_threads asks for several. The same arithmetic
    gives the same results, bit for bit, as the dynamics written in C++. A function may also be
    given already decorated by numba.njit; its Python form (py_func) is compiled.

    The functions are compiled here, for the arguments above: one that does not compile for them
    is refused with TypeError naming the function (Numba's error as the cause), and so is a
    transition that does not return a bool (or an int) and a stage value that does not return a
    real number, such as one with no return. An exception raised in a function (Numba's error
    model is Python's: a division by zero raises ZeroDivisionError) stops the solve or trace:
    the library passes on the first failure in state order, on any number of threads (with
    pure=True the batch functions evaluate the transitions of all a state's points before their
    stage values, so within a state a raising transition comes first), and the caller gets the exception of the function's Python form called with the same values, with
    its traceback and a note naming the run, the function, the timestep, the state, the
    decision and the random values ("In the solve, transition raised at timestep 1, state
    [5.0], decision [2.0]."); a RuntimeError when the Python form does not raise with them. The
    decision is the one the function was given, or, for a transition with pure=False that
    changed it before raising, as it left it. The model may be solved again.

    pure=True declares the functions pure (kelda.PureProcess in C++): transition writes every
    value of next_state and neither it nor stage_value reads anything but its arguments. The
    solve then takes the library's pure loop, which calls them on its local values, for one
    variable of each kind once per state for all its decisions and realisations; a write into
    decision is discarded (each call is given its own copy). The results are those of
    pure=False, bit for bit, for functions that keep to this.
    """
    import numba
    from numba import types

    with_tracing = [_arity("transition", transition), _arity("stage_value", stage_value)]
    headers = [str(h) for h in extra_headers]
    if extra is not None:
        with_tracing.append(_arity("extra", extra))
    elif headers:
        raise TypeError("extra must be given with extra_headers")
    accumulate = [True] * len(headers) if extra_accumulate is None else [
        bool(a) for a in extra_accumulate]
    if len(accumulate) != len(headers):
        raise ValueError("extra_accumulate must have one entry per extra header")
    given: Dict[str, Callable[..., Any]] = {"transition": transition, "stage_value": stage_value}
    if extra is not None:
        given["extra"] = extra
    # The plain Python functions, of the functions given or of their Numba dispatchers.
    python = {role: getattr(function, "py_func", function) for role, function in given.items()}
    forms = {role: (function, tracing)
             for (role, function), tracing in zip(python.items(), with_tracing)}
    jitted = {role: _compiled(numba, types, role, function, tracing)
              for role, (function, tracing) in forms.items()}
    wrap_transition, wrap_stage, wrap_extra = _wrappers(numba, types)
    functions = [wrap_transition(jitted["transition"], with_tracing[0]),
                 wrap_stage(jitted["stage_value"], with_tracing[1])]
    if extra is not None:
        functions.append(wrap_extra(jitted["extra"], with_tracing[2]))
    addresses = (functions[0].address, functions[1].address,
                 functions[2].address if extra is not None else 0)
    process: Any
    if pure:
        batch_transition, batch_stage = _batch_wrappers(numba, types)
        batches = [batch_transition(jitted["transition"], with_tracing[0]),
                   batch_stage(jitted["stage_value"], with_tracing[1])]
        functions += batches
        process = _kelda.PureCompiledProcess(*addresses, headers, accumulate, batches[0].address,
                                             batches[1].address)
    else:
        process = _kelda.CompiledProcess(*addresses, headers, accumulate)
    # The compiled code lives as long as these objects; the Python forms raise the exceptions
    # of failed calls (kelda._failures).
    process._functions = functions
    process._python_forms = forms
    return process
