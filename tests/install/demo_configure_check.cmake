cmake_minimum_required(VERSION 3.25)
# Configures the demo preset into a scratch folder with GoogleTest and zlib
# hidden: the demo builds the programs alone, so neither may be looked for.
# -DSOURCE_DIR=... -DSCRATCH=... -DCXX=...
file(REMOVE_RECURSE "${SCRATCH}")
execute_process(COMMAND "${CMAKE_COMMAND}" --preset demo -B "${SCRATCH}" -DCMAKE_CXX_COMPILER=${CXX}
                        -DCMAKE_DISABLE_FIND_PACKAGE_GTest=ON -DCMAKE_DISABLE_FIND_PACKAGE_ZLIB=ON
                WORKING_DIRECTORY "${SOURCE_DIR}" RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE out)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "the demo preset needs more than the compiler and CMake:\n${out}")
endif()
if(EXISTS "${SCRATCH}/tests")
  message(FATAL_ERROR "the demo preset configures the tests")
endif()
file(REMOVE_RECURSE "${SCRATCH}")
