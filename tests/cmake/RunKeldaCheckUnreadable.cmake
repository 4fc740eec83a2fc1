# Runs kelda-check on a copy of a document that its owner may not read, and expects exit code 2
# with the reason on standard error. Writes "skipped: the copy can be read anyway" (which the
# test's SKIP_REGULAR_EXPRESSION takes for a skip) when it can, as by root.
#   COMMAND: the kelda-check program; DIR: the folder of the copy; SOURCE: the document copied
set(copy "${DIR}/kelda_check_unreadable.xml")
file(REMOVE "${copy}")
file(COPY_FILE "${SOURCE}" "${copy}")
file(CHMOD "${copy}" PERMISSIONS OWNER_WRITE)
execute_process(COMMAND cat "${copy}" RESULT_VARIABLE readable OUTPUT_QUIET ERROR_QUIET)
if(readable EQUAL 0)
  file(REMOVE "${copy}")
  message("skipped: the copy can be read anyway")
  return()
endif()
execute_process(COMMAND "${COMMAND}" kelda_check_unreadable.xml WORKING_DIRECTORY "${DIR}"
                RESULT_VARIABLE exit OUTPUT_VARIABLE out ERROR_VARIABLE err)
file(REMOVE "${copy}")
set(expected "kelda-check: cannot read kelda_check_unreadable.xml: Permission denied\n")
if(NOT "${exit}" STREQUAL "2" OR NOT "${out}" STREQUAL "" OR NOT "${err}" STREQUAL "${expected}")
  message(FATAL_ERROR "kelda-check on an unreadable file exited with ${exit}:\n${out}${err}")
endif()
