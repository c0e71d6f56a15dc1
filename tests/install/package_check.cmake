cmake_minimum_required(VERSION 3.25)
# Makes the Debian package and the tarball of a build with cpack (its
# default generators), unpacks the .deb into a scratch root with dpkg -x,
# checks that it holds the stripped programs, the manual pages, the
# completion, the documentation and the examples, and runs the installed
# programs on the example decks there: their files must be the golden files
# of the end-to-end tests.
# -DCPACK=... -DBUILD_DIR=... -DSCRATCH=... -DDPKG=... -DDPKG_DEB=...
# -DREADELF=... -DVERSION=... -DLIBDIR=... -DTARNWICK_GOLDEN=... -DOXMERE_GOLDEN=...
# -DLINKING=static|runtime|shared (how the build linked Tarnwick and Oxmere)
# -DPYTHON=... -DPYTHON_DIR=... (the Python and the module's folder under the
# prefix, where the build has the module)

function(run_checked)
  execute_process(COMMAND ${ARGN} RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE out)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "${ARGN}: status ${status}\n${out}")
  endif()
endfunction()

file(REMOVE_RECURSE "${SCRATCH}")
file(MAKE_DIRECTORY "${SCRATCH}")
run_checked("${CPACK}" --config "${BUILD_DIR}/CPackConfig.cmake" -B "${SCRATCH}/packages")

file(GLOB debs "${SCRATCH}/packages/*.deb")
list(LENGTH debs count)
if(NOT count EQUAL 1)
  message(FATAL_ERROR "cpack made ${count} .deb files: ${debs}")
endif()
execute_process(COMMAND "${DPKG_DEB}" -f "${debs}" Package Version OUTPUT_VARIABLE fields)
if(NOT fields STREQUAL "Package: flowpassage\nVersion: ${VERSION}\n")
  message(FATAL_ERROR "the package's control fields: ${fields}")
endif()
set(root "${SCRATCH}/root")
run_checked("${DPKG}" -x "${debs}" "${root}")

set(docdir "${root}/usr/share/doc/flowpassage")
set(faults)
foreach(path
    usr/bin/Tarnwick usr/bin/Oxmere usr/bin/flowplot
    usr/share/man/man1/Tarnwick.1 usr/share/man/man1/Oxmere.1 usr/share/man/man1/flowplot.1
    usr/share/bash-completion/completions/Tarnwick usr/share/bash-completion/completions/Oxmere
    usr/share/bash-completion/completions/flowplot
    usr/share/doc/flowpassage/README.md usr/share/doc/flowpassage/LICENSE
    usr/share/doc/flowpassage/CHANGELOG.md usr/share/doc/flowpassage/docs/guide.md
    usr/share/doc/flowpassage/docs/flowplot-tarnwick-example.png
    usr/share/doc/flowpassage/examples/tarnwick/InputForTarnwickflow.dat
    usr/share/doc/flowpassage/examples/oxmere/InputForOxmereflow.dat
    usr/include/flowpassage/flowpassage.h
    usr/${LIBDIR}/libflowpassage.so usr/${LIBDIR}/libflowpassage.so.1
    usr/${LIBDIR}/libflowpassage.so.${VERSION}
    usr/${LIBDIR}/cmake/FlowPassage/FlowPassageConfig.cmake
    usr/${LIBDIR}/cmake/FlowPassage/FlowPassageConfigVersion.cmake
    usr/${LIBDIR}/cmake/FlowPassage/FlowPassageTargets.cmake)
  if(NOT EXISTS "${root}/${path}")
    string(APPEND faults "\n  the package lacks /${path}")
  endif()
endforeach()
file(READ "${root}/usr/share/man/man1/Tarnwick.1" page)
if(NOT page MATCHES "\"FlowPassageAnalysers ${VERSION}\"")
  string(APPEND faults "\n  the installed Tarnwick.1 does not carry the version ${VERSION}")
endif()
if(faults)
  message(FATAL_ERROR "${faults}")
endif()

# Stripped: no symbol table, no debugging information.
foreach(program bin/Tarnwick bin/Oxmere bin/flowplot ${LIBDIR}/libflowpassage.so.${VERSION})
  execute_process(COMMAND "${READELF}" -S "${root}/usr/${program}" OUTPUT_VARIABLE sections)
  if(sections MATCHES "\\.symtab|\\.debug_info")
    message(FATAL_ERROR "/usr/${program} in the package is not stripped")
  endif()
endforeach()

# Linked as the build says: static, the analysers need no shared library
# and no loader; with the C++ runtime linked in, they run where libstdc++ is
# not installed.
if(LINKING STREQUAL "static")
  foreach(program Tarnwick Oxmere)
    execute_process(COMMAND "${READELF}" -l -d "${root}/usr/bin/${program}" OUTPUT_VARIABLE headers)
    if(headers MATCHES "INTERP|\\(NEEDED\\)")
      message(FATAL_ERROR "/usr/bin/${program} is built static but needs the loader or a shared library")
    endif()
  endforeach()
elseif(LINKING STREQUAL "runtime")
  foreach(program Tarnwick Oxmere)
    execute_process(COMMAND "${READELF}" -d "${root}/usr/bin/${program}" OUTPUT_VARIABLE needed)
    if(needed MATCHES "libstdc\\+\\+|libgcc_s")
      message(FATAL_ERROR "/usr/bin/${program} has the C++ runtime linked in but needs it shared")
    endif()
  endforeach()
