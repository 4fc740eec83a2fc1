"""The build backend of the package kelda (PEP 517), which pip runs for `pip install .` and
`pip wheel .`: it builds the library and the module kelda._kelda with CMake for the interpreter
that runs it, and writes the wheel itself, so that it needs no package beyond the standard
library (neither setuptools nor wheel), with or without build isolation, and nothing is
downloaded.

The package metadata is the [project] table of pyproject.toml. KELDA_SETUP_CMAKE_ARGS holds
further CMake options, split as a shell splits words, given after the package's own (the tests
build the package with the options of the build they test); CMAKE_BUILD_PARALLEL_LEVEL the
number of compile jobs (default: the cores, at most 4). The CMake build folder is build-python/
in the source tree, so that a second install compiles only what changed.
"""

import base64
import hashlib
import io
import os
import re
import shlex
import shutil
import subprocess
import sys
import sysconfig
import tarfile
import zipfile

SOURCE = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))

# What to do where this interpreter cannot import NumPy, which kelda needs at run time and which
# cannot be downloaded here.
NO_NUMPY = """kelda needs NumPy, which {python} cannot import.
Install kelda with a Python that has NumPy:
  - Debian's Python with Debian's NumPy (apt-get install python3-numpy):
        /usr/bin/python3 -m pip install --break-system-packages .
  - a virtual environment that sees Debian's packages:
        /usr/bin/python3 -m venv --system-site-packages venv && venv/bin/pip install .
  - or, where a package index is reachable, install NumPy into this Python first:
        {python} -m pip install numpy"""
NO_CMAKE = "kelda is built with CMake, which is not on the PATH: install it (apt-get install cmake)."


def _project():
    """The [project] table of pyproject.toml: name, version, description, requires-python,
    dependencies and optional-dependencies."""
    with open(os.path.join(SOURCE, "pyproject.toml"), encoding="utf-8") as f:
        text = f.read()
    try:
        import tomllib
        return tomllib.loads(text)["project"]
    except ImportError:  # before Python 3.11: the plain keys and lists this file holds
        return _plain_toml(text)["project"]


def _plain_toml(text):
    tables, table = {}, None
    for line in text.splitlines():
        line = line.split("#", 1)[0].strip()
        header = re.fullmatch(r"\[([^\]]+)\]", line)
        if header:
            table = tables
            for key in header.group(1).split("."):
                table = table.setdefault(key.strip(), {})
        elif "=" in line and table is not None:
            key, value = (part.strip() for part in line.split("=", 1))
            strings = re.findall(r'"([^"]*)"', value)
            table[key.strip('"')] = strings if value.startswith("[") else strings[0]
    return tables


def _metadata(project):
    lines = ["Metadata-Version: 2.1", "Name: " + project["name"],
             "Version: " + project["version"], "Summary: " + project.get("description", "")]
    if "requires-python" in project:
        lines.append("Requires-Python: " + project["requires-python"])
    lines += ["Requires-Dist: " + d for d in project.get("dependencies", [])]
    for extra, requirements in project.get("optional-dependencies", {}).items():
        lines.append("Provides-Extra: " + extra)
        lines += ['Requires-Dist: %s; extra == "%s"' % (r, extra) for r in requirements]
    return "\n".join(lines) + "\n"


def _tag():
    """The wheel tag of this interpreter: cp311-cp311-linux_x86_64."""
    python = "cp%d%d" % sys.version_info[:2]
    platform = re.sub(r"[-.]", "_", sysconfig.get_platform())
    return "%s-%s-%s" % (python, python, platform)


def _dist_info(project):
    return "%s-%s.dist-info" % (project["name"], project["version"])


def _require_numpy():
    # Under build isolation this process sees only its own build environment: the interpreter
    # is asked with its ordinary path.
    env = {k: v for k, v in os.environ.items() if k not in ("PYTHONPATH", "PYTHONNOUSERSITE")}
    found = subprocess.run([sys.executable, "-c", "import numpy"], env=env,
                           stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL).returncode == 0
    if not found:
        raise SystemExit(NO_NUMPY.format(python=sys.executable))
    if shutil.which("cmake") is None:
        raise SystemExit(NO_CMAKE)


