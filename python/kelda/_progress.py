"""Progress reports of a solve or a trace, and the one-line bar that progress=True shows."""

import collections
import sys

Progress = collections.namedtuple(
    "Progress", ["stage", "step", "sweep", "max_sweeps", "done", "total", "seconds"])
Progress.__doc__ = """What a solve or a trace has done, as given to a progress callback.

stage       "solve" or "trace"
step        solve: the timestep just solved (sweeps run from T - 1 down to 0);
            trace: the trace just finished
sweep       solve: the sweep under way, from 0; trace: 0
max_sweeps  the most sweeps the solve may run (it may converge earlier); trace: 1
done        timesteps solved over all sweeps, or traces finished
total       done at the end of the run (for a solve an upper bound)
seconds     seconds since the run started
"""


class Bar:
    """A one-line progress bar on standard error: stage, timestep, sweep and time left."""

    def __init__(self, stream=None, width=30):
        self.stream = stream if stream is not None else sys.stderr
        self.width = width

    def __call__(self, progress):
        share = progress.done / progress.total if progress.total else 1.0
        filled = int(round(share * self.width))
        left = progress.seconds * (1.0 - share) / share if share > 0 else 0.0
        if progress.stage == "solve":
            where = "timestep %d, sweep %d/%d" % (progress.step, progress.sweep + 1,
                                                  progress.max_sweeps)
        else:
            where = "trace %d/%d" % (progress.done, progress.total)
        self.stream.write("\r%s %s [%s%s] %3.0f%% %.1f s left " % (
            progress.stage, where, "#" * filled, " " * (self.width - filled), share * 100, left))
        if progress.done == progress.total:
            self.stream.write("\n")
        self.stream.flush()
        return True


def callback(progress):
    """The low-level callback for a progress argument: None, True (a Bar) or a callable taking a
    Progress and returning False to stop."""
    if progress is None or progress is False:
        return None
    report = Bar() if progress is True else progress
    if not callable(report):
        raise TypeError("progress must be a bool or a callable, not %s" % type(progress).__name__)

    def low_level(*fields):
        return report(Progress(*fields)) is not False

    return low_level
