# The library's install (library/CMakeLists.txt): the shared library, its
# header and a CMake package, so that a project finds it with
#   find_package(FlowPassage 1.1 REQUIRED)
#   target_link_libraries(app PRIVATE FlowPassage::flowpassage)
include(CMakePackageConfigHelpers)
set(FLOW_CMAKE_PACKAGE_DIR ${CMAKE_INSTALL_LIBDIR}/cmake/FlowPassage)
install(TARGETS flowpassage EXPORT FlowPassageTargets
        LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR}
        INCLUDES DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})
install(FILES ${CMAKE_SOURCE_DIR}/include/flowpassage/flowpassage.h
        DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/flowpassage)
install(EXPORT FlowPassageTargets NAMESPACE FlowPassage:: DESTINATION ${FLOW_CMAKE_PACKAGE_DIR})
configure_package_config_file(${CMAKE_SOURCE_DIR}/cmake/FlowPassageConfig.cmake.in
                              ${CMAKE_BINARY_DIR}/FlowPassageConfig.cmake
                              INSTALL_DESTINATION ${FLOW_CMAKE_PACKAGE_DIR})
write_basic_package_version_file(${CMAKE_BINARY_DIR}/FlowPassageConfigVersion.cmake
                                 COMPATIBILITY SameMajorVersion)
install(FILES ${CMAKE_BINARY_DIR}/FlowPassageConfig.cmake
              ${CMAKE_BINARY_DIR}/FlowPassageConfigVersion.cmake
        DESTINATION ${FLOW_CMAKE_PACKAGE_DIR})
