"""kelda: finite-horizon stochastic dynamic programming on discretised grids.

A model (grids, constraints, random variables, objective, settings) is read from a model
document with Model.from_file or Model.from_string, or built with Model(...) from keyword
arguments. Its dynamics are a subclass of Process written in Python, or plain Python functions
compiled by Numba with compiled_process. Model.solve fills the solution table by backward
induction, Model.trace simulates the optimal policy, and the results come back as read-only
NumPy views of the table, one timestep at a time (see Table).
"""

from ._kelda import Bounds, Next, Point, Process, Stopped
from ._compiled import compiled_process
from ._model import Model, RandomVar, Space
from ._progress import Progress
from ._results import Table, Traces
from ._version import version as _version

__version__: str = _version()

__all__ = ["Bounds", "Model", "Next", "Point", "Process", "Progress", "RandomVar", "Space",
           "Stopped", "Table", "Traces", "compiled_process", "__version__"]
