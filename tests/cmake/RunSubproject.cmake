# Run by CTest (cmake -P): builds tests/cmake/parent, another project that adds kelda with
# add_subdirectory, and runs its program; configures it once more with a build type of its own;
# installs the kelda it built and configures tests/cmake/finder, which finds that installation with
# find_package. Each project checks while it configures that kelda left its settings alone.
# Stops with the output of the first step that fails.
#   cmake -DKELDA_SOURCE_DIR=<kelda> -DWORK_DIR=<folder> -DCXX_COMPILER=<c++> -P RunSubproject.cmake

# Runs the command given after the description of the step; output receives what it printed.
function(kelda_step description)
  execute_process(COMMAND ${ARGN} RESULT_VARIABLE result OUTPUT_VARIABLE out ERROR_VARIABLE out)
  if(NOT result EQUAL 0)
    message(FATAL_ERROR "${description} failed (${result}):\n${out}")
  endif()
  message(STATUS "${description}: done")
  set(output "${out}" PARENT_SCOPE)
endfunction()

set(here "${CMAKE_CURRENT_LIST_DIR}")
set(common "-DCMAKE_CXX_COMPILER=${CXX_COMPILER}" "-DKELDA_SOURCE_DIR=${KELDA_SOURCE_DIR}")
file(REMOVE_RECURSE "${WORK_DIR}")

kelda_step("Configuring the parent project without a build type" "${CMAKE_COMMAND}"
           -S "${here}/parent" -B "${WORK_DIR}/parent" -DCMAKE_BUILD_TYPE= ${common})
kelda_step("Building it" "${CMAKE_COMMAND}" --build "${WORK_DIR}/parent" --parallel 4)
kelda_step("Running its program" "${WORK_DIR}/parent/parent_program")
if(NOT output STREQUAL "0.5\n")
  message(FATAL_ERROR "The parent project's program printed [${output}], not [0.5]")
endif()
kelda_step("Configuring the parent project with the build type Debug" "${CMAKE_COMMAND}"
           -S "${here}/parent" -B "${WORK_DIR}/parent-debug" -DCMAKE_BUILD_TYPE=Debug ${common})
kelda_step("Installing the kelda it built" "${CMAKE_COMMAND}" --install "${WORK_DIR}/parent"
           --prefix "${WORK_DIR}/prefix")
kelda_step("Configuring a project that finds it" "${CMAKE_COMMAND}" -S "${here}/finder"
           -B "${WORK_DIR}/finder" "-DCMAKE_PREFIX_PATH=${WORK_DIR}/prefix"
           "-DCMAKE_CXX_COMPILER=${CXX_COMPILER}")
