"""Monthly operation of a hydropower and irrigation reservoir, solved with kelda from Python.

    python3 reservoir.py [OUTPUT_DIR] [--python]

The model document is examples/reservoir/reservoir.xml, the same as the C++ example's; the
dynamics below are those of examples/reservoir/Reservoir.h, in the same arithmetic, so both give
the same solution and traces to the last bit. By default they are compiled by Numba; --python
runs them as a kelda.Process subclass instead (slower: every call goes through the interpreter).
"""

import os
import sys

import numba
import numpy as np

import kelda

HERE = os.path.dirname(os.path.abspath(__file__))
MODEL = os.path.join(HERE, "..", "reservoir", "reservoir.xml")

# Water that downstream users need each month, hm3; price of electricity, euro per MWh.
DEMAND = np.array([2, 2, 2, 6, 10, 14, 16, 14, 10, 6, 2, 2], dtype=np.float64)
PRICE = np.array([72, 70, 64, 55, 50, 52, 58, 60, 60, 64, 68, 72], dtype=np.float64)
SHORTFALL_PENALTY = 40.0  # thousand euros per hm3 of unmet demand
MWH_PER_HM3_METRE = 2.4525  # 90 % efficient turbines
MINIMUM_POOL, CAPACITY = 10.0, 100.0  # the ends of the state grid, hm3


# Helpers of the dynamics are compiled too, so that the compiled functions can call them.
@numba.njit
def head(storage):
    return 50.0 + 0.2 * storage


@numba.njit
def release_of(state, decision, random, tracing):
    """The release; while tracing cut to the water there is, keeping the minimum pool."""
    release = decision[0]
    if tracing:
        release = min(release, max(0.0, state[0] + random[0] - MINIMUM_POOL))
        decision[0] = release
    return release


def transition(state, decision, random, t, next_state, tracing):
    release = release_of(state, decision, random, tracing)
    end = state[0] + random[0] - release
    spill = max(0.0, end - CAPACITY)
    next_state[0] = end - spill
    return True


@numba.njit
def energy_of(state, release, end):
    return MWH_PER_HM3_METRE * release * head(0.5 * (state[0] + end))


def stage_value(state, decision, random, t, next_state):
    release = decision[0]
    energy = energy_of(state, release, next_state[0])
    shortfall = max(0.0, DEMAND[t % 12] - release)
    return PRICE[t % 12] * energy / 1000.0 - SHORTFALL_PENALTY * shortfall


def extra(state, decision, random, t, next_state, out):
    release = decision[0]
    out[0] = energy_of(state, release, next_state[0])
    out[1] = max(0.0, state[0] + random[0] - release - CAPACITY)
    out[2] = max(0.0, DEMAND[t % 12] - release)


HEADERS = ["energy_MWh", "spill_hm3", "shortfall_hm3"]


def compiled_reservoir():
    """The reservoir's dynamics compiled by Numba."""
    return kelda.compiled_process(transition=transition, stage_value=stage_value, extra=extra,
                                  extra_headers=HEADERS)


class PythonReservoir(kelda.Process):
    """The same dynamics as a Process subclass, run by the interpreter."""

    def transition(self, next_state, state_bounds, decision_bounds):
        c = self.current
        return transition(c.state, c.decision, c.random, c.timestep, next_state, self.tracing)

    def stage_value(self):
        c = self.current
        return stage_value(c.state, c.decision, c.random, c.timestep, c.next.values)

    def extra_headers(self):
        return HEADERS

    def extra(self):
        c = self.current
        out = np.zeros(3)
        extra(c.state, c.decision, c.random, c.timestep, c.next.values, out)
        return list(out)

    def extra_accumulate(self):
        return [True, True, True]


def main(argv):
    output = next((a for a in argv if not a.startswith("--")), "reservoir-output")
    os.makedirs(output, exist_ok=True)
    model = kelda.Model.from_file(MODEL)
    process = PythonReservoir() if "--python" in argv else compiled_reservoir()
    model.execute(process, os.path.join(output, "solution.tsv"),
                  os.path.join(output, "errors.tsv"), os.path.join(output, "traces.tsv"))
    print("Solved in %d sweeps, last change %.3g" % (len(model.errors), model.errors[-1]))
    for storage in (10, 40, 70, 100):
        print("  storage %3d hm3: release %4.1f hm3 in January, value %8.1f k-euro" % (
            storage, model.policy(0, storage)[0], model.value(0, storage)))
    traces = model.traces
    print("  mean traced monthly value %.1f k-euro" % traces["Value"].mean())


if __name__ == "__main__":
    main(sys.argv[1:])
