"""Builds the package kelda with CMake: the library and the module kelda._kelda, installed with
the package's Python files into the wheel's kelda/ folder (the library beside the module).
KELDA_SETUP_CMAKE_ARGS holds further CMake options, split as a shell splits words, given after
the package's own (the tests build the package with the options of the build they test)."""

import os
import shlex
import subprocess
import sys

from setuptools import Extension, setup
from setuptools.command.build_ext import build_ext

SOURCE = os.path.dirname(os.path.abspath(__file__))


class CMakeBuild(build_ext):
    def build_extension(self, ext):
        package = os.path.join(os.path.abspath(self.build_lib), "kelda")
        build = os.path.abspath(os.path.join(self.build_temp, "cmake"))
        jobs = os.environ.get("CMAKE_BUILD_PARALLEL_LEVEL", str(min(os.cpu_count() or 1, 4)))
        subprocess.check_call([
            "cmake", "-S", SOURCE, "-B", build, "-DCMAKE_BUILD_TYPE=Release",
            "-DBUILD_TESTING=OFF", "-DKELDA_EXAMPLES=OFF", "-DKELDA_PYTHON=ON",
            "-DKELDA_MPI=OFF", "-DKELDA_CHECK_COMMAND=OFF",
            "-DKELDA_PYTHON_BUNDLE_LIBRARY=ON", "-DPython3_EXECUTABLE=" + sys.executable,
            "-DKELDA_PYTHON_INSTALL_DIR=" + package]
            + shlex.split(os.environ.get("KELDA_SETUP_CMAKE_ARGS", "")))
        subprocess.check_call(["cmake", "--build", build, "--parallel", jobs])
        subprocess.check_call(["cmake", "--install", build, "--component", "python"])


# setuptools' own build folder is build-python/, apart from the CMake build folders of scripts/.
setup(packages=[], ext_modules=[Extension("kelda._kelda", sources=[])],
      cmdclass={"build_ext": CMakeBuild}, zip_safe=False,
      options={"build": {"build_base": "build-python"}})