def _build(staging):
    """Builds the package with CMake and installs it into staging/kelda."""
    build = os.path.join(SOURCE, "build-python", "cmake-%s" % _tag())
    jobs = os.environ.get("CMAKE_BUILD_PARALLEL_LEVEL", str(min(os.cpu_count() or 1, 4)))
    subprocess.check_call([
        "cmake", "-S", SOURCE, "-B", build, "-DCMAKE_BUILD_TYPE=Release",
        "-DBUILD_TESTING=OFF", "-DKELDA_EXAMPLES=OFF", "-DKELDA_PYTHON=ON",
        "-DKELDA_MPI=OFF", "-DKELDA_CHECK_COMMAND=OFF",
        "-DKELDA_PYTHON_BUNDLE_LIBRARY=ON", "-DPython3_EXECUTABLE=" + sys.executable,
        "-DKELDA_PYTHON_INSTALL_DIR=" + os.path.join(staging, "kelda")]
        + shlex.split(os.environ.get("KELDA_SETUP_CMAKE_ARGS", "")))
    subprocess.check_call(["cmake", "--build", build, "--parallel", jobs])
    subprocess.check_call(["cmake", "--install", build, "--component", "python"])


def _package_files(folder):
    """The files of the installed package, relative to folder: a symbolic link (the library's
    soname) stands for the file it names, which is then left out."""
    names = sorted(os.listdir(folder))
    linked = {os.path.basename(os.path.realpath(os.path.join(folder, n)))
              for n in names if os.path.islink(os.path.join(folder, n))}
    for name in names:
        path = os.path.join(folder, name)
        if os.path.isdir(path) or (name in linked and not os.path.islink(path)):
            continue
        yield name, path


def _record_line(name, data):
    digest = base64.urlsafe_b64encode(hashlib.sha256(data).digest()).rstrip(b"=").decode()
    return "%s,sha256=%s,%d" % (name, digest, len(data))


def get_requires_for_build_wheel(config_settings=None):
    return []


def get_requires_for_build_sdist(config_settings=None):
    return []


def prepare_metadata_for_build_wheel(metadata_directory, config_settings=None):
    _require_numpy()
    project = _project()
    folder = os.path.join(metadata_directory, _dist_info(project))
    os.makedirs(folder, exist_ok=True)
    with open(os.path.join(folder, "METADATA"), "w", encoding="utf-8") as f:
        f.write(_metadata(project))
    return os.path.basename(folder)


def build_wheel(wheel_directory, config_settings=None, metadata_directory=None):
    _require_numpy()
    project = _project()
    staging = os.path.join(SOURCE, "build-python", "staging-%s" % _tag())
    shutil.rmtree(staging, ignore_errors=True)
    _build(staging)
    name = "%s-%s-%s.whl" % (project["name"], project["version"], _tag())
    info = _dist_info(project)
    files = [("kelda/" + n, open(p, "rb").read()) for n, p in
             _package_files(os.path.join(staging, "kelda"))]
    files += [(info + "/METADATA", _metadata(project).encode()),
              (info + "/WHEEL", ("Wheel-Version: 1.0\nGenerator: kelda_build_backend\n"
                                 "Root-Is-Purelib: false\nTag: %s\n" % _tag()).encode()),
              (info + "/top_level.txt", b"kelda\n")]
    record = "\n".join([_record_line(n, d) for n, d in files] + [info + "/RECORD,,"]) + "\n"
    os.makedirs(wheel_directory, exist_ok=True)
    with zipfile.ZipFile(os.path.join(wheel_directory, name), "w", zipfile.ZIP_DEFLATED) as z:
        for n, data in files + [(info + "/RECORD", record.encode())]:
            entry = zipfile.ZipInfo(n, date_time=(1980, 1, 1, 0, 0, 0))
            entry.external_attr = (0o755 if n.endswith(".so") or ".so." in n else 0o644) << 16
            z.writestr(entry, data, zipfile.ZIP_DEFLATED)
    return name


def build_sdist(sdist_directory, config_settings=None):
    """The tracked source files (git ls-files, or the whole tree without build folders)."""
    project = _project()
    base = "%s-%s" % (project["name"], project["version"])
    try:
        names = subprocess.run(["git", "ls-files", "-z"], cwd=SOURCE, check=True,
                               capture_output=True).stdout.decode().split("\0")
    except (OSError, subprocess.CalledProcessError):
        names = [os.path.relpath(os.path.join(d, f), SOURCE) for d, _, fs in os.walk(SOURCE)
                 for f in fs if not os.path.relpath(d, SOURCE).startswith(("build", ".git"))]
    os.makedirs(sdist_directory, exist_ok=True)
    name = base + ".tar.gz"
    with tarfile.open(os.path.join(sdist_directory, name), "w:gz") as tar:
        for n in filter(None, names):
            tar.add(os.path.join(SOURCE, n), arcname=base + "/" + n, recursive=False)
        info = tarfile.TarInfo(base + "/PKG-INFO")
        data = _metadata(project).encode()
        info.size = len(data)
        tar.addfile(info, io.BytesIO(data))
    return name
