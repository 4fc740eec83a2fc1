"""Draws the accuracy table of kelda_accuracy (a tab-separated file) as a log-log plot of the
largest and mean error of the values against the number of storage points, one line per value
interpolation, written as a PNG beside the table.

    python3 bench/accuracy_plot.py build-bench/bench/accuracy.tsv
"""

import csv
import os
import sys

import matplotlib

matplotlib.use("Agg")
import matplotlib.pyplot as plt  # noqa: E402


def main(path):
    rows = list(csv.DictReader(open(path), delimiter="\t"))
    figure, axes = plt.subplots(figsize=(6, 4.5))
    for setting, colour in (("nearest", "tab:red"), ("multilinear", "tab:blue")):
        mine = [r for r in rows if r["setting"] == setting]
        states = [int(r["states"]) for r in mine]
        axes.loglog(states, [float(r["max_error"]) for r in mine], "o-", color=colour,
                    label=setting + ", max")
        axes.loglog(states, [float(r["mean_error"]) for r in mine], "s--", color=colour,
                    label=setting + ", mean")
    axes.set_xlabel("storage grid points NS")
    axes.set_ylabel("|value - reference value| at timestep 0")
    axes.set_title("Reservoir values against NS = 10001")
    axes.grid(True, which="both", alpha=0.3)
    axes.legend()
    figure.tight_layout()
    target = os.path.splitext(path)[0] + ".png"
    figure.savefig(target, dpi=100)
    print("Wrote " + target)


if __name__ == "__main__":
    main(sys.argv[1] if len(sys.argv) > 1 else "accuracy.tsv")
