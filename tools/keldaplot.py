#!/usr/bin/python3
"""Plot kelda solution tables and trace reports as PNG images.

Usage:
    tools/keldaplot.py policy SOLUTION_FILE OUT.png [--decision K] [--title T]
    tools/keldaplot.py traces TRACE_FILE OUT.png [--max-traces N]

``policy`` draws a policy map from a solution table: timestep on the x axis,
state variable 0 on the y axis and the value of decision variable K (default 0)
as colour. With several state variables, only the rows where every other state
variable sits at its smallest value in the file are drawn, and the title says
which values those are. The last timestep of a complete file is the end of the
horizon, which holds terminal values but no decisions, so it is left out.

``traces`` draws one panel per state variable and one per decision variable,
with one line per trace (the first N, default 20) over time. State panels
include the closing row of each trace, which carries its final state.

Both read the tab-separated text files that kelda writes. A file cut short by
a row limit ends with a line "Exceeded max prints..."; the rows before it are
used. On success the tool prints one line naming the file written; for an
unreadable or malformed input it prints one line on stderr and exits with 1.

The parsing functions (read_solution, read_traces, policy_grid) are separate
from the drawing ones (draw_policy, draw_traces, save) so each can be used and
tested on its own.
"""

import argparse
import sys
from dataclasses import dataclass
from typing import Optional

import matplotlib

matplotlib.use("Agg")  # no display needed: images are only written to files

import numpy as np  # noqa: E402
from matplotlib.figure import Figure  # noqa: E402
from matplotlib.ticker import MaxNLocator  # noqa: E402

# The line a row-limited writer puts after its last row.
TRUNCATION_MARK = "Exceeded max prints"
# The value written in cells that have no meaning in a trace's closing row.
NO_VALUE = -999.0
# The columns that close every solution-table header, after the decisions.
TAIL_COLUMNS = ["Value", "RiskLowState", "RiskHighState", "RiskInfValue"]

# Figure sizes in inches, and the resolution of the written images.
POLICY_SIZE = (8.0, 5.0)
TRACE_WIDTH = 8.0
TRACE_PANEL_HEIGHT = 2.5
DPI = 100


class InputError(Exception):
    """An input file that cannot be read or does not have the expected layout."""


# ---------------------------------------------------------------------------
# Parsing
# ---------------------------------------------------------------------------

@dataclass
class Solution:
    """The rows of a solution table, one per state per timestep."""

    state_names: list      # "state_0", "state_1", ...
    decision_names: list   # "dec_0", "dec_1", ...
    time: np.ndarray       # (rows,) integer timesteps
    state: np.ndarray      # (rows, states)
    decision: np.ndarray   # (rows, decisions)
    value: np.ndarray      # (rows,)
    risk: np.ndarray       # (rows, 3): low state, high state, infinite value
    truncated: bool        # True when the file ended at the row limit


@dataclass
class Trace:
    """One simulated trace: its steps, then the final state from its closing row."""

    number: int
    time: np.ndarray                 # (steps,) timesteps
    state: np.ndarray                # (steps, states)
    decision: np.ndarray             # (steps, decisions)
    value: np.ndarray                # (steps,) value reported at each step
    final_time: Optional[int]        # None when the file was cut before the closing row
    final_state: Optional[np.ndarray]
    total_value: Optional[float]


@dataclass
class TraceReport:
    """All traces of a trace report, in file order."""

    state_names: list
    decision_names: list
    random_names: list     # "rnd_0", ... (empty for a model without random variables)
    extra_names: list      # names of the extra values the model reports
    traces: list
    truncated: bool


def _read_lines(path):
    """Return (header cells, [(line number, cells)], truncated) for a tab-separated file.

    Cells are stripped of surrounding spaces. Reading stops at the truncation
    line; blank lines are skipped.
    """
    try:
        with open(path, encoding="utf-8") as f:
            text = f.read()
    except (OSError, UnicodeDecodeError) as e:
        raise InputError(f"cannot read {path}: {getattr(e, 'strerror', None) or e}") from None
    header, rows, truncated = None, [], False
    for number, line in enumerate(text.splitlines(), start=1):
        if line.startswith(TRUNCATION_MARK):
            truncated = True
            break
        if not line.strip():
            continue
        cells = [cell.strip() for cell in line.split("\t")]
        if header is None:
            header = cells
        else:
            rows.append((number, cells))
    if header is None:
        raise InputError(f"{path}: empty file, expected a header line")
    return header, rows, truncated


