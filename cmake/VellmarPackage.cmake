# What `cmake --install` and `cpack` make of the build besides the programs and libraries: the
# CMake package, the pkg-config file, the man pages, the README, and the Debian packages.
include(CMakePackageConfigHelpers)

set(VELLMAR_CMAKE_DIR ${CMAKE_INSTALL_LIBDIR}/cmake/vellmar)
get_target_property(vellmar_dat_type vellmar_dat TYPE)
if(vellmar_dat_type STREQUAL "STATIC_LIBRARY")
  set(VELLMAR_STATIC_LIBRARIES TRUE)
else()
  set(VELLMAR_STATIC_LIBRARIES FALSE)
endif()

# CMake package: find_package(vellmar 0.1 REQUIRED) gives vellmar::common, vellmar::dat and
# vellmar::dat_write.
install(EXPORT vellmarTargets NAMESPACE vellmar:: DESTINATION ${VELLMAR_CMAKE_DIR}
        COMPONENT development)
configure_package_config_file(${CMAKE_CURRENT_LIST_DIR}/vellmarConfig.cmake.in
                              ${PROJECT_BINARY_DIR}/package/vellmarConfig.cmake
                              INSTALL_DESTINATION ${VELLMAR_CMAKE_DIR})
write_basic_package_version_file(${PROJECT_BINARY_DIR}/package/vellmarConfigVersion.cmake
                                 COMPATIBILITY ${VELLMAR_COMPATIBILITY})
install(FILES ${PROJECT_BINARY_DIR}/package/vellmarConfig.cmake
              ${PROJECT_BINARY_DIR}/package/vellmarConfigVersion.cmake
        DESTINATION ${VELLMAR_CMAKE_DIR} COMPONENT development)

# pkg-config: the file finds the prefix from where it lies, so the same file serves any
# `--prefix` given at install time and the Debian package alike.
set(VELLMAR_PC_DIR ${CMAKE_INSTALL_LIBDIR}/pkgconfig)
if(IS_ABSOLUTE ${CMAKE_INSTALL_LIBDIR} OR IS_ABSOLUTE ${CMAKE_INSTALL_INCLUDEDIR})
  set(VELLMAR_PC_PREFIX ${CMAKE_INSTALL_PREFIX})
  set(VELLMAR_PC_LIBDIR ${CMAKE_INSTALL_FULL_LIBDIR})
  set(VELLMAR_PC_INCLUDEDIR ${CMAKE_INSTALL_FULL_INCLUDEDIR})
else()
  file(RELATIVE_PATH pc_to_prefix /prefix/${VELLMAR_PC_DIR} /prefix)
  string(REGEX REPLACE "/$" "" pc_to_prefix ${pc_to_prefix})
  set(VELLMAR_PC_PREFIX "\${pcfiledir}/${pc_to_prefix}")
  set(VELLMAR_PC_LIBDIR "\${prefix}/${CMAKE_INSTALL_LIBDIR}")
  set(VELLMAR_PC_INCLUDEDIR "\${prefix}/${CMAKE_INSTALL_INCLUDEDIR}")
endif()
configure_file(${CMAKE_CURRENT_LIST_DIR}/vellmar-dat.pc.in ${PROJECT_BINARY_DIR}/package/vellmar-dat.pc
               @ONLY)
install(FILES ${PROJECT_BINARY_DIR}/package/vellmar-dat.pc DESTINATION ${VELLMAR_PC_DIR}
        COMPONENT development)

install(FILES ${PROJECT_SOURCE_DIR}/README.md DESTINATION ${CMAKE_INSTALL_DOCDIR} COMPONENT tools)

if(VELLMAR_BUILD_MAN)
  include(VellmarManPages)
endif()

if(WIN32)
  include(VellmarWindowsPackage)
else()
  include(VellmarDebian)
endif()
