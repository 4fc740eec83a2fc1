# Runs kelda-check on one model in the folder of the check's test documents and compares its exit
# code, its standard output and its standard error with the expected ones exactly.
#   COMMAND: the kelda-check program; DIR: the folder, the working directory of the run
#   ARGS: the arguments, separated by ';' (none: an empty list)
#   EXIT: the expected exit code; OUT: the file of the expected standard output, relative to DIR
#   (none: empty); ERR: the expected standard error (default empty)
execute_process(COMMAND "${COMMAND}" ${ARGS} WORKING_DIRECTORY "${DIR}"
                RESULT_VARIABLE exit OUTPUT_VARIABLE out ERROR_VARIABLE err)
set(expected "")
if(OUT)
  file(READ "${DIR}/${OUT}" expected)
endif()
if(NOT "${exit}" STREQUAL "${EXIT}")
  message(FATAL_ERROR "kelda-check ${ARGS} exited with ${exit}, not ${EXIT}:\n${out}${err}")
endif()
if(NOT "${out}" STREQUAL "${expected}")
  message(FATAL_ERROR "kelda-check ${ARGS} wrote\n${out}\nnot\n${expected}")
endif()
if(NOT "${err}" STREQUAL "${ERR}")
  message(FATAL_ERROR "kelda-check ${ARGS} wrote on standard error\n${err}\nnot\n${ERR}")
endif()