def _indexed_run(names, start, prefix):
    """Return the names prefix0, prefix1, ... found consecutively from names[start]."""
    run = []
    while start + len(run) < len(names) and names[start + len(run)] == f"{prefix}{len(run)}":
        run.append(names[start + len(run)])
    return run


def _expect(path, names, start, wanted):
    """Check that names[start:] begins with the column names in wanted."""
    found = names[start:start + len(wanted)]
    if found != wanted:
        shown = "\t".join(found) if found else "end of line"
        raise InputError(f"{path}:1: expected columns {' '.join(wanted)}, found {shown!r}")


def _parse_table_header(path, names, start):
    """Parse a solution-table header beginning at names[start].

    Returns (state names, decision names, index just past the header).
    """
    _expect(path, names, start, ["Time"])
    states = _indexed_run(names, start + 1, "state_")
    if not states:
        raise InputError(f"{path}:1: expected a state_0 column after Time")
    decisions = _indexed_run(names, start + 1 + len(states), "dec_")
    tail = start + 1 + len(states) + len(decisions)
    _expect(path, names, tail, TAIL_COLUMNS)
    return states, decisions, tail + len(TAIL_COLUMNS)


def _numbers(path, rows, width):
    """Convert the cells of every row to floats, as a (rows, width) array."""
    values = np.empty((len(rows), width))
    for i, (line, cells) in enumerate(rows):
        if len(cells) != width:
            raise InputError(f"{path}:{line}: expected {width} cells, found {len(cells)}")
        try:
            values[i] = [float(cell) for cell in cells]
        except ValueError:
            raise InputError(f"{path}:{line}: not a number in {cells}") from None
    return values


def _integers(path, rows, column, name):
    """Return column `column` of every row as integers (timesteps, trace numbers)."""
    out = np.empty(len(rows), dtype=int)
    for i, (line, cells) in enumerate(rows):
        try:
            out[i] = int(cells[column])
        except ValueError:
            raise InputError(f"{path}:{line}: {name} {cells[column]!r} is not an integer") from None
    return out


def read_solution(path):
    """Read a solution table into a Solution."""
    header, rows, truncated = _read_lines(path)
    states, decisions, width = _parse_table_header(path, header, 0)
    if width != len(header):
        raise InputError(f"{path}:1: unexpected column {header[width]!r} after RiskInfValue")
    values = _numbers(path, rows, width)
    time = _integers(path, rows, 0, "time")
    if np.any(np.diff(time) < 0):
        line = rows[int(np.argmax(np.diff(time) < 0)) + 1][0]
        raise InputError(f"{path}:{line}: timesteps must not decrease")
    s, d = len(states), len(decisions)
    return Solution(
        state_names=states,
        decision_names=decisions,
        time=time,
        state=values[:, 1:1 + s],
        decision=values[:, 1 + s:1 + s + d],
        value=values[:, 1 + s + d],
        risk=values[:, 2 + s + d:5 + s + d],
        truncated=truncated,
    )


