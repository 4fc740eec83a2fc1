"""What reading the results of a solved model costs from Python: the loop over the timesteps that
reads one timestep of a result at a time, through the views (model.values[t]) and through a copy
of the whole table per read (model.values.to_numpy()[t], what every read cost before the views),
and the look-ups at many states at once.

    PYTHONPATH=build-bench/python python3 bench/python_results.py [--runs N]

The model: T 500 (501 timesteps of values), 201 states, 11 decisions, 3 realisations, solved once
by a compiled process. Each figure is the median of N interleaved runs (default 7).
"""

import argparse
import statistics
import time

import numpy as np

import kelda

T, STATES, DECISIONS = 500, 201, 11
READS = 1000


def transition(state, decision, random, t, next_state):
    after = state[0] + random[0] - decision[0]
    next_state[0] = min(max(after, 0.0), 100.0)
    return True


def stage_value(state, decision, random, t, next_state):
    return decision[0] * (1.0 + 0.01 * state[0])


def solved_model():
    m = kelda.Model([kelda.Space(0, 100, STATES)], [kelda.Space(0, 10, DECISIONS)], T,
                    random_vars=kelda.RandomVar([0, 5, 10], [0.25, 0.5, 0.25]),
                    interpolation="multilinear")
    m.solve(kelda.compiled_process(transition=transition, stage_value=stage_value))
    return m


def timed(f):
    start = time.perf_counter()
    f()
    return time.perf_counter() - start


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--runs", type=int, default=7)
    runs = parser.parse_args().runs
    m = solved_model()
    states = np.linspace(0.0, 100.0, 1000).reshape(-1, 1)
    cases = {
        "1000 reads of values[t] (views)":
            lambda: [m.values[t % T] for t in range(READS)],
        "1000 reads of values[t] (a copy of the table each)":
            lambda: [m.values.to_numpy()[t % T] for t in range(READS)],
        "1000 reads of decisions[t] (one timestep gathered each)":
            lambda: [m.decisions[t % T] for t in range(READS)],
        "1000 reads of decisions[t] (a copy of the table each)":
            lambda: [m.decisions.to_numpy()[t % T] for t in range(READS)],
        "value(0, states) of 1000 states, vectorised":
            lambda: m.value(0, states),
        "value(0, state) of 1000 states, one call each":
            lambda: [m.value(0, s) for s in states],
    }
    figures = {name: [] for name in cases}
    for run in range(runs):
        order = list(cases) if run % 2 == 0 else list(reversed(cases))
        for name in order:
            figures[name].append(timed(cases[name]))
    print("T %d, %d states, %d decisions; median of %d interleaved runs" % (
        T, STATES, DECISIONS, runs))
    for name, values in figures.items():
        print("  %-58s %9.3f ms" % (name, statistics.median(values) * 1e3))


if __name__ == "__main__":
    main()
