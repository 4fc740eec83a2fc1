# Runs PROGRAM under MPIEXEC on RANKS ranks with the arguments ARGS (a list separated by '|')
# and fails unless it exits with EXIT and the lines of its standard error that begin with PREFIX
# are exactly EXPECTED: a failure is printed once, by the rank that had it, whatever mpirun adds.
string(REPLACE "|" ";" arguments "${ARGS}")
execute_process(
  COMMAND "${MPIEXEC}" -np ${RANKS} --oversubscribe --bind-to none "${PROGRAM}" ${arguments}
  RESULT_VARIABLE code OUTPUT_QUIET ERROR_VARIABLE errors)
string(REGEX MATCHALL "(^|\n)${PREFIX}[^\n]*" lines "${errors}")
string(REPLACE "\n" "" lines "${lines}")
if(NOT code EQUAL EXIT OR NOT lines STREQUAL EXPECTED)
  message(FATAL_ERROR "exit code ${code} (expected ${EXIT}), the lines of ${PREFIX}:\n"
                      "  ${lines}\nexpected:\n  ${EXPECTED}\nstandard error:\n${errors}")
endif()