def read_traces(path):
    """Read a trace report into a TraceReport."""
    header, rows, truncated = _read_lines(path)
    _expect(path, header, 0, ["Trace"])
    states, decisions, pos = _parse_table_header(path, header, 1)
    randoms = []
    if pos < len(header) and header[pos] == "gen_value":
        randoms = _indexed_run(header, pos + 1, "rnd_")
        pos += 1 + len(randoms)
    extras = header[pos:]
    values = _numbers(path, rows, len(header))
    numbers = _integers(path, rows, 0, "trace number")
    times = _integers(path, rows, 1, "time")
    s, d = len(states), len(decisions)
    risk_columns = slice(4 + s + d, 7 + s + d)

    traces = []
    # Rows of one trace are consecutive; split wherever the trace number changes.
    starts = [i for i in range(len(rows)) if i == 0 or numbers[i] != numbers[i - 1]] + [len(rows)]
    for begin, end in zip(starts[:-1], starts[1:]):
        if any(t.number == numbers[begin] for t in traces):
            raise InputError(f"{path}:{rows[begin][0]}: trace {numbers[begin]} appears twice")
        # The closing row is marked by -999 in its risk cells, which real steps never hold.
        closed = bool(np.all(values[end - 1, risk_columns] == NO_VALUE))
        last_step = end - 1 if closed else end
        if np.any(np.diff(times[begin:end]) <= 0):
            raise InputError(f"{path}:{rows[begin][0]}: times of trace {numbers[begin]} must increase")
        steps = values[begin:last_step]
        traces.append(Trace(
            number=int(numbers[begin]),
            time=times[begin:last_step],
            state=steps[:, 2:2 + s],
            decision=steps[:, 2 + s:2 + s + d],
            value=steps[:, 2 + s + d],
            final_time=int(times[end - 1]) if closed else None,
            final_state=values[end - 1, 2:2 + s] if closed else None,
            total_value=float(values[end - 1, 2 + s + d]) if closed else None,
        ))
    return TraceReport(states, decisions, randoms, extras, traces, truncated)


@dataclass
class PolicyGrid:
    """Decision values on the (state_0 level, timestep) grid of a solution."""

    times: np.ndarray    # (columns,) timesteps
    levels: np.ndarray   # (rows,) values of state variable 0, increasing
    values: np.ndarray   # (rows, columns); NaN where the file has no row
    fixed: list          # [(name, value)] of the other state variables held fixed


def policy_grid(solution, decision=0):
    """Arrange decision variable `decision` of a solution on its state_0 × time grid."""
    if not 0 <= decision < len(solution.decision_names):
        raise InputError(f"no decision variable {decision}: the file has "
                         f"{len(solution.decision_names)}")
    keep = np.ones(len(solution.time), dtype=bool)
    if not solution.truncated and len(solution.time):
        keep &= solution.time != solution.time.max()   # the end of the horizon
    fixed = []
    for i, name in enumerate(solution.state_names[1:], start=1):
        smallest = solution.state[:, i].min()
        fixed.append((name, float(smallest)))
        keep &= solution.state[:, i] == smallest
    if not keep.any():
        raise InputError("no rows with decisions to plot")

    time, level = solution.time[keep], solution.state[keep, 0]
    times, levels = np.unique(time), np.unique(level)
    values = np.full((len(levels), len(times)), np.nan)
    rows, columns = np.searchsorted(levels, level), np.searchsorted(times, time)
    if len(set(zip(rows, columns))) != len(rows):
        raise InputError("rows repeat a (time, state_0) pair, so they do not form a grid")
    values[rows, columns] = solution.decision[keep, decision]
    return PolicyGrid(times, levels, values, fixed)


# ---------------------------------------------------------------------------
# Drawing
# ---------------------------------------------------------------------------

def _edges(centres):
    """Cell edges around sorted cell centres: midpoints, extended half a cell at each end."""
    if len(centres) == 1:
        return np.array([centres[0] - 0.5, centres[0] + 0.5])
    middle = (centres[:-1] + centres[1:]) / 2
    return np.concatenate(([2 * centres[0] - middle[0]], middle, [2 * centres[-1] - middle[-1]]))


def draw_policy(solution, decision=0, title=None):
    """Return a Figure with the policy map of decision variable `decision`."""
    grid = policy_grid(solution, decision)
    name = solution.decision_names[decision]
    title = title if title is not None else f"Policy: {name}"
    if grid.fixed:
        title += " (" + ", ".join(f"{n} = {v:g}" for n, v in grid.fixed) + ")"

    fig = Figure(figsize=POLICY_SIZE, dpi=DPI)
    ax = fig.add_subplot()
    mesh = ax.pcolormesh(_edges(grid.times.astype(float)), _edges(grid.levels),
                         np.ma.masked_invalid(grid.values), cmap="viridis", shading="flat")
    fig.colorbar(mesh, ax=ax, label=name)
    ax.set_xlabel("timestep")
    ax.set_ylabel(solution.state_names[0])
    ax.xaxis.set_major_locator(MaxNLocator(integer=True))
    ax.set_title(title)
    return fig


