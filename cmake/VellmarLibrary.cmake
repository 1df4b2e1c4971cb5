# The installed libraries: their public headers, their SONAME and exported symbols, and how they
# install. A library made with `vellmar_public_library` is part of the `vellmar` CMake package;
# the programs' own helper libraries are not and stay static.

# While the major version is 0 a minor release may change the binary interface, so the SONAME and
# the package's compatibility follow major.minor until 1.0.
if(PROJECT_VERSION_MAJOR EQUAL 0)
  set(VELLMAR_SOVERSION ${PROJECT_VERSION_MAJOR}.${PROJECT_VERSION_MINOR})
  set(VELLMAR_COMPATIBILITY SameMinorVersion)
else()
  set(VELLMAR_SOVERSION ${PROJECT_VERSION_MAJOR})
  set(VELLMAR_COMPATIBILITY SameMajorVersion)
endif()

# A shared library exports only what its headers declare: everything in namespace vellmar except
# the `detail` namespaces of the private headers beside the sources. A linker version script
# does that without marking each declaration in the public headers.
set(VELLMAR_EXPORTS_SCRIPT ${CMAKE_CURRENT_LIST_DIR}/vellmar.map)

# Shared libraries installed outside the system's library path are found from the programs.
if(BUILD_SHARED_LIBS AND NOT DEFINED CMAKE_INSTALL_RPATH)
  set(CMAKE_INSTALL_RPATH "$ORIGIN/../${CMAKE_INSTALL_LIBDIR}")
endif()

# vellmar_public_library(<target> <exported name>)
# Called in the library's own directory, whose include/ holds its public headers.
function(vellmar_public_library target export_name)
  file(GLOB_RECURSE headers CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/include/*.hpp)
  target_sources(${target} PUBLIC FILE_SET HEADERS BASE_DIRS ${CMAKE_CURRENT_SOURCE_DIR}/include
                                  FILES ${headers})
  # The headers use std::expected and other C++23 library parts: consumers get the standard with them.
  target_compile_features(${target} PUBLIC cxx_std_23)
  set_target_properties(${target} PROPERTIES EXPORT_NAME ${export_name}
                                             VERSION ${PROJECT_VERSION}
                                             SOVERSION ${VELLMAR_SOVERSION})
  get_target_property(type ${target} TYPE)
  if(type STREQUAL "SHARED_LIBRARY")
    target_link_options(${target} PRIVATE "LINKER:--version-script=${VELLMAR_EXPORTS_SCRIPT}"
                                          "LINKER:--no-undefined")
    set_property(TARGET ${target} APPEND PROPERTY LINK_DEPENDS ${VELLMAR_EXPORTS_SCRIPT})
  endif()
  add_library(vellmar::${export_name} ALIAS ${target})
  install(TARGETS ${target} EXPORT vellmarTargets
          ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT development
          LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT tools
                  NAMELINK_COMPONENT development
          FILE_SET HEADERS DESTINATION ${CMAKE_INSTALL_INCLUDEDIR} COMPONENT development)
endfunction()
