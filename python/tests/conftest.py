import os
import sys

SOURCE = os.environ.get("KELDA_SOURCE_DIR",
                        os.path.abspath(os.path.join(os.path.dirname(__file__), "..", "..")))
sys.path.insert(0, os.path.join(SOURCE, "examples", "python"))


def pytest_configure(config):
    config.addinivalue_line("markers", "install: installs the package into a virtual environment")
