"""The Python package on the benchmark's reservoir problem, every path in the same run.

    scripts/bench --python [--runs N] [--python-runs N]

Solves the medium size (NS 2001, ND 201, K 5) with the C++ reservoir process through the virtual
interface and as a pure process on the pure loop, and with the same formulas compiled by
kelda.compiled_process (with and without pure=True), in interleaved runs (the order alternating
from run to run), and shows the median of each. Every solve must give the
check value of the C++ benchmark bit for bit, and the compiled path the same table as the C++
process. Then the cost of copying every result array out to NumPy after a solve, and the
pure-Python path (a kelda.Process subclass, every call through the interpreter) on the small
size, in evaluations per second. Exits with 1 when a check value or a table differs.

Run by scripts/bench --python against the Release build in build-bench/, with the package and
the module _kelda_bench (bench/PythonBenchmark.cpp) on PYTHONPATH.
"""

import argparse
import os
import platform
import statistics
import sys
import time

import numba
import numpy as np

import kelda
import _kelda_bench as problem

CAPACITY = problem.CAPACITY

# Targets of the Python package.
COMPILED_RATIO_TARGET = 1.5
PURE_RATIO_TARGET = 1.3
COPY_SHARE_TARGET = 0.10


# The benchmark's formulas (bench/ReservoirProblem.h) in the same arithmetic, operation by
# operation, so that the compiled path gives the C++ process's results bit for bit.
def transition(state, decision, random, t, next_state):
    after = state[0] + random[0] - decision[0]
    next_state[0] = CAPACITY if after > CAPACITY else after
    return True


def stage_value(state, decision, random, t, next_state):
    release = decision[0]
    shortfall = 30.0 - release if release < 30.0 else 0.0
    return release * (1.0 + 0.002 * state[0]) - 0.01 * shortfall * shortfall


class PythonReservoir(kelda.Process):
    """The same dynamics run by the interpreter."""

    def __init__(self):
        kelda.Process.__init__(self)

    def transition(self, next_state, state_bounds, decision_bounds):
        c = self.current
        return transition(c.state, c.decision, c.random, c.timestep, next_state)

    def stage_value(self):
        c = self.current
        return stage_value(c.state, c.decision, c.random, c.timestep, c.next.values)


def model_of(size):
    states, decisions, inflows = problem.SIZES[size]
    return kelda.Model(
        [kelda.Space(0.0, CAPACITY, states)], [kelda.Space(0.0, problem.MAX_RELEASE, decisions)],
        problem.HORIZON, objective="additive", direction="maximize", tie="first",
        discount=problem.DISCOUNT,
        random_vars=kelda.RandomVar(problem.inflow_values(inflows),
                                    problem.inflow_probabilities(inflows)))


def evaluations(size):
    states, decisions, inflows = problem.SIZES[size]
    return float(states) * decisions * inflows * problem.HORIZON


def check_value(model):
    """The sum of the values of timestep 0 in state order, as the C++ benchmark sums them."""
    total = 0.0
    for v in model.values[0].tolist():
        total += v
    return total


# Every result array of the solution table.
RESULTS = ("values", "decisions", "decision_indices", "risk_low", "risk_high", "risk_inf",
           "feasible", "next_states")


def copy_out(model):
    return {name: getattr(model, name) for name in RESULTS}


def timed(function):
    start = time.perf_counter()
    result = function()
    return time.perf_counter() - start, result


class Failure(Exception):
    pass


def expect_identical(what, value, reference):
    if value != reference:
        raise Failure("%s: check value %.17g, the C++ benchmark's %.17g" % (what, value, reference))


def seconds(s):
    return "%.2f ms" % (s * 1e3) if s < 1.0 else "%.3f s" % s


def rate(count, s):
    return "%.1f M evaluations/s" % (count / s / 1e6) if count / s >= 1e6 else (
        "%.1f k evaluations/s" % (count / s / 1e3))


def row(label, figure, target="", verdict=""):
    print("  %-46s %-36s %-10s %s" % (label, figure, target, verdict))


def machine():
    cpu = "unknown CPU"
    try:
        with open("/proc/cpuinfo") as info:
            cpu = next(line.split(":", 1)[1].strip() for line in info
                       if line.startswith("model name"))
    except (OSError, StopIteration):
        pass
    return "%s, %d cores; Python %s, NumPy %s, Numba %s" % (
        cpu, os.cpu_count(), platform.python_version(), np.__version__, numba.__version__)


class CppPure:
    """The reservoir's C++ pure process, solved on the pure loop (not a kelda.Process)."""


def solve(model, process):
    if isinstance(process, CppPure):
        problem.solve_pure(model)
    else:
        model.solve(process)


