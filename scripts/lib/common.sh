# Shared by the scripts in scripts/: package set-up and the CMake build.
# shellcheck shell=bash

KELDA_ROOT=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)

# Installs the Debian packages given as arguments that are not installed yet. As root it runs
# apt-get itself; otherwise it prints the one command to run and exits.
ensure_packages() {
  local missing=() pkg
  for pkg in "$@"; do
    dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null | grep -q 'install ok installed' ||
      missing+=("$pkg")
  done
  [ ${#missing[@]} -eq 0 ] && return 0
  if [ "$(id -u)" -ne 0 ]; then
    echo "Missing packages. Run as root, then try again:" >&2
    echo "  apt-get update && apt-get install -y ${missing[*]}" >&2
    exit 1
  fi
  echo "Installing ${missing[*]}"
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -qq >/dev/null
  apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
}

# The packages every build needs.
KELDA_BUILD_PACKAGES=(cmake make g++ librapidxml-dev)
KELDA_TEST_PACKAGES=(libgtest-dev libgmock-dev python3 python3-matplotlib)
# The distributed solve in mpi/ and its tests (built when MPI is installed; scripts/test installs
# it).
KELDA_MPI_PACKAGES=(libopenmpi-dev openmpi-bin)
# The Python package and its tests (built when they are installed; scripts/test installs them).
KELDA_PYTHON_PACKAGES=(python3-dev pybind11-dev python3-numpy python3-pytest python3-numba
                       python3-venv python3-setuptools python3-pip)

# Configures and builds the project in the folder $1 with the CMake options that follow.
cmake_build() {
  local dir=$1; shift
  cmake -S "$KELDA_ROOT" -B "$dir" "$@" >/dev/null
  cmake --build "$dir" --parallel "$(nproc)"
}
