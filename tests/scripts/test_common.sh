#!/usr/bin/env bash
# The package and build helpers of scripts/lib/common.sh, with a stand-in apt-get on the PATH:
# waiting for the package manager's lock, giving up after KELDA_APT_WAIT seconds, passing other
# failures through, and the number of build jobs.
#   bash tests/scripts/test_common.sh
set -uo pipefail
# What the caller's environment may set for the helpers is set here, case by case.
unset KELDA_JOBS KELDA_JOB_MIB KELDA_APT_WAIT
here=$(cd "$(dirname "$0")" && pwd)
work=$(mktemp -d "${TMPDIR:-/tmp}/kelda-common-test.XXXXXX")
trap 'rm -rf "$work"' EXIT
failures=0 passed=0

check() {  # check NAME EXPECTED ACTUAL
  if [ "$2" == "$3" ]; then
    passed=$((passed + 1))
  else
    failures=$((failures + 1))
    printf 'FAILED %s\n  expected: [%s]\n  actual:   [%s]\n' "$1" "$2" "$3"
  fi
}

# A stand-in apt-get that fails with the lock message the first $LOCKED_CALLS calls, then prints
# its arguments; or fails with another error when $OTHER_ERROR is set.
mkdir "$work/bin"
cat >"$work/bin/apt-get" <<'STANDIN'
#!/usr/bin/env bash
calls=$(( $(cat "$COUNTER" 2>/dev/null || echo 0) + 1 ))
echo "$calls" >"$COUNTER"
if [ -n "${OTHER_ERROR:-}" ]; then echo "E: Unable to locate package nosuch"; exit 100; fi
if [ "$calls" -le "$LOCKED_CALLS" ]; then
  echo "E: Could not get lock /var/lib/dpkg/lock-frontend. It is held by process 7 (apt-get)"
  exit 100
fi
echo "apt-get $*"
STANDIN
chmod +x "$work/bin/apt-get"
export PATH="$work/bin:$PATH" COUNTER="$work/calls" KELDA_APT_POLL=0
# shellcheck source=../../scripts/lib/common.sh
source "$here/../../scripts/lib/common.sh"

run() {  # run LOCKED_CALLS [VAR=VALUE...]: apt_get install x, its output and status
  rm -f "$COUNTER"
  env LOCKED_CALLS="$@" bash -c "source '$here/../../scripts/lib/common.sh'; apt_get install x" \
    2>&1
  echo "status $?"
}

# What apt-get prints when it succeeds is not shown.
check "a free lock: one call" "status 0" "$(run 0)"
check "a lock held for two calls: waits, says so once, then installs" \
  "Waiting for the package manager's lock, which another program holds ...
status 0" "$(run 2)"
check "the third call succeeded" "3" "$(cat "$COUNTER")"
check "a lock held longer than KELDA_APT_WAIT: gives up with the reason" \
  "Another program has held the package manager's lock for 0 s (apt-get install); try again when it has finished, or set KELDA_APT_WAIT.
status 1" "$(run 1000 KELDA_APT_WAIT=0)"
check "another failure: apt-get's own output, at once" "E: Unable to locate package nosuch
status 1" "$(run 0 OTHER_ERROR=1)"
check "another failure is not retried" "1" "$(cat "$COUNTER")"

check "KELDA_JOBS sets the jobs" "3" "$(KELDA_JOBS=3 build_jobs)"
check "too little memory for two jobs: one" "1" "$(KELDA_JOB_MIB=100000000 build_jobs)"
jobs=$(build_jobs)
check "at most one job per core" "yes" "$([ "$jobs" -ge 1 ] && [ "$jobs" -le "$(nproc)" ] && echo yes)"

echo "$passed passed, $failures failed"
[ "$failures" -eq 0 ]
