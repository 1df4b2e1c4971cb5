# `cpack -G DEB` in the build tree: vellmar-tools (the programs, their man pages and the README;
# in a shared build also the libraries), vellmar-dev (headers, static libraries or the
# libraries' link names, the CMake package and the pkg-config file) and, when the Python module
# is built, python3-vellmar.
set(CPACK_PACKAGE_NAME vellmar)
set(CPACK_PACKAGE_VENDOR "The vellmar developers")
set(CPACK_PACKAGE_CONTACT "The vellmar developers")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "${PROJECT_DESCRIPTION}")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_GENERATOR DEB)
set(CPACK_COMPONENTS_ALL tools development)
set(CPACK_DEB_COMPONENT_INSTALL ON)

set(CPACK_DEBIAN_TOOLS_PACKAGE_NAME vellmar-tools)
set(CPACK_DEBIAN_TOOLS_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_TOOLS_PACKAGE_SECTION utils)
set(CPACK_COMPONENT_TOOLS_DESCRIPTION
    "Programs that survey and look inside the game client's DAT archives\n\
tarnwick ranks the surfaces one landblock's geometry uses; vellmar-dat lists, decodes,\n\
extracts and surveys archive entries; vellmar-worldgen writes a generated world.")
# Its run-time dependencies are read from the programs by dpkg-shlibdeps.
set(CPACK_DEBIAN_TOOLS_PACKAGE_SHLIBDEPS ON)

set(CPACK_DEBIAN_DEVELOPMENT_PACKAGE_NAME vellmar-dev)
set(CPACK_DEBIAN_DEVELOPMENT_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_DEVELOPMENT_PACKAGE_SECTION libdevel)
set(CPACK_COMPONENT_DEVELOPMENT_DESCRIPTION
    "Libraries that read the game client's DAT archives: development files\n\
Headers, libraries, CMake package (find_package(vellmar)) and pkg-config file (vellmar-dat)\n\
of vellmar_common, vellmar_dat and vellmar_dat_write.")
if(VELLMAR_STATIC_LIBRARIES)
  # Static libraries link with fmt, whose CMake package the vellmar package looks for.
  set(CPACK_DEBIAN_DEVELOPMENT_PACKAGE_DEPENDS "libfmt-dev")
else()
  set(CPACK_DEBIAN_DEVELOPMENT_PACKAGE_DEPENDS
      "vellmar-tools (= ${PROJECT_VERSION}), libfmt-dev")
endif()

if(VELLMAR_PYTHON)
  list(APPEND CPACK_COMPONENTS_ALL python)
  set(CPACK_DEBIAN_PYTHON_PACKAGE_NAME python3-vellmar)
  set(CPACK_DEBIAN_PYTHON_FILE_NAME DEB-DEFAULT)
  set(CPACK_DEBIAN_PYTHON_PACKAGE_SECTION python)
  set(CPACK_COMPONENT_PYTHON_DESCRIPTION
      "The vellmar library from Python: DAT archives, records, pixels and the survey\n\
The module vellmar opens the game client's DAT archives, decodes their records, gives\n\
surface and texture pixels as numpy arrays and runs tarnwick's survey.")
  # The module is built for one interpreter version; its C++ dependencies come from
  # dpkg-shlibdeps.
  set(CPACK_DEBIAN_PYTHON_PACKAGE_SHLIBDEPS ON)
  math(EXPR next_minor "${Python3_VERSION_MINOR} + 1")
  set(CPACK_DEBIAN_PYTHON_PACKAGE_DEPENDS
      "python3 (>= ${Python3_VERSION_MAJOR}.${Python3_VERSION_MINOR}), \
python3 (<< ${Python3_VERSION_MAJOR}.${next_minor}), python3-numpy")
endif()

include(CPack)
