# Shared by the scripts in scripts/: package set-up and the CMake build.
# shellcheck shell=bash

KELDA_ROOT=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)

# How long the scripts wait for the package manager's lock that another program holds (an
# unattended upgrade, a second installation), in seconds.
KELDA_APT_WAIT=${KELDA_APT_WAIT:-600}

# Runs apt-get with the arguments given, waiting up to KELDA_APT_WAIT seconds while another
# program holds the package manager's lock; fails with a message naming the lock when it is
# still held then, and with apt-get's own output for any other failure.
apt_get() {
  local log deadline=$((SECONDS + KELDA_APT_WAIT)) said=""
  log=$(mktemp "${TMPDIR:-/tmp}/kelda-apt.XXXXXX")
  while ! apt-get "$@" >"$log" 2>&1; do
    if ! grep -q 'Could not get lock\|Unable to acquire the dpkg frontend lock\|Unable to lock' "$log"; then
      cat "$log" >&2; rm -f "$log"; return 1
    fi
    if [ "$SECONDS" -ge "$deadline" ]; then
      echo "Another program has held the package manager's lock for ${KELDA_APT_WAIT} s" \
        "(apt-get $1); try again when it has finished, or set KELDA_APT_WAIT." >&2
      rm -f "$log"; return 1
    fi
    [ -n "$said" ] || echo "Waiting for the package manager's lock, which another program holds ..."
    said=yes
    sleep "${KELDA_APT_POLL:-5}"
  done
  rm -f "$log"
}

# Installs the Debian packages given as arguments that are not installed yet. As root it runs
# apt-get itself (waiting for the package manager's lock); otherwise it prints the one command
# to run and exits.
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
  apt_get update -qq || exit 1
  apt_get install -y -qq --no-install-recommends "${missing[@]}" || exit 1
}

# The number of compilers or tests to run at once: one per core, fewer when the memory available
# now would not hold one job per KELDA_JOB_MIB MiB (1536 by default, what the largest test file
# takes to compile under the sanitizers), and at least one. KELDA_JOBS sets it outright.
build_jobs() {
  if [ -n "${KELDA_JOBS:-}" ]; then echo "$KELDA_JOBS"; return; fi
  local cores available
  cores=$(nproc)
  available=$(awk '/^MemAvailable:/ { print int($2 / 1024) }' /proc/meminfo 2>/dev/null)
  local by_memory=$(( ${available:-0} / ${KELDA_JOB_MIB:-1536} ))
  [ "${available:-0}" -gt 0 ] && [ "$by_memory" -lt "$cores" ] && cores=$by_memory
  [ "$cores" -ge 1 ] || cores=1
  echo "$cores"
}

# The packages every build needs.
KELDA_BUILD_PACKAGES=(cmake make g++ librapidxml-dev pkg-config libmuparser-dev)
KELDA_TEST_PACKAGES=(libgtest-dev libgmock-dev python3 python3-matplotlib ccache mkdocs)
# The distributed solve in mpi/ and its tests (built when MPI is installed; scripts/test installs
# it).
KELDA_MPI_PACKAGES=(libopenmpi-dev openmpi-bin)
# The Python package and its tests (built when they are installed; scripts/test installs them).
KELDA_PYTHON_PACKAGES=(python3-dev pybind11-dev python3-numpy python3-pytest python3-numba
                       python3-venv python3-setuptools python3-pip python3-mypy python3-pandas)

# Configures and builds the project in the folder $1 with the CMake options that follow.
cmake_build() {
  local dir=$1; shift
  cmake -S "$KELDA_ROOT" -B "$dir" "$@" >/dev/null
  cmake --build "$dir" --parallel "$(build_jobs)"
}
