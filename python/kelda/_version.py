"""The version of the package kelda: that of its installed distribution's metadata, or, where
the package is imported from a build tree or a checkout (no metadata of its own), the version the
project declares (pyproject.toml)."""

import os

_DECLARED = "0.1.0"


def version() -> str:
    try:
        from importlib import metadata
    except ImportError:  # Python 3.7
        return _DECLARED
    try:
        distribution = metadata.distribution("kelda")
    except metadata.PackageNotFoundError:
        return _DECLARED
    # Metadata of another kelda (installed elsewhere on the path) does not say this one's version.
    here = os.path.dirname(os.path.abspath(__file__))
    there = os.path.abspath(str(distribution.locate_file("kelda")))
    return distribution.version if os.path.realpath(here) == os.path.realpath(there) else _DECLARED
