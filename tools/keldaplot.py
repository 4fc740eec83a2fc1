#!/usr/bin/python3
"""Plot kelda solution tables and trace reports as PNG images.

Usage:
    keldaplot policy SOLUTION_FILE OUT.png [--decision K] [--fix NAME=VALUE]... [--title T]
                     [--states N]
    keldaplot traces TRACE_FILE OUT.png [--max-traces N] [--states N]

(tools/keldaplot.py in the source tree; installed with the library as keldaplot.)

``policy`` draws a policy map from a solution table: timestep on the x axis,
state variable 0 on the y axis and the value of decision variable K (default 0;
a number or the variable's name) as colour. With several state variables, only
the rows where every other state variable sits at one value are drawn: the
value given with --fix (``--fix state_1=2`` or ``--fix inflow=2``; repeat it
for more variables; the value must be one the file holds), else the smallest
value in the file; the title says which values those are. The last timestep of
a complete file is the end of the horizon, which holds terminal values but no
decisions, so it is left out.

``traces`` draws one panel per state variable and one per decision variable,
with one line per trace (the first N, default 20) over time. State panels
include the closing row of each trace, which carries its final state.

Names and units. Columns are numbered (state_0, dec_0) or, for a model whose
variables of a kind are all named, headed by the names: "storage", or
"storage [hm3]" for a variable with a unit. Axes are labelled with the header,
so with the name and the unit. When both kinds are named, the header alone does
not say where the states end and the decisions begin: the tool finds it in the
rows (in a solution table, the state columns of each timestep are the only
leading columns that hold every combination of their values once; in a trace
report, the closing rows hold -999 in every decision column), and refuses the
file when the rows do not settle it; --states N then gives the number of state
variables.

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

    state_names: list      # "state_0", "state_1", ... or the variables' names
    decision_names: list   # "dec_0", "dec_1", ... or the variables' names
    time: np.ndarray       # (rows,) integer timesteps
    state: np.ndarray      # (rows, states)
    decision: np.ndarray   # (rows, decisions)
    value: np.ndarray      # (rows,)
    risk: np.ndarray       # (rows, 3): low state, high state, infinite value
    truncated: bool        # True when the file ended at the row limit
    state_units: list = None     # per state variable, its unit ("" for none)
    decision_units: list = None  # per decision variable, its unit ("" for none)

    def __post_init__(self):
        self.state_units = self.state_units or [""] * len(self.state_names)
        self.decision_units = self.decision_units or [""] * len(self.decision_names)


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
    state_units: list = None
    decision_units: list = None

    def __post_init__(self):
        self.state_units = self.state_units or [""] * len(self.state_names)
        self.decision_units = self.decision_units or [""] * len(self.decision_names)


def label(name, unit):
    """The axis label of a variable: its name, with its unit in brackets when it has one."""
    return f"{name} [{unit}]" if unit else name


def split_column(cell):
    """Return (name, unit) of a header cell: "storage [hm3]" gives ("storage", "hm3")."""
    if cell.endswith("]") and " [" in cell:
        at = cell.rindex(" [")
        return cell[:at], cell[at + 2:-1]
    return cell, ""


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


def _trailing_run(names, prefix):
    """Return how many of the names end in the run prefix0, prefix1, ... prefix<k-1>."""
    for k in range(len(names), 0, -1):
        if names[len(names) - k:] == [f"{prefix}{i}" for i in range(k)]:
            return k
    return 0


def _parse_table_header(path, names, start):
    """Parse a solution-table header beginning at names[start].

    Returns (variable columns, number of state columns or None when the header
    does not say, index just past the header).
    """
    _expect(path, names, start, ["Time"])
    tail = next((p for p in range(start + 1, len(names))
                 if names[p:p + len(TAIL_COLUMNS)] == TAIL_COLUMNS), None)
    if tail is None:
        if not _indexed_run(names, start + 1, "state_"):
            raise InputError(f"{path}:1: expected a state_0 column after Time")
        run = start + 1 + len(_indexed_run(names, start + 1, "state_"))
        _expect(path, names, run + len(_indexed_run(names, run, "dec_")), TAIL_COLUMNS)
    middle = names[start + 1:tail]
    states = len(_indexed_run(middle, 0, "state_"))
    if states == 0:
        decisions = _trailing_run(middle, "dec_")
        states = len(middle) - decisions if decisions else None
    if states == 0 or not middle:
        raise InputError(f"{path}:1: expected a state_0 column after Time")
    return middle, states, tail + len(TAIL_COLUMNS)


def _columns(path, middle, states):
    """Split the variable columns into (state names, state units, decision names,
    decision units)."""
    if not 1 <= states <= len(middle):
        raise InputError(f"{path}:1: --states {states} is not between 1 and the "
                         f"{len(middle)} variable columns")
    cells = [split_column(cell) for cell in middle]
    return ([n for n, _ in cells[:states]], [u for _, u in cells[:states]],
            [n for n, _ in cells[states:]], [u for _, u in cells[states:]])


def _undecided(path):
    return InputError(f"{path}:1: the rows do not tell the named state columns from the named "
                      "decision columns; give --states N")


def _solution_states(path, time, variables, truncated):
    """The number of state columns of named solution columns, read from the rows.

    The rows of a timestep are the points of its state grid, so the state columns
    hold every combination of their values exactly once; more leading columns
    (a decision added) or fewer (a state left out) do so only by coincidence. The
    timestep a cut file ends in and the end of the horizon are not used.
    """
    blocks = np.split(variables, np.flatnonzero(np.diff(time)) + 1) if len(time) else []
    blocks = blocks[:-1]   # the end of the horizon, or the timestep a cut file ends in
    found = []
    for states in range(1, variables.shape[1]):
        if blocks and all(len(np.unique(b[:, :states], axis=0)) == len(b) ==
                          np.prod([len(np.unique(b[:, j])) for j in range(states)])
                          for b in blocks):
            found.append(states)
    if len(found) != 1:
        raise _undecided(path)
    return found[0]


def _trace_states(path, variables, risks):
    """The number of state columns of named trace columns: closing rows (-999 in every risk
    cell) hold -999 in every decision column and the final state in the state columns."""
    closing = variables[np.all(risks == NO_VALUE, axis=1)]
    if not len(closing):
        raise _undecided(path)
    states = variables.shape[1]
    while states > 0 and np.all(closing[:, states - 1] == NO_VALUE):
        states -= 1
    if not 1 <= states < variables.shape[1]:
        raise _undecided(path)
    return states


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


def read_solution(path, states=None):
    """Read a solution table into a Solution; states gives the number of state
    variables when the header does not (see the module's description)."""
    header, rows, truncated = _read_lines(path)
    middle, found, width = _parse_table_header(path, header, 0)
    if width != len(header):
        raise InputError(f"{path}:1: unexpected column {header[width]!r} after RiskInfValue")
    values = _numbers(path, rows, width)
    time = _integers(path, rows, 0, "time")
    if np.any(np.diff(time) < 0):
        line = rows[int(np.argmax(np.diff(time) < 0)) + 1][0]
        raise InputError(f"{path}:{line}: timesteps must not decrease")
    if states is None:
        states = found if found is not None else \
            _solution_states(path, time, values[:, 1:1 + len(middle)], truncated)
    state_names, state_units, decision_names, decision_units = _columns(path, middle, states)
    s, d = len(state_names), len(decision_names)
    return Solution(
        state_names=state_names,
        decision_names=decision_names,
        time=time,
        state=values[:, 1:1 + s],
        decision=values[:, 1 + s:1 + s + d],
        value=values[:, 1 + s + d],
        risk=values[:, 2 + s + d:5 + s + d],
        truncated=truncated,
        state_units=state_units,
        decision_units=decision_units,
    )


def read_traces(path, states=None):
    """Read a trace report into a TraceReport; states as for read_solution."""
    header, rows, truncated = _read_lines(path)
    _expect(path, header, 0, ["Trace"])
    middle, found, pos = _parse_table_header(path, header, 1)
    randoms = []
    if pos < len(header) and header[pos] == "gen_value":
        randoms = _indexed_run(header, pos + 1, "rnd_")
        pos += 1 + len(randoms)
    extras = header[pos:]
    values = _numbers(path, rows, len(header))
    numbers = _integers(path, rows, 0, "trace number")
    times = _integers(path, rows, 1, "time")
    k = len(middle)
    risk_columns = slice(3 + k, 6 + k)
    if states is None:
        states = found if found is not None else \
            _trace_states(path, values[:, 2:2 + k], values[:, risk_columns])
    state_names, state_units, decision_names, decision_units = _columns(path, middle, states)
    s, d = len(state_names), len(decision_names)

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
    return TraceReport(state_names, decision_names, randoms, extras, traces, truncated,
                       state_units, decision_units)


@dataclass
class PolicyGrid:
    """Decision values on the (state_0 level, timestep) grid of a solution."""

    times: np.ndarray    # (columns,) timesteps
    levels: np.ndarray   # (rows,) values of state variable 0, increasing
    values: np.ndarray   # (rows, columns); NaN where the file has no row
    fixed: list          # [(name, value)] of the other state variables held fixed


def variable_index(names, text, kind):
    """The index of the variable that text names: its number, its numbered name
    (state_1, dec_0) or its name in the file's header."""
    prefix = "state_" if kind == "state" else "dec_"
    if text.isdigit():
        return int(text)
    if text.startswith(prefix) and text[len(prefix):].isdigit():
        return int(text[len(prefix):])
    if text in names:
        return names.index(text)
    known = ", ".join(names)
    raise InputError(f"no {kind} variable {text}: the file has {known}")


def _file_value(solution, i, wanted):
    """The value of state variable i in the file that wanted stands for (within 1e-6 relative)."""
    values = np.unique(solution.state[:, i])
    nearest = float(values[np.argmin(np.abs(values - wanted))])
    if abs(nearest - wanted) > 1e-6 * max(1.0, abs(nearest)):
        raise InputError(f"{solution.state_names[i]} = {wanted:g} is not a value of the file; "
                         f"the nearest is {nearest:g}")
    return nearest


def policy_grid(solution, decision=0, fix=None):
    """Arrange decision variable `decision` of a solution on its state_0 × time grid.

    fix maps the index of another state variable to the value it is held at;
    the state variables it leaves out are held at their smallest value.
    """
    fix = dict(fix or {})
    if not 0 <= decision < len(solution.decision_names):
        raise InputError(f"no decision variable {decision}: the file has "
                         f"{len(solution.decision_names)}")
    for i in fix:
        if not 1 <= i < len(solution.state_names):
            shown = solution.state_names[i] if i == 0 else f"state_{i}"
            raise InputError(f"cannot fix {shown}: " + (
                "state variable 0 is the y axis of the map" if i == 0 else
                f"the file has {len(solution.state_names)} state variables"))
    keep = np.ones(len(solution.time), dtype=bool)
    if not solution.truncated and len(solution.time):
        keep &= solution.time != solution.time.max()   # the end of the horizon
    fixed = []
    for i, name in enumerate(solution.state_names[1:], start=1):
        value = _file_value(solution, i, fix[i]) if i in fix else solution.state[:, i].min()
        fixed.append((name, float(value)))
        keep &= solution.state[:, i] == value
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


def draw_policy(solution, decision=0, title=None, fix=None):
    """Return a Figure with the policy map of decision variable `decision`, the
    other state variables held as policy_grid holds them."""
    grid = policy_grid(solution, decision, fix)
    name = solution.decision_names[decision]
    title = title if title is not None else f"Policy: {name}"
    if grid.fixed:
        units = dict(zip(solution.state_names, solution.state_units))
        title += " (" + ", ".join(f"{n} = {v:g}" + (f" {units[n]}" if units[n] else "")
                                  for n, v in grid.fixed) + ")"

    fig = Figure(figsize=POLICY_SIZE, dpi=DPI)
    ax = fig.add_subplot()
    mesh = ax.pcolormesh(_edges(grid.times.astype(float)), _edges(grid.levels),
                         np.ma.masked_invalid(grid.values), cmap="viridis", shading="flat")
    fig.colorbar(mesh, ax=ax, label=label(name, solution.decision_units[decision]))
    ax.set_xlabel("timestep")
    ax.set_ylabel(label(solution.state_names[0], solution.state_units[0]))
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

    names = report.state_names + report.decision_names
    units = report.state_units + report.decision_units
    for ax, name, unit in zip(axes, names, units):
        ax.set_ylabel(label(name, unit))
        ax.grid(True, alpha=0.3)
    axes[-1].set_xlabel("time")
    axes[-1].xaxis.set_major_locator(MaxNLocator(integer=True))
    if len(traces) <= 10:
        # Outside the panels, to their right, so that it covers no line.
        axes[0].legend(fontsize="small", loc="upper left", bbox_to_anchor=(1.01, 1.0),
                       borderaxespad=0.0)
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


def _fixed(text):
    """An argument NAME=VALUE of --fix, as (NAME, VALUE)."""
    name, sep, value = text.rpartition("=")
    try:
        number = float(value)
    except ValueError:
        number = None
    if not sep or not name or number is None:
        raise argparse.ArgumentTypeError(f"{text!r} is not NAME=VALUE with a number VALUE")
    return name, number


def _fix_indices(solution, fixes):
    """The state indices and values of the --fix arguments."""
    fix = {}
    for name, value in fixes:
        i = variable_index(solution.state_names, name, "state")
        if i in fix:
            raise InputError(f"{name} is fixed twice")
        fix[i] = value
    return fix


def main(argv=None):
    """Run the command line; returns the exit code."""
    parser = argparse.ArgumentParser(prog="keldaplot", description=__doc__.split("\n")[0])
    commands = parser.add_subparsers(dest="command", required=True)
    policy = commands.add_parser("policy", help="policy map from a solution table")
    policy.add_argument("input", metavar="SOLUTION_FILE")
    policy.add_argument("out", metavar="OUT.png")
    policy.add_argument("--decision", default="0", metavar="K",
                        help="decision variable to colour by: its number or name (default 0)")
    policy.add_argument("--fix", type=_fixed, action="append", default=[], metavar="NAME=VALUE",
                        help="hold the state variable NAME (state_1 or its name) at VALUE; "
                             "repeatable (default: each at its smallest value)")
    policy.add_argument("--title", metavar="T", help="plot title")
    policy.add_argument("--states", type=_positive, metavar="N",
                        help="number of state variables, for a header that names both kinds "
                             "when the rows do not tell")
    traces = commands.add_parser("traces", help="trace plots from a trace report")
    traces.add_argument("input", metavar="TRACE_FILE")
    traces.add_argument("out", metavar="OUT.png")
    traces.add_argument("--max-traces", type=_positive, default=20, metavar="N",
                        help="plot at most N traces (default 20)")
    traces.add_argument("--states", type=_positive, metavar="N",
                        help="number of state variables, for a header that names both kinds "
                             "when the rows do not tell")
    args = parser.parse_args(argv)

    try:
        if args.command == "policy":
            solution = read_solution(args.input, args.states)
            decision = variable_index(solution.decision_names, args.decision, "decision")
            fig = draw_policy(solution, decision, args.title, _fix_indices(solution, args.fix))
        else:
            fig = draw_traces(read_traces(args.input, args.states), args.max_traces)
        save(fig, args.out)
    except InputError as e:
        print(f"keldaplot: {e}", file=sys.stderr)
        return 1
    print(f"wrote {args.out}")
    return 0


if __name__ == "__main__":
    sys.exit(main())
