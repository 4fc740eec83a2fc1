"""Tests for tools/keldaplot.py: parsing of solution tables and trace reports, the
policy grid and trace panels built from them, and the command line."""

import math
import subprocess
import sys
import tempfile
import unittest
from pathlib import Path

import matplotlib.image

TOOL = Path(__file__).resolve().parents[2] / "tools" / "keldaplot.py"
sys.path.insert(0, str(TOOL.parent))
import keldaplot  # noqa: E402

PNG_SIGNATURE = b"\x89PNG\r\n\x1a\n"
CUT = "Exceeded max prints...\n"

# Two state variables (state_1 takes 5 and 7), one decision, timesteps 0..2 where 2 is
# the end of the horizon. Decisions 9 mark rows with state_1 = 7, 0 the terminal rows.
SOLUTION_HEADER = (" Time\t state_0  \t state_1  \t   dec_0  \t          Value"
                   "\tRiskLowState\tRiskHighState\tRiskInfValue\n")
SOLUTION_ROWS = [
    "0 0   5 1 10    0    0 0", "0 0   7 9 11 0 0 0",
    "0 0.5 5 2 12    0    0 0", "0 0.5 7 9 13 0 0 0",
    "0 1   5 3 1e+06 0.25 0 0", "0 1   7 9 15 0 0 0",
    "1 0   5 4 20    0    0 0", "1 0   7 9 21 0 0 0",
    "1 0.5 5 5 22    0    0 0", "1 0.5 7 9 23 0 0 0",
    "1 1   5 6 24    0    0 0", "1 1   7 9 25 0 0 0",
    "2 0   5 0 30    0    0 0", "2 0   7 0 31 0 0 0",
    "2 0.5 5 0 32    0    0 0", "2 0.5 7 0 33 0 0 0",
    "2 1   5 0 34    0    0 0", "2 1   7 0 35 0 0 0",
]

# One state variable, two decisions, timesteps 0..3.
SMALL_SOLUTION = (" Time\t state_0  \t   dec_0  \t   dec_1  \t          Value"
                  "\tRiskLowState\tRiskHighState\tRiskInfValue\n"
                  + "".join(f"{t}\t{s}\t{s}\t{t}\t{t + s}\t0\t0\t0\n"
                            for t in range(4) for s in range(3)))

# Two state variables, one decision, one random variable and two extras; every trace
# has two steps and a closing row.
TRACE_HEADER = ("Trace\t Time\t state_0  \t state_1  \t   dec_0  \t          Value"
                "\tRiskLowState\tRiskHighState\tRiskInfValue\t gen_value\t   rnd_0  "
                "\tcost\treward total\n")
TRACE_ROWS = [
    "0 0 10 1 2    5  0    0    0    0.3  1    1.5 2",
    "0 1 12 1 3    6  0    0.1  0    0.7  -1   1.5 3",
    "0 2 11 2 -999 11 -999 -999 -999 -999 -999 3   -999",
    "1 0 10 1 1    4  0    0    0    0.2  1    0.5 1",
    "1 1 8  1 4    7  0    0    0    0.9  -1   0.5 2",
    "1 2 9  2 -999 11 -999 -999 -999 -999 -999 1   -999",
    "2 0 10 1 5    3  0    0    0    0.5  1    0   0",
]

# SOLUTION_ROWS under a header that names every variable, two with units.
NAMED_SOLUTION_HEADER = (" Time\t level [m]\t      gate\tflow [m3/s]\t          Value"
                         "\tRiskLowState\tRiskHighState\tRiskInfValue\n")
# TRACE_ROWS under a header that names every variable.
NAMED_TRACE_HEADER = ("Trace\t Time\t level [m]\t      gate\tflow [m3/s]\t          Value"
                      "\tRiskLowState\tRiskHighState\tRiskInfValue\t gen_value\t   rnd_0  "
                      "\tcost\treward total\n")


def table(header, rows, tail=""):
    """A file's text: the header, then each row's space-separated fields joined by tabs."""
    return header + "".join("\t".join(row.split()) + "\n" for row in rows) + tail


