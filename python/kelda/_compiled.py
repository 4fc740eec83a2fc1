"""kelda.compiled_process: dynamics in plain Python functions, compiled by Numba to C callbacks
that the library calls without the interpreter."""

import inspect
from typing import Any, Callable, List, Optional, Sequence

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
# the timestep and the tracing flag.
_STATE, _DECISION, _RANDOM, _NEXT, _EXTRAS, _TIMESTEP, _TRACING = range(7)


def _wrappers(numba, types):
    carray = numba.carray
    signature = (types.CPointer(types.CPointer(types.float64)), types.CPointer(types.int64))

    def compile_(restype, call):
        # nopython, no bounds checks, no fast-math (which would change results): the arithmetic
        # of the user's functions as written.
        return numba.cfunc(restype(*signature), nopython=True, boundscheck=False,
                           fastmath=False)(call)

    def transition(user, tracing):
        if tracing:
            def call(a, n):
                ok = user(carray(a[_STATE], n[_STATE]), carray(a[_DECISION], n[_DECISION]),
                          carray(a[_RANDOM], n[_RANDOM]), n[_TIMESTEP],
                          carray(a[_NEXT], n[_NEXT]), n[_TRACING] != 0)
                return 1 if ok else 0
        else:
            def call(a, n):
                ok = user(carray(a[_STATE], n[_STATE]), carray(a[_DECISION], n[_DECISION]),
                          carray(a[_RANDOM], n[_RANDOM]), n[_TIMESTEP],
                          carray(a[_NEXT], n[_NEXT]))
                return 1 if ok else 0
        return compile_(types.int32, call)

    def stage_value(user, tracing):
        if tracing:
            def call(a, n):
                return user(carray(a[_STATE], n[_STATE]), carray(a[_DECISION], n[_DECISION]),
                            carray(a[_RANDOM], n[_RANDOM]), n[_TIMESTEP],
                            carray(a[_NEXT], n[_NEXT]), n[_TRACING] != 0)
        else:
            def call(a, n):
                return user(carray(a[_STATE], n[_STATE]), carray(a[_DECISION], n[_DECISION]),
                            carray(a[_RANDOM], n[_RANDOM]), n[_TIMESTEP],
                            carray(a[_NEXT], n[_NEXT]))
        return compile_(types.float64, call)

    def extra(user, tracing):
        if tracing:
            def call(a, n):
                user(carray(a[_STATE], n[_STATE]), carray(a[_DECISION], n[_DECISION]),
                     carray(a[_RANDOM], n[_RANDOM]), n[_TIMESTEP], carray(a[_NEXT], n[_NEXT]),
                     carray(a[_EXTRAS], n[_EXTRAS]), n[_TRACING] != 0)
        else:
            def call(a, n):
                user(carray(a[_STATE], n[_STATE]), carray(a[_DECISION], n[_DECISION]),
                     carray(a[_RANDOM], n[_RANDOM]), n[_TIMESTEP], carray(a[_NEXT], n[_NEXT]),
                     carray(a[_EXTRAS], n[_EXTRAS]))
        return compile_(types.void, call)

    return transition, stage_value, extra


def _batch_wrappers(numba, types):
    # The batch functions of a pure process (see PureCompiledProcess.h): one state, count points
    # of one decision and next-state variable and n[_RANDOM] random values each; the results
    # (1.0 / 0.0 for the transition, the stage value) go to the array at a[_EXTRAS].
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
                out = carray(a[_EXTRAS], count)
                for i in range(count):
                    ok = user(state, decisions[i:i + 1], randoms[i * r:i * r + r], t,
                              nexts[i:i + 1], n[_TRACING] != 0)
                    out[i] = 1.0 if ok else 0.0
        else:
            def call(a, n):
                count, r, t = n[_EXTRAS], n[_RANDOM], n[_TIMESTEP]
                state, decisions = carray(a[_STATE], n[_STATE]), carray(a[_DECISION], count)
                randoms, nexts = carray(a[_RANDOM], count * r), carray(a[_NEXT], count)
                out = carray(a[_EXTRAS], count)
                for i in range(count):
                    ok = user(state, decisions[i:i + 1], randoms[i * r:i * r + r], t,
                              nexts[i:i + 1])
                    out[i] = 1.0 if ok else 0.0
        return compile_(call)

    def stage_value(user, tracing):
        if tracing:
            def call(a, n):
                count, r, t = n[_EXTRAS], n[_RANDOM], n[_TIMESTEP]
                state, decisions = carray(a[_STATE], n[_STATE]), carray(a[_DECISION], count)
                randoms, nexts = carray(a[_RANDOM], count * r), carray(a[_NEXT], count)
                out = carray(a[_EXTRAS], count)
                for i in range(count):
                    out[i] = user(state, decisions[i:i + 1], randoms[i * r:i * r + r], t,
                                  nexts[i:i + 1], n[_TRACING] != 0)
        else:
            def call(a, n):
                count, r, t = n[_EXTRAS], n[_RANDOM], n[_TIMESTEP]
                state, decisions = carray(a[_STATE], n[_STATE]), carray(a[_DECISION], count)
                randoms, nexts = carray(a[_RANDOM], count * r), carray(a[_NEXT], count)
                out = carray(a[_EXTRAS], count)
                for i in range(count):
                    out[i] = user(state, decisions[i:i + 1], randoms[i * r:i * r + r], t,
                                  nexts[i:i + 1])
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
    tracing. The functions are compiled with numba.njit in nopython mode (so they must not raise
    and may only use what Numba compiles) and called by the library as C functions, with the
    GIL released, on every thread of the solve when the model's num_threads asks for several.
    The same arithmetic gives the same results, bit for bit, as the dynamics written in C++.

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
    wrap_transition, wrap_stage, wrap_extra = _wrappers(numba, types)
    functions = [wrap_transition(numba.njit(transition), with_tracing[0]),
                 wrap_stage(numba.njit(stage_value), with_tracing[1])]
    if extra is not None:
        functions.append(wrap_extra(numba.njit(extra), with_tracing[2]))
    arguments: List[Any] = [functions[0].address, functions[1].address,
                            functions[2].address if extra is not None else 0, headers,
                            accumulate]
    process: Any
    if pure:
        batch_transition, batch_stage = _batch_wrappers(numba, types)
        batches = [batch_transition(numba.njit(transition), with_tracing[0]),
                   batch_stage(numba.njit(stage_value), with_tracing[1])]
        functions += batches
        process = _kelda.PureCompiledProcess(*arguments, batches[0].address, batches[1].address)
    else:
        process = _kelda.CompiledProcess(*arguments)
    # The compiled code lives as long as these objects.
    process._functions = functions
    return process
