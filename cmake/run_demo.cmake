# Runs Tarnwick and Oxmere on the example decks, each in a folder of its own
# under DEMO_DIR, and prints where the outputs are and the unified data files.
# Tarnwick ends a complete run with status 0, Oxmere with status 1.  Then
# flowplot draws each run's curves.svg and the three compared, as SVG and as a page.

function(run_example program expected_status example outputs)
  set(dir "${DEMO_DIR}/${example}")
  file(REMOVE_RECURSE "${dir}")
  file(MAKE_DIRECTORY "${dir}")
  file(GLOB decks "${EXAMPLES}/${example}/Input*.dat")
  file(COPY ${decks} DESTINATION "${dir}")
  execute_process(COMMAND "${program}" WORKING_DIRECTORY "${dir}" RESULT_VARIABLE status)
  if(NOT status STREQUAL "${expected_status}")
    message(FATAL_ERROR "${program} on examples/${example} ended with status ${status}")
  endif()
  message(STATUS "examples/${example}: complete run (status ${status}); outputs in ${dir}:")
  foreach(name IN LISTS outputs)
    message(STATUS "  ${dir}/${name}")
  endforeach()
  list(GET outputs 1 unified)
  file(READ "${dir}/${unified}" text)
  message("---- ${unified} (examples/${example}) ----\n${text}")
endfunction()

run_example("${TARNWICK}" 0 tarnwick "Area_A_overR_Tarnwickflow.dat;UnifiedData_Tarnwickflow.dat")
run_example("${OXMERE}" 1 oxmere "Area_A_overR_Oxmereflow.dat;UnifiedData_Oxmereflow.dat")
run_example("${OXMERE}" 1 oxmere-7 "Area_A_overR_Oxmereflow.dat;UnifiedData_Oxmereflow.dat")

function(draw)
  execute_process(COMMAND "${FLOWPLOT}" ${ARGN} RESULT_VARIABLE status)
  if(NOT status STREQUAL "0")
    message(FATAL_ERROR "flowplot ${ARGN} ended with status ${status}")
  endif()
endfunction()

# flowplot prints the path of each picture it writes.
message(STATUS "Pictures (comparison.html is the page to open in a browser):")
foreach(example IN ITEMS tarnwick oxmere oxmere-7)
  draw("${DEMO_DIR}/${example}")
endforeach()
draw("${DEMO_DIR}/tarnwick" "${DEMO_DIR}/oxmere" "${DEMO_DIR}/oxmere-7" -o "${DEMO_DIR}/comparison.svg")
draw("${DEMO_DIR}/tarnwick" "${DEMO_DIR}/oxmere" "${DEMO_DIR}/oxmere-7" -o "${DEMO_DIR}/comparison.html")
