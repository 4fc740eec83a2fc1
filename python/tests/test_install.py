"""pip install --no-build-isolation . in a fresh virtual environment, then the examples."""

import os
import subprocess
import sys

import pytest

SOURCE = os.environ.get("KELDA_SOURCE_DIR",
                        os.path.abspath(os.path.join(os.path.dirname(__file__), "..", "..")))


@pytest.mark.install
def test_pip_installs_the_package_and_the_examples_run(tmp_path):
    work = os.environ.get("KELDA_INSTALL_WORK", str(tmp_path))
    venv = os.path.join(work, "venv")
    subprocess.run([sys.executable, "-m", "venv", "--clear", "--system-site-packages", venv],
                   check=True)
    python = os.path.join(venv, "bin", "python")
    subprocess.run([python, "-m", "pip", "install", "--no-build-isolation", "--no-deps",
                    "--no-index", SOURCE], check=True, cwd=work)
    examples = os.path.join(SOURCE, "examples", "python")
    env = {k: v for k, v in os.environ.items() if k != "PYTHONPATH"}
    where = subprocess.run([python, "-c", "import kelda; print(kelda.__file__)"], check=True,
                           capture_output=True, text=True, cwd=work, env=env).stdout
    assert where.startswith(venv)
    for script, args in (("inventory.py", []), ("reservoir.py", [os.path.join(work, "out")])):
        run = subprocess.run([python, os.path.join(examples, script)] + args, check=True,
                             capture_output=True, text=True, cwd=work, env=env)
        assert run.stdout