def draw_traces(report, max_traces=20):
    """Return a Figure with one panel per state and decision variable, one line per trace."""
    traces = report.traces[:max_traces]
    if not traces:
        raise InputError("no traces to plot")
    panels = len(report.state_names) + len(report.decision_names)
    fig = Figure(figsize=(TRACE_WIDTH, TRACE_PANEL_HEIGHT * panels), dpi=DPI)
    axes = fig.subplots(panels, 1, sharex=True, squeeze=False)[:, 0]

    for k, trace in enumerate(traces):
        colour = f"C{k % 10}"   # the same colour for a trace in every panel
        # State panels: the steps, followed by the final state of the closing row.
        time, state = trace.time, trace.state
        if trace.final_time is not None:
            time = np.append(time, trace.final_time)
            state = np.vstack([state, trace.final_state])
        for i in range(len(report.state_names)):
            axes[i].plot(time, state[:, i], color=colour, marker=".", label=f"trace {trace.number}")
        # Decision panels: steps only; the closing row holds no decisions.
        for j in range(len(report.decision_names)):
            axes[len(report.state_names) + j].plot(trace.time, trace.decision[:, j],
                                                   color=colour, marker=".")

    for ax, name in zip(axes, report.state_names + report.decision_names):
        ax.set_ylabel(name)
        ax.grid(True, alpha=0.3)
    axes[-1].set_xlabel("time")
    axes[-1].xaxis.set_major_locator(MaxNLocator(integer=True))
    if len(traces) <= 10:
        axes[0].legend(fontsize="small", loc="best")
    shown = f"{len(traces)} of {len(report.traces)}" if len(traces) < len(report.traces) \
        else f"{len(traces)}"
    fig.suptitle(f"Traces ({shown})")
    fig.tight_layout()
    return fig


def save(fig, out):
    """Write a figure to `out` as PNG."""
    try:
        fig.savefig(out, format="png")
    except OSError as e:
        raise InputError(f"cannot write {out}: {e.strerror or e}") from None


# ---------------------------------------------------------------------------
# Command line
# ---------------------------------------------------------------------------

def _positive(text):
    number = int(text)
    if number < 1:
        raise argparse.ArgumentTypeError("must be at least 1")
    return number


def main(argv=None):
    """Run the command line; returns the exit code."""
    parser = argparse.ArgumentParser(prog="keldaplot", description=__doc__.split("\n")[0])
    commands = parser.add_subparsers(dest="command", required=True)
    policy = commands.add_parser("policy", help="policy map from a solution table")
    policy.add_argument("input", metavar="SOLUTION_FILE")
    policy.add_argument("out", metavar="OUT.png")
    policy.add_argument("--decision", type=int, default=0, metavar="K",
                        help="decision variable to colour by (default 0)")
    policy.add_argument("--title", metavar="T", help="plot title")
    traces = commands.add_parser("traces", help="trace plots from a trace report")
    traces.add_argument("input", metavar="TRACE_FILE")
    traces.add_argument("out", metavar="OUT.png")
    traces.add_argument("--max-traces", type=_positive, default=20, metavar="N",
                        help="plot at most N traces (default 20)")
    args = parser.parse_args(argv)

    try:
        if args.command == "policy":
            fig = draw_policy(read_solution(args.input), args.decision, args.title)
        else:
            fig = draw_traces(read_traces(args.input), args.max_traces)
        save(fig, args.out)
    except InputError as e:
        print(f"keldaplot: {e}", file=sys.stderr)
        return 1
    print(f"wrote {args.out}")
    return 0


if __name__ == "__main__":
    sys.exit(main())
