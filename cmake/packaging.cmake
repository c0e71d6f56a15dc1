# `cpack` in a build folder makes a Debian package and a tarball of the
# install (cmake/install.cmake): the programs stripped, the manual pages,
# bash completion, the documentation and the example decks.
set(CPACK_GENERATOR "DEB;TGZ")
set(CPACK_PACKAGE_NAME "flowpassage")
set(CPACK_PACKAGE_VENDOR "The FlowPassageAnalysers authors")
set(CPACK_PACKAGE_CONTACT "The FlowPassageAnalysers authors")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY
    "flow passage curve analysers: Tarnwick (cubic spline), Oxmere (Bezier curve) and flowplot")
set(CPACK_PACKAGE_DESCRIPTION
    "Tarnwick and Oxmere read the Area and A/R curves of a flow passage (a volute, a spiral casing) against the wrap angle, flag the samples whose second derivative is unusual and write a report and the curves normalised at the TT section; flowplot draws a run as an SVG picture.")
set(CPACK_RESOURCE_FILE_LICENSE ${CMAKE_SOURCE_DIR}/LICENSE)
set(CPACK_RESOURCE_FILE_README ${CMAKE_SOURCE_DIR}/README.md)
set(CPACK_STRIP_FILES ON)
set(CPACK_PACKAGE_FILE_NAME "${CPACK_PACKAGE_NAME}-${PROJECT_VERSION}-${CMAKE_SYSTEM_PROCESSOR}")

set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION science)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
# The package's dependencies come from the libraries the programs link,
# where dpkg-shlibdeps (package dpkg-dev) is there to find them.
find_program(FLOW_DPKG_SHLIBDEPS dpkg-shlibdeps)
if(FLOW_DPKG_SHLIBDEPS)
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
else()
  set(CPACK_DEBIAN_PACKAGE_DEPENDS "libc6, libstdc++6, libgcc-s1")
endif()
set(CPACK_DEBIAN_PACKAGE_SUGGESTS "bash-completion")

include(CPack)
