cmake_minimum_required(VERSION 3.25)
# Installs the build tree into a scratch prefix, configures and builds the
# consumer project against it (CMAKE_PREFIX_PATH, nothing else) and runs it
# on the example decks: 37 stations make 36 x 11 = 396 samples, and so do
# Oxmere's 36 intervals (37 control points).
# -DBUILD_DIR=... -DSOURCE=... -DSCRATCH=... -DEXAMPLES=... -DVERSION=...
# [-DFLAGS=...] -DCXX=...
function(run_checked)
  execute_process(COMMAND ${ARGN} RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE out)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "${ARGN}: status ${status}\n${out}")
  endif()
endfunction()

file(REMOVE_RECURSE "${SCRATCH}")
set(prefix "${SCRATCH}/prefix")
run_checked("${CMAKE_COMMAND}" --install "${BUILD_DIR}" --prefix "${prefix}")
foreach(path include/flowpassage/flowpassage.h)
  if(NOT EXISTS "${prefix}/${path}")
    message(FATAL_ERROR "the install lacks ${path}")
  endif()
endforeach()
run_checked("${CMAKE_COMMAND}" -S "${SOURCE}" -B "${SCRATCH}/build" -DCMAKE_PREFIX_PATH=${prefix}
            -DCMAKE_CXX_COMPILER=${CXX} "-DCMAKE_CXX_FLAGS=${FLAGS}" -DCMAKE_BUILD_TYPE=Release)
run_checked("${CMAKE_COMMAND}" --build "${SCRATCH}/build")
execute_process(COMMAND "${SCRATCH}/build/consumer" "${EXAMPLES}/tarnwick/InputForTarnwickflow.dat"
                        "${EXAMPLES}/oxmere/InputForOxmereflow.dat"
                RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE err)
set(expected "flowpassage ${VERSION}\nTarnwick: complete, 37 control points, 396 samples\nOxmere: complete, 37 control points, 396 samples\n")
if(NOT status EQUAL 0 OR NOT out STREQUAL expected)
  message(FATAL_ERROR "the consumer: status ${status}\n${out}${err}\nexpected:\n${expected}")
endif()
# The program is linked to the installed library, not to the build tree's.
file(GET_RUNTIME_DEPENDENCIES EXECUTABLES "${SCRATCH}/build/consumer" RESOLVED_DEPENDENCIES_VAR found
     DIRECTORIES "${prefix}/lib")
foreach(library IN LISTS found)
  if(library MATCHES "libflowpassage" AND NOT library MATCHES "^${prefix}/")
    message(FATAL_ERROR "the consumer loads ${library}, not the installed library")
  endif()
endforeach()
file(REMOVE_RECURSE "${SCRATCH}")
