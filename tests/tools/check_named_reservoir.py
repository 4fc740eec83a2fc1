"""The plots of the reservoir example with named variables against those of the example as it
is: the same data, the names and units on the axes.

    check_named_reservoir.py NAMED_OUTPUT_DIR UNNAMED_OUTPUT_DIR

Each folder holds the solution.tsv and traces.tsv that the example program wrote. Exits 1 with a
message on the first difference.
"""

import sys
from pathlib import Path

import numpy as np

sys.path.insert(0, str(Path(__file__).resolve().parents[2] / "tools"))
import keldaplot  # noqa: E402


def check(condition, message):
    if not condition:
        print(f"check_named_reservoir: {message}", file=sys.stderr)
        sys.exit(1)


def main(named_dir, unnamed_dir):
    named, unnamed = Path(named_dir), Path(unnamed_dir)
    policies = [keldaplot.draw_policy(keldaplot.read_solution(d / "solution.tsv"))
                for d in (named, unnamed)]
    labels = [(f.axes[0].get_ylabel(), f.axes[1].get_ylabel(), f.axes[0].get_title())
              for f in policies]
    check(labels[0] == ("storage [hm3]", "release [hm3]", "Policy: release"),
          f"named policy map labelled {labels[0]}")
    check(labels[1] == ("state_0", "dec_0", "Policy: dec_0"),
          f"unnamed policy map labelled {labels[1]}")
    grids = [keldaplot.policy_grid(keldaplot.read_solution(d / "solution.tsv"))
             for d in (named, unnamed)]
    check(np.array_equal(grids[0].values, grids[1].values, equal_nan=True) and
          np.array_equal(grids[0].levels, grids[1].levels), "the policy maps differ")

    reports = [keldaplot.read_traces(d / "traces.tsv") for d in (named, unnamed)]
    panels = [[ax.get_ylabel() for ax in keldaplot.draw_traces(r).axes] for r in reports]
    check(panels == [["storage [hm3]", "release [hm3]"], ["state_0", "dec_0"]],
          f"trace panels labelled {panels}")
    for a, b in zip(reports[0].traces, reports[1].traces):
        check(np.array_equal(a.state, b.state) and np.array_equal(a.decision, b.decision) and
              np.array_equal(a.final_state, b.final_state), f"trace {a.number} differs")
    keldaplot.save(policies[0], named / "policy.png")
    print(f"wrote {named / 'policy.png'}")


if __name__ == "__main__":
    main(*sys.argv[1:3])
