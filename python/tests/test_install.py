"""pip install . into fresh virtual environments, pip wheel . installed elsewhere, a clear refusal
where the interpreter has no NumPy, then the examples; cmake --install into a fresh prefix, then
the package from there."""

import glob
import os
import subprocess
import sys
import sysconfig

import pytest

SOURCE = os.environ.get("KELDA_SOURCE_DIR",
                        os.path.abspath(os.path.join(os.path.dirname(__file__), "..", "..")))
sys.path.insert(0, os.path.join(SOURCE, "python", "backend"))
import kelda_build_backend  # noqa: E402


def run_examples(python, work, env):
    examples = os.path.join(SOURCE, "examples", "python")
    for script, args in (("inventory.py", []), ("reservoir.py", [os.path.join(work, "out")])):
        run = subprocess.run([python, os.path.join(examples, script)] + args, check=True,
                             capture_output=True, text=True, cwd=work, env=env)
        assert run.stdout


@pytest.mark.install
def test_pip_installs_the_package_and_the_examples_run(tmp_path):
    work = os.environ.get("KELDA_INSTALL_WORK", str(tmp_path))
    os.makedirs(work, exist_ok=True)
    # Another python3 first on the PATH (as pyenv puts one there): the build must not use it.
    other = os.path.join(work, "other-python")
    os.makedirs(other, exist_ok=True)
    for name in ("python3", "python"):
        with open(os.path.join(other, name), "w") as f:
            f.write("#!/bin/sh\necho 'not this python' >&2\nexit 1\n")
        os.chmod(os.path.join(other, name), 0o755)
    env = {k: v for k, v in os.environ.items() if k != "PYTHONPATH"}
    env["PATH"] = other + os.pathsep + env["PATH"]
    venv = os.path.join(work, "venv")
    subprocess.run([sys.executable, "-m", "venv", "--clear", "--system-site-packages", venv],
                   check=True)
    python = os.path.join(venv, "bin", "python")
    subprocess.run([python, "-m", "pip", "install", "--no-index", SOURCE], check=True, cwd=work,
                   env=env)
    where, version = subprocess.run(
        [python, "-c", "import kelda; print(kelda.__file__); print(kelda.__version__)"],
        check=True, capture_output=True, text=True, cwd=work, env=env).stdout.split()
    assert where.startswith(venv)
    # The version of the installed distribution's metadata.
    metadata = subprocess.run(
        [python, "-c", "from importlib import metadata; print(metadata.version('kelda'))"],
        check=True, capture_output=True, text=True, cwd=work, env=env).stdout.split()
    assert [version] == metadata == [kelda_build_backend._project()["version"]]
    run_examples(python, work, env)

    # A wheel built by the system Python, installed elsewhere (a folder of its own).
    wheels, target = os.path.join(work, "wheels"), os.path.join(work, "target")
    subprocess.run([sys.executable, "-m", "pip", "wheel", "--no-deps", "--no-index", "-w", wheels,
                    SOURCE], check=True, cwd=work, env=env)
    wheel = glob.glob(os.path.join(wheels, "kelda-*.whl"))
    assert [os.path.basename(w) for w in wheel] == [
        "kelda-0.1.0-%s.whl" % kelda_build_backend._tag()]
    subprocess.run([sys.executable, "-m", "pip", "install", "--no-deps", "--no-index", "--upgrade",
                    "--target", target, wheel[0]], check=True, cwd=work, env=env)
    run_examples(sys.executable, work, dict(env, PYTHONPATH=target))

    # A virtual environment without Debian's packages has no NumPy: refused before building.
    bare = os.path.join(work, "bare")
    subprocess.run([sys.executable, "-m", "venv", "--clear", bare], check=True)
    bare_python = os.path.join(bare, "bin", "python")
    refused = subprocess.run([bare_python, "-m", "pip", "install", "--no-index", SOURCE],
                             cwd=work, env=env, capture_output=True, text=True)
    assert refused.returncode != 0
    said = [line.strip() for line in (refused.stdout + refused.stderr).splitlines()]
    expected = kelda_build_backend.NO_NUMPY.format(python=bare_python).splitlines()
    start = said.index(expected[0].strip())
    assert said[start:start + len(expected)] == [line.strip() for line in expected]