def measure_compiled(size, runs):
    """C++ virtual, C++ pure, compiled and pure compiled solves of the size, interleaved;
    copy-out after each."""
    reference = problem.reference_check_value(size)
    cpp_model, compiled_model = model_of(size), model_of(size)
    cpp, compiled = problem.ReservoirProcess(), kelda.compiled_process(
        transition=transition, stage_value=stage_value)
    pure = kelda.compiled_process(transition=transition, stage_value=stage_value, pure=True)
    paths = [("C++ virtual", cpp_model, cpp), ("compiled", compiled_model, compiled),
             ("C++ pure", model_of(size), CppPure()), ("compiled pure", model_of(size), pure)]
    times = {name: [] for name, _, _ in paths}
    copies = []
    # One solve of each first, not counted: it compiles, pages the tables in and is checked
    # table against table.
    for name, model, process in paths:
        solve(model, process)
        expect_identical(name, check_value(model), reference)
    cpp_tables = copy_out(cpp_model)
    for name, model, _ in paths[1:]:
        tables = copy_out(model)
        for result in RESULTS:
            if not np.array_equal(cpp_tables[result], tables[result]):
                raise Failure("%s: %s differ from the C++ process's" % (name, result))
    for run in range(runs):
        for name, model, process in paths if run % 2 == 0 else paths[::-1]:
            elapsed, _ = timed(lambda: solve(model, process))
            times[name].append(elapsed)
            expect_identical(name, check_value(model), reference)
        copies.append(timed(lambda: copy_out(compiled_model))[0])
    return reference, times, copies


def measure_python(size, runs):
    reference = problem.reference_check_value(size)
    model, process = model_of(size), PythonReservoir()
    times = []
    for _ in range(runs):
        elapsed, _ = timed(lambda: model.solve(process))
        times.append(elapsed)
        expect_identical("pure Python", check_value(model), reference)
    return reference, times


def report(size, runs, python_size, python_runs):
    print("kelda Python benchmark: %s" % machine())
    print()
    states, decisions, inflows = problem.SIZES[size]
    count = evaluations(size)
    print("Reservoir problem, T = %d, %s (NS %d, ND %d, K %d; %.1f M evaluations), one thread" % (
        problem.HORIZON, size, states, decisions, inflows, count / 1e6))
    reference, times, copies = measure_compiled(size, runs)
    cpp = statistics.median(times["C++ virtual"])
    compiled = statistics.median(times["compiled"])
    copy = statistics.median(copies)
    row("C++ process, virtual interface", "%s, %s" % (seconds(cpp), rate(count, cpp)))
    row("kelda.compiled_process (Numba)", "%s, %s" % (seconds(compiled), rate(count, compiled)))
    ratio = compiled / cpp
    row("compiled / C++ virtual", "%.2f" % ratio, "<= %.1f" % COMPILED_RATIO_TARGET,
        "met" if ratio <= COMPILED_RATIO_TARGET else "MISSED")
    row("  per run", " ".join("%.2f" % (c / v) for c, v in zip(times["compiled"],
                                                                 times["C++ virtual"])))
    cpp_pure = statistics.median(times["C++ pure"])
    compiled_pure = statistics.median(times["compiled pure"])
    row("C++ pure process, pure loop", "%s, %s" % (seconds(cpp_pure), rate(count, cpp_pure)))
    row("kelda.compiled_process(pure=True)", "%s, %s" % (seconds(compiled_pure),
                                                         rate(count, compiled_pure)))
    ratio = compiled_pure / cpp_pure
    row("compiled pure / C++ pure", "%.2f" % ratio, "<= %.1f" % PURE_RATIO_TARGET,
        "met" if ratio <= PURE_RATIO_TARGET else "MISSED")
    row("  per run", " ".join("%.2f" % (c / v) for c, v in zip(times["compiled pure"],
                                                                 times["C++ pure"])))
    row("copy-out of every result array", "%s (%d arrays)" % (seconds(copy), len(RESULTS)))
    share = copy / cpp
    row("copy-out / C++ virtual solve", "%.1f %%" % (share * 100), "< %d %%" % (
        COPY_SHARE_TARGET * 100), "met" if share < COPY_SHARE_TARGET else "MISSED")
    row("runs of each (medians shown)", "%d, interleaved" % runs)
    row("check value (every path, every run)", "%.12g" % reference, "identical", "yes")
    print()
    states, decisions, inflows = problem.SIZES[python_size]
    count = evaluations(python_size)
    print("Pure Python: a kelda.Process subclass, %s (NS %d, ND %d, K %d; %.2f M evaluations)" % (
        python_size, states, decisions, inflows, count / 1e6))
    reference, times = measure_python(python_size, python_runs)
    median = statistics.median(times)
    row("kelda.Process subclass", "%s, %s" % (seconds(median), rate(count, median)))
    row("time per evaluation", "%.2f us" % (median / count * 1e6))
    row("runs (median shown)", "%d" % python_runs)
    row("check value (every run)", "%.12g" % reference, "identical", "yes")


def main(argv):
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("--size", default="medium", choices=sorted(problem.SIZES),
                        help="size of the C++ and compiled solves (default medium)")
    parser.add_argument("--runs", type=int, default=7,
                        help="timed solves of each (default 7)")
    parser.add_argument("--python-size", default="small", choices=sorted(problem.SIZES),
                        help="size of the pure-Python solves (default small)")
    parser.add_argument("--python-runs", type=int, default=3,
                        help="timed pure-Python solves (default 3)")
    options = parser.parse_args(argv)
    try:
        report(options.size, max(1, options.runs), options.python_size,
               max(1, options.python_runs))
    except Failure as failure:
        print("FAILED: %s" % failure, file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