endif()

# The installed programs on the installed example decks.
function(run_installed program example expected_status golden)
  set(dir "${SCRATCH}/run/${example}")
  file(GLOB decks "${docdir}/examples/${example}/Input*.dat")
  file(COPY ${decks} DESTINATION "${dir}")
  execute_process(COMMAND "${root}/usr/bin/${program}" --quiet WORKING_DIRECTORY "${dir}"
                  RESULT_VARIABLE status OUTPUT_VARIABLE out)
  if(NOT status STREQUAL "${expected_status}" OR NOT out STREQUAL "")
    message(FATAL_ERROR "installed ${program} on examples/${example}: status ${status}, output '${out}'")
  endif()
  foreach(pair IN LISTS ARGN)
    string(REPLACE "=" ";" pair "${pair}")
    list(GET pair 0 written)
    list(GET pair 1 expected)
    execute_process(COMMAND "${CMAKE_COMMAND}" -E compare_files "${dir}/${written}" "${golden}/${expected}"
                    RESULT_VARIABLE differ)
    if(NOT differ EQUAL 0)
      message(FATAL_ERROR "installed ${program}: ${dir}/${written} differs from ${golden}/${expected}")
    endif()
  endforeach()
endfunction()
run_installed(Tarnwick tarnwick 0 "${TARNWICK_GOLDEN}"
              "Area_A_overR_Tarnwickflow.dat=Area_A_overR_Tarnwickflow.dat"
              "UnifiedData_Tarnwickflow.dat=UnifiedData_Tarnwickflow.dat")
run_installed(Oxmere oxmere 1 "${OXMERE_GOLDEN}"
              "Area_A_overR_Oxmereflow.dat=example_36.report"
              "UnifiedData_Oxmereflow.dat=example_36.unified")
run_checked("${root}/usr/bin/flowplot" "${SCRATCH}/run/tarnwick")
file(READ "${SCRATCH}/run/tarnwick/curves.svg" svg LIMIT 200)
if(NOT svg MATCHES "<svg")
  message(FATAL_ERROR "installed flowplot wrote no SVG picture: '${svg}'")
endif()
execute_process(COMMAND "${root}/usr/bin/Tarnwick" --version OUTPUT_VARIABLE version)
if(NOT version STREQUAL "Tarnwick (FlowPassageAnalysers) ${VERSION}\n")
  message(FATAL_ERROR "installed Tarnwick --version: '${version}'")
endif()

# The Python module, imported from the unpacked package alone (the library
# it links beside it there), runs an analysis: Q1 is the deck's Area value
# at its TT position, the station at 350 degrees.
if(PYTHON_DIR)
  set(module_dir "${root}/usr/${PYTHON_DIR}")
  file(GLOB modules "${module_dir}/flowpassage*.so")
  if(NOT modules)
    message(FATAL_ERROR "the package lacks the Python module in /usr/${PYTHON_DIR}")
  endif()
  set(script [=[
import sys, flowpassage
assert flowpassage.__file__.startswith(sys.argv[1]), flowpassage.__file__
deck = flowpassage.read_tarnwick_deck_file(sys.argv[2])
r = flowpassage.analyse_tarnwick(deck.area_theta, deck.area_value, deck.ratio_theta,
                                 deck.ratio_value, deck.area_factor, deck.ratio_factor,
                                 deck.tt_position)
assert deck.tt_position == 350 and abs(r.q1 - 1746.18) < 1e-3, (deck.tt_position, r.q1)
print("ok")
]=])
  execute_process(COMMAND "${CMAKE_COMMAND}" -E env "PYTHONPATH=${module_dir}" --unset=LD_LIBRARY_PATH
                          "${PYTHON}" -c "${script}" "${module_dir}"
                          "${docdir}/examples/tarnwick/InputForTarnwickflow.dat"
                  RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE out)
  if(NOT status EQUAL 0 OR NOT out STREQUAL "ok\n")
    message(FATAL_ERROR "the packaged Python module: status ${status}\n${out}")
  endif()
endif()

# The tarball holds the same install under one top folder.
file(GLOB tarballs "${SCRATCH}/packages/*.tar.gz")
list(LENGTH tarballs count)
if(NOT count EQUAL 1)
  message(FATAL_ERROR "cpack made ${count} .tar.gz files: ${tarballs}")
endif()
execute_process(COMMAND "${CMAKE_COMMAND}" -E tar tf "${tarballs}" OUTPUT_VARIABLE listing)
foreach(path bin/Oxmere include/flowpassage/flowpassage.h ${LIBDIR}/libflowpassage.so.${VERSION}
             ${LIBDIR}/cmake/FlowPassage/FlowPassageConfig.cmake share/man/man1/Oxmere.1 share/bash-completion/completions/Oxmere
             share/doc/flowpassage/docs/decks.md share/doc/flowpassage/examples/oxmere-7/InputForOxmereflow.dat)
  if(NOT listing MATCHES "/${path}\n")
    message(FATAL_ERROR "the tarball lacks ${path}")
  endif()
endforeach()
