"""A first model in Python, cell by cell (# %% cells run one at a time in Jupyter, VS Code or
Spyder, or all at once as a script):

    python3 quickstart.py [output folder]

A shop holds 0 to 20 units of stock and each week orders 0 to 10 more; demand is 0 to 4 units.
It earns 5 a unit sold, pays 2 a unit ordered and 0.5 a unit left over. kelda finds the best
order for every stock and week, the figures show the policy and three simulated seasons, and
the solution is saved as text and read back into a fresh model.
"""

# %% The dynamics: plain functions, compiled by Numba into C callbacks.
import os
import sys

import matplotlib

if "ipykernel" not in sys.modules:
    matplotlib.use("Agg")  # as a script: files only, no window
import matplotlib.pyplot as plt  # noqa: E402
import numpy as np  # noqa: E402

import kelda  # noqa: E402

OUT = sys.argv[1] if len(sys.argv) > 1 and "ipykernel" not in sys.modules else "quickstart-output"
os.makedirs(OUT, exist_ok=True)


def transition(state, decision, random, t, next_state):
    stock = state[0] + decision[0]
    next_state[0] = max(0.0, stock - random[0])
    return stock <= 20.0  # False: more than the shop holds


def stage_value(state, decision, random, t, next_state):
    sold = min(state[0] + decision[0], random[0])
    return 5.0 * sold - 2.0 * decision[0] - 0.5 * next_state[0]


process = kelda.compiled_process(transition=transition, stage_value=stage_value)

# %% The model: grids, horizon, demand and the traces to simulate.
def build_model():
    return kelda.Model(
        states=[kelda.Space(0, 20, 21, name="stock", unit="units")],
        decisions=[kelda.Space(0, 10, 11, name="order", unit="units")],
        num_timesteps=8, direction="maximize", tie="lowdecision", discount=0.99,
        random_vars=kelda.RandomVar([0, 1, 2, 3, 4], [0.1, 0.2, 0.4, 0.2, 0.1]),
        num_traces=3, initial_state=[5], random_seed=42)


model = build_model()
print(model)

# %% Solve and simulate.
model.solve(process)
model.trace(process)
print("best order in week 0 by stock:", model.decisions[0][:, 0])
print("expected value from stock 5: %.2f" % model.value(0, [5]))
print("value of each season:", model.traces.totals["Value"])

# %% The policy: the order for every week and stock (model.decisions[t] is week t's column).
stock = model.state_grid(0)[0]
figure, axes = plt.subplots(figsize=(7, 4))
image = axes.imshow(np.asarray(model.decisions)[:, :, 0].T, origin="lower", aspect="auto",
                    extent=(-0.5, model.num_timesteps - 0.5, stock[0] - 0.5, stock[-1] + 0.5))
axes.set_xlabel("week")
axes.set_ylabel("stock, units")
figure.colorbar(image, label="best order, units")
figure.savefig(os.path.join(OUT, "policy.png"))

# %% The traces: stock and order of each simulated season.
traces = model.traces
figure, axes = plt.subplots(figsize=(7, 4))
for k in range(model.num_traces):
    steps = traces["Trace"] == k
    axes.step(traces["Time"][steps], traces["state_0"][steps], where="post",
              label="season %d: stock" % k)
    axes.plot(traces["Time"][steps], traces["dec_0"][steps], "o:", label="season %d: order" % k)
axes.set_xlabel("week")
axes.set_ylabel("units")
axes.legend(fontsize="small")
figure.savefig(os.path.join(OUT, "traces.png"))

# %% Save the solution and read it back into a fresh model: the same policy, no solve.
path = os.path.join(OUT, "solution.tsv")
model.save_solution(path)
again = build_model()
print("read back whole:", again.load_solution(path))
print("same orders:", np.array_equal(again.decisions, model.decisions))
