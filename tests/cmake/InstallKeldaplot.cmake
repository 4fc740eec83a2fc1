# Installs the tools component of the build in BUILD_DIR into PREFIX and checks that bin/keldaplot
# is there, executable, and prints its usage when run with PYTHON.
file(REMOVE_RECURSE "${PREFIX}")
execute_process(COMMAND "${CMAKE_COMMAND}" --install "${BUILD_DIR}" --component tools
                        --prefix "${PREFIX}"
                RESULT_VARIABLE failed OUTPUT_QUIET)
if(failed)
  message(FATAL_ERROR "installing the tools component failed")
endif()
set(tool "${PREFIX}/bin/keldaplot")
if(NOT EXISTS "${tool}" OR IS_DIRECTORY "${tool}")
  message(FATAL_ERROR "${tool} was not installed")
endif()
execute_process(COMMAND test -x "${tool}" RESULT_VARIABLE notExecutable)
if(notExecutable)
  message(FATAL_ERROR "${tool} is not executable")
endif()
execute_process(COMMAND "${PYTHON}" "${tool}" policy --help RESULT_VARIABLE failed
                OUTPUT_VARIABLE usage ERROR_VARIABLE errors)
if(failed OR NOT usage MATCHES "--fix NAME=VALUE")
  message(FATAL_ERROR "${tool} policy --help did not print its usage:\n${usage}${errors}")
endif()
