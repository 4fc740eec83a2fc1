"""Plots the reservoir's optimal release per month and storage with matplotlib.

    python3 plot_policy.py [policy.png]
"""

import sys

import matplotlib

matplotlib.use("Agg")
import matplotlib.pyplot as plt  # noqa: E402

import kelda  # noqa: E402
import reservoir  # noqa: E402


def main(path):
    model = kelda.Model.from_file(reservoir.MODEL)
    model.solve(reservoir.compiled_reservoir())
    storage = model.state_grid(0)[0]
    figure, axes = plt.subplots(figsize=(8, 5))
    image = axes.imshow(model.decisions[:, :, 0].T, origin="lower", aspect="auto",
                        extent=(-0.5, model.num_timesteps - 0.5, storage[0], storage[-1]))
    axes.set_xlabel("month (0 = January)")
    axes.set_ylabel("storage, hm3")
    figure.colorbar(image, label="optimal release, hm3")
    figure.savefig(path)
    print("wrote", path)


if __name__ == "__main__":
    main(sys.argv[1] if len(sys.argv) > 1 else "policy.png")