def loaded_from(python, work, env, code):
    """The paths of the package, of the module and of libkelda as the interpreter loads them."""
    script = code + (
        "\nimport kelda, kelda._kelda\n"
        "print(kelda.__file__)\nprint(kelda._kelda.__file__)\n"
        "print(sorted({line.split()[-1] for line in open('/proc/self/maps')"
        " if 'libkelda' in line})[0])\n")
    return subprocess.run([python, "-c", script], check=True, capture_output=True, text=True,
                          cwd=work, env=env).stdout.split("\n")


@pytest.mark.install
def test_cmake_installs_the_package_into_the_prefix_beside_the_library(tmp_path):
    build = os.environ["KELDA_BUILD_DIR"]
    prefix = tmp_path / "prefix"
    subprocess.run([os.environ["KELDA_CMAKE_COMMAND"], "--install", build, "--prefix",
                    str(prefix)], check=True, capture_output=True)
    installed = prefix / os.environ["KELDA_PYTHON_INSTALL_DIR"]
    env = {k: v for k, v in os.environ.items() if k not in ("PYTHONPATH", "LD_LIBRARY_PATH")}
    env["PYTHONPATH"] = str(installed.parent)
    # A compiled and a Python process solve the same model to the same values: the storage
    # stays, the best stage value is 2 s, three timesteps give 6 s.
    code = (
        "import numpy as np, kelda\n"
        "def transition(s, d, r, t, n):\n"
        "    n[0] = s[0]\n"
        "    return True\n"
        "def stage_value(s, d, r, t, n):\n"
        "    return d[0] * s[0]\n"
        "class P(kelda.Process):\n"
        "    def transition(self, n, sb, db):\n"
        "        c = self.current\n"
        "        return transition(c.state, c.decision, c.random, c.timestep, n)\n"
        "    def stage_value(self):\n"
        "        c = self.current\n"
        "        return stage_value(c.state, c.decision, c.random, c.timestep, c.next.values)\n"
        "m = kelda.Model([(0, 4, 5)], [(0, 2, 3)], 3)\n"
        "m.solve(kelda.compiled_process(transition=transition, stage_value=stage_value))\n"
        "compiled = m.values\n"
        "m.solve(P())\n"
        "assert np.array_equal(compiled, m.values)\n"
        "assert compiled[0].tolist() == [0.0, 6.0, 12.0, 18.0, 24.0]\n")
    package, module, library = loaded_from(sys.executable, str(tmp_path), env, code)[:3]
    assert package == str(installed / "__init__.py")
    assert module.startswith(str(installed) + os.sep)
    assert os.path.realpath(library).startswith(str(prefix / "lib") + os.sep)


@pytest.mark.install
def test_cmake_installs_the_package_where_the_interpreter_looks_for_packages():
    # Into the prefix the build was configured for (as cmake --install build does), the package
    # goes to a folder on the interpreter's own path: for Debian's python3 and /usr/local,
    # /usr/local/lib/python3.X/dist-packages.
    prefix = os.environ["KELDA_INSTALL_PREFIX"]
    if not sysconfig.get_path("platlib").startswith(prefix + os.sep):
        pytest.skip("this interpreter looks for packages outside " + prefix)
    folder = os.path.join(prefix, os.path.dirname(os.environ["KELDA_PYTHON_INSTALL_DIR"]))
    path = subprocess.run([sys.executable, "-I", "-c", "import sys; print(chr(10).join(sys.path))"],
                          check=True, capture_output=True, text=True).stdout.split("\n")
    assert folder in path