class KeldaPlotTest(unittest.TestCase):
    def setUp(self):
        self._dir = tempfile.TemporaryDirectory()
        self.dir = Path(self._dir.name)

    def tearDown(self):
        self._dir.cleanup()

    def write(self, name, text):
        path = self.dir / name
        path.write_text(text)
        return path

    def assert_png(self, path, shape):
        data = path.read_bytes()
        self.assertEqual(data[:8], PNG_SIGNATURE)
        self.assertEqual(matplotlib.image.imread(path).shape, shape)

    def run_tool(self, *args):
        return subprocess.run([str(TOOL), *map(str, args)], capture_output=True, text=True)

    def test_reads_solution_columns_and_rows(self):
        sol = keldaplot.read_solution(self.write("sol.txt", table(SOLUTION_HEADER, SOLUTION_ROWS)))
        self.assertEqual(sol.state_names, ["state_0", "state_1"])
        self.assertEqual(sol.decision_names, ["dec_0"])
        self.assertFalse(sol.truncated)
        self.assertEqual(sol.time.tolist(), [0] * 6 + [1] * 6 + [2] * 6)
        self.assertEqual(sol.state[4].tolist(), [1.0, 5.0])
        self.assertEqual(sol.decision[:6, 0].tolist(), [1, 9, 2, 9, 3, 9])
        self.assertEqual(sol.value[4], 1e6)
        self.assertEqual(sol.risk[4].tolist(), [0.25, 0, 0])

    def test_policy_grid_holds_other_states_at_smallest_and_drops_horizon_end(self):
        sol = keldaplot.read_solution(self.write("sol.txt", table(SOLUTION_HEADER, SOLUTION_ROWS)))
        grid = keldaplot.policy_grid(sol)
        self.assertEqual(grid.times.tolist(), [0, 1])
        self.assertEqual(grid.levels.tolist(), [0, 0.5, 1])
        self.assertEqual(grid.values.tolist(), [[1, 4], [2, 5], [3, 6]])
        self.assertEqual(grid.fixed, [("state_1", 5.0)])
        fig = keldaplot.draw_policy(sol)
        self.assertEqual(fig.axes[0].get_title(), "Policy: dec_0 (state_1 = 5)")
        out = self.dir / "policy.png"
        keldaplot.save(fig, out)
        self.assert_png(out, (500, 800, 4))

    def test_solution_cut_at_row_limit_uses_rows_before_it(self):
        path = self.write("cut.txt", table(SOLUTION_HEADER, SOLUTION_ROWS[:9], CUT))
        sol = keldaplot.read_solution(path)
        self.assertTrue(sol.truncated)
        self.assertEqual(len(sol.time), 9)
        # The last timestep of a cut file is not the horizon end: it stays, with gaps.
        grid = keldaplot.policy_grid(sol)
        self.assertEqual(grid.times.tolist(), [0, 1])
        self.assertEqual(grid.values[:2].tolist(), [[1, 4], [2, 5]])
        self.assertEqual(grid.values[2, 0], 3)
        self.assertTrue(math.isnan(grid.values[2, 1]))
        out = self.dir / "cut.png"
        result = self.run_tool("policy", path, out)
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assert_png(out, (500, 800, 4))

    def test_reads_traces_with_random_variables_extras_and_cut(self):
        path = self.write("traces.txt", table(TRACE_HEADER, TRACE_ROWS, CUT))
        report = keldaplot.read_traces(path)
        self.assertEqual(report.state_names, ["state_0", "state_1"])
        self.assertEqual(report.decision_names, ["dec_0"])
        self.assertEqual(report.random_names, ["rnd_0"])
        self.assertEqual(report.extra_names, ["cost", "reward total"])
        self.assertTrue(report.truncated)
        self.assertEqual([t.number for t in report.traces], [0, 1, 2])
        first, last = report.traces[0], report.traces[2]
        self.assertEqual(first.time.tolist(), [0, 1])
        self.assertEqual(first.state.tolist(), [[10, 1], [12, 1]])
        self.assertEqual(first.decision.tolist(), [[2], [3]])
        self.assertEqual(first.value.tolist(), [5, 6])
        self.assertEqual((first.final_time, first.final_state.tolist(), first.total_value),
                         (2, [11, 2], 11))
        # The cut came before the last trace's closing row.
        self.assertEqual(last.time.tolist(), [0])
        self.assertEqual(last.state.tolist(), [[10, 1]])
        self.assertIsNone(last.final_time)
        self.assertIsNone(last.final_state)

    def test_trace_panels_show_final_state_but_no_closing_decision(self):
        report = keldaplot.read_traces(self.write("traces.txt", table(TRACE_HEADER, TRACE_ROWS)))
        fig = keldaplot.draw_traces(report, max_traces=2)
        self.assertEqual([ax.get_ylabel() for ax in fig.axes], ["state_0", "state_1", "dec_0"])
        self.assertEqual([len(ax.get_lines()) for ax in fig.axes], [2, 2, 2])
        state_0, state_1, dec_0 = (ax.get_lines()[1] for ax in fig.axes)
        self.assertEqual(list(state_0.get_xdata()), [0, 1, 2])
        self.assertEqual(list(state_0.get_ydata()), [10, 8, 9])
        self.assertEqual(list(state_1.get_ydata()), [1, 1, 2])
        self.assertEqual(list(dec_0.get_xdata()), [0, 1])
        self.assertEqual(list(dec_0.get_ydata()), [1, 4])
        self.assertEqual(fig._suptitle.get_text(), "Traces (2 of 3)")
        # The legend stands to the right of every panel, inside the figure: it covers no line.
        from matplotlib.backends.backend_agg import FigureCanvasAgg
        canvas = FigureCanvasAgg(fig)
        canvas.draw()
        renderer = canvas.get_renderer()
        legend = fig.axes[0].get_legend().get_window_extent(renderer)
        self.assertEqual([t.get_text() for t in fig.axes[0].get_legend().get_texts()],
                         ["trace 0", "trace 1"])
        for ax in fig.axes:
            self.assertGreater(legend.x0, ax.get_window_extent(renderer).x1)
        self.assertLessEqual(legend.x1, fig.bbox.x1)

    def test_command_line_writes_both_plots(self):
        sol = self.write("small.txt", SMALL_SOLUTION)
        traces = self.write("traces.txt", table(TRACE_HEADER, TRACE_ROWS))
        for args, out, shape in [
            (["policy", sol, "--decision", "1", "--title", "Stock"], "p.png", (500, 800, 4)),
            (["traces", traces, "--max-traces", "1"], "t.png", (750, 800, 4)),
        ]:
            with self.subTest(command=args[0]):
                path = self.dir / out
                result = self.run_tool(args[0], args[1], path, *args[2:])
                self.assertEqual(result.returncode, 0, result.stderr)
                self.assertEqual(result.stdout, f"wrote {path}\n")
                self.assert_png(path, shape)

    def test_command_line_rejects_missing_and_malformed_input(self):
        bad_cell = table(SOLUTION_HEADER, SOLUTION_ROWS[:2] + ["0 0.5 5 x 12 0 0 0"])
        short_row = table(TRACE_HEADER, TRACE_ROWS[:1] + ["0 1 12 1 3 6"])
        cases = [
            ("policy", self.dir / "absent.txt", "absent.txt"),
            ("policy", self.write("bad.txt", bad_cell), "bad.txt:4: not a number"),
            ("traces", self.write("short.txt", short_row), "short.txt:3: expected 13 cells, found 6"),
            ("policy", self.write("trace-as-sol.txt", table(TRACE_HEADER, TRACE_ROWS)),
             "trace-as-sol.txt:1: expected columns Time"),
            ("traces", self.write("sol-as-trace.txt", SMALL_SOLUTION),
             "sol-as-trace.txt:1: expected columns Trace"),
            ("policy", self.write("empty.txt", ""), "empty file"),
            ("traces", self.write("header-only.txt", TRACE_HEADER), "no traces to plot"),
        ]
        for command, path, message in cases:
            with self.subTest(file=path.name):
                out = self.dir / "out.png"
                result = self.run_tool(command, path, out)
                self.assertEqual(result.returncode, 1)
                self.assertEqual(result.stdout, "")
                self.assertEqual(len(result.stderr.splitlines()), 1, result.stderr)
                self.assertIn(message, result.stderr)
                self.assertFalse(out.exists())
        sol = self.write("small.txt", SMALL_SOLUTION)
        result = self.run_tool("policy", sol, self.dir / "out.png", "--decision", "2")
        self.assertEqual(result.returncode, 1)
        self.assertEqual(result.stderr, "keldaplot: no decision variable 2: the file has 2\n")

    def test_named_solution_labels_axes_with_names_and_units(self):
        for header, rows in [
            # Both kinds named: the rows tell the two state columns from the decision.
            (NAMED_SOLUTION_HEADER, SOLUTION_ROWS),
            # Named states, numbered decisions: the header tells.
            (NAMED_SOLUTION_HEADER.replace("flow [m3/s]", "   dec_0  "), SOLUTION_ROWS),
        ]:
            with self.subTest(header=header.split("\t")[3]):
                sol = keldaplot.read_solution(self.write("named.txt", table(header, rows)))
                self.assertEqual(sol.state_names, ["level", "gate"])
                self.assertEqual(sol.state_units, ["m", ""])
                self.assertEqual(sol.state[4].tolist(), [1.0, 5.0])
                self.assertEqual(sol.decision[:6, 0].tolist(), [1, 9, 2, 9, 3, 9])
        sol = keldaplot.read_solution(self.write("named.txt", table(NAMED_SOLUTION_HEADER,
                                                                    SOLUTION_ROWS)))
        self.assertEqual((sol.decision_names, sol.decision_units), (["flow"], ["m3/s"]))
        fig = keldaplot.draw_policy(sol)
        ax, colourbar = fig.axes
        self.assertEqual(ax.get_ylabel(), "level [m]")
        self.assertEqual(colourbar.get_ylabel(), "flow [m3/s]")
        self.assertEqual(ax.get_title(), "Policy: flow (gate = 5)")
        # The numbered header keeps its labels.
        sol = keldaplot.read_solution(self.write("sol.txt", table(SOLUTION_HEADER, SOLUTION_ROWS)))
        self.assertEqual(sol.state_units, ["", ""])
        self.assertEqual(keldaplot.draw_policy(sol).axes[0].get_ylabel(), "state_0")

    def test_named_traces_label_panels_and_split_at_the_closing_rows(self):
        report = keldaplot.read_traces(self.write("named.txt", table(NAMED_TRACE_HEADER,
                                                                     TRACE_ROWS)))
        self.assertEqual(report.state_names, ["level", "gate"])
        self.assertEqual(report.decision_names, ["flow"])
        self.assertEqual(report.traces[0].final_state.tolist(), [11, 2])
        fig = keldaplot.draw_traces(report)
        self.assertEqual([ax.get_ylabel() for ax in fig.axes], ["level [m]", "gate", "flow [m3/s]"])

    def test_closing_row_of_a_report_with_extras_but_no_random_variables(self):
        # The closing row holds -999 in the three risk cells and a total in the extra's.
        header = ("Trace\t Time\t state_0  \t   dec_0  \t          Value\tRiskLowState"
                  "\tRiskHighState\tRiskInfValue\tcost\n")
        rows = ["0 0 1 2 5 0 0 0 1.5", "0 1 3 -999 5 -999 -999 -999 1.5"]
        trace = keldaplot.read_traces(self.write("extras.txt", table(header, rows))).traces[0]
        self.assertEqual(trace.time.tolist(), [0])
        self.assertEqual((trace.final_time, trace.final_state.tolist(), trace.total_value),
                         (1, [3], 5))

    def test_rows_that_do_not_tell_the_kinds_apart_need_states(self):
        # One state and two decisions, the first of them the same in every row: a second state
        # would fit the rows as well.
        header = (" Time\t     stock\t     order\t      ship\t          Value"
                  "\tRiskLowState\tRiskHighState\tRiskInfValue\n")
        text = header + "".join(f"{t}\t{s}\t1\t{s + t}\t0\t0\t0\t0\n"
                                for t in range(3) for s in range(3))
        path = self.write("undecided.txt", text)
        out = self.dir / "out.png"
        result = self.run_tool("policy", path, out)
        self.assertEqual(result.returncode, 1)
        self.assertEqual(result.stderr, f"keldaplot: {path}:1: the rows do not tell the named "
                                        "state columns from the named decision columns; give "
                                        "--states N\n")
        sol = keldaplot.read_solution(path, states=1)
        self.assertEqual((sol.state_names, sol.decision_names), (["stock"], ["order", "ship"]))
        result = self.run_tool("policy", path, out, "--states", "1", "--decision", "ship")
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertEqual(keldaplot.read_solution(path, states=2).decision_names, ["ship"])
        with self.assertRaisesRegex(keldaplot.InputError, "--states 4 is not between 1 and the 3"):
            keldaplot.read_solution(path, states=4)

    def test_fix_holds_other_state_variables_at_the_given_value(self):
        sol = keldaplot.read_solution(self.write("named.txt", table(NAMED_SOLUTION_HEADER,
                                                                    SOLUTION_ROWS)))
        for fix in [{1: 7.0}, {1: 7.0000000001}]:
            grid = keldaplot.policy_grid(sol, 0, fix)
            self.assertEqual(grid.values.tolist(), [[9, 9], [9, 9], [9, 9]])
            self.assertEqual(grid.fixed, [("gate", 7.0)])
        self.assertEqual(keldaplot.draw_policy(sol, 0, None, {1: 7}).axes[0].get_title(),
                         "Policy: flow (gate = 7)")
        for fix, message in [({1: 6.0}, "gate = 6 is not a value of the file; the nearest is 5"),
                             ({0: 0.5}, "cannot fix level: state variable 0 is the y axis"),
                             ({2: 1.0}, "cannot fix state_2: the file has 2 state variables")]:
            with self.subTest(fix=fix):
                with self.assertRaisesRegex(keldaplot.InputError, message):
                    keldaplot.policy_grid(sol, 0, fix)

    def test_command_line_fixes_by_number_or_name(self):
        named = self.write("named.txt", table(NAMED_SOLUTION_HEADER, SOLUTION_ROWS))
        numbered = self.write("sol.txt", table(SOLUTION_HEADER, SOLUTION_ROWS))
        out = self.dir / "out.png"
        for path, args in [(numbered, ["--fix", "state_1=7"]), (named, ["--fix", "gate=7"]),
                           (named, ["--fix", "state_1=7", "--decision", "flow"])]:
            with self.subTest(args=args):
                result = self.run_tool("policy", path, out, *args)
                self.assertEqual(result.returncode, 0, result.stderr)
                self.assert_png(out, (500, 800, 4))
        for path, args, message in [
            (named, ["--fix", "width=7"], "keldaplot: no state variable width: the file has "
                                          "level, gate\n"),
            (named, ["--fix", "gate=7", "--fix", "state_1=5"], "keldaplot: state_1 is fixed "
                                                                "twice\n"),
            (named, ["--decision", "speed"], "keldaplot: no decision variable speed: the file "
                                             "has flow\n"),
        ]:
            with self.subTest(args=args):
                result = self.run_tool("policy", path, out, *args)
                self.assertEqual(result.returncode, 1)
                self.assertEqual(result.stderr, message)
        result = self.run_tool("policy", named, out, "--fix", "gate")
        self.assertEqual(result.returncode, 2)
        self.assertIn("'gate' is not NAME=VALUE with a number VALUE", result.stderr)


if __name__ == "__main__":
    unittest.main()
