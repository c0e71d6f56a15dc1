# Installs the build tree into a scratch prefix and checks that both
# programs land in <prefix>/bin and run there.
# -DBUILD_DIR=... -DPREFIX=...
file(REMOVE_RECURSE "${PREFIX}")
execute_process(COMMAND "${CMAKE_COMMAND}" --install "${BUILD_DIR}" --prefix "${PREFIX}"
                RESULT_VARIABLE installed OUTPUT_QUIET)
if(NOT installed EQUAL 0)
  message(FATAL_ERROR "cmake --install failed: ${installed}")
endif()
foreach(program Tarnwick Oxmere)
  execute_process(COMMAND "${PREFIX}/bin/${program}" --version
                  RESULT_VARIABLE status OUTPUT_VARIABLE version)
  if(NOT status EQUAL 0 OR NOT version STREQUAL "${program} (FlowPassageAnalysers) 1.1.0\n")
    message(FATAL_ERROR "${PREFIX}/bin/${program} --version: status ${status}, '${version}'")
  endif()
endforeach()
