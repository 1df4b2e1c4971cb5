# `cpack -G ZIP` in a Windows build: vellmar-tools-<version>-win64.zip with the three programs in
# bin/, the report page's viewer files in share/vellmar/ (where vellmar-dat report looks for them
# beside its own folder), the README, and the licences of what is linked into the programs.
set(VELLMAR_WINDOWS_LICENCES
    fmt=/usr/share/doc/libfmt-dev/copyright
    CLI11=/usr/share/doc/libcli11-dev/copyright
    nlohmann-json=/usr/share/doc/nlohmann-json3-dev/copyright
    stb=/usr/share/doc/libstb-dev/copyright
    zlib=/usr/share/doc/libz-mingw-w64-dev/copyright
    # libstdc++ and libgcc (GPL with the GCC Runtime Library Exception), winpthreads.
    gcc-runtime=/usr/share/doc/gcc-mingw-w64-base/copyright
    mingw-w64-runtime=/usr/share/doc/mingw-w64-x86-64-dev/copyright)
foreach(licence ${VELLMAR_WINDOWS_LICENCES})
  string(REPLACE "=" ";" parts ${licence})
  list(GET parts 0 name)
  list(GET parts 1 file)
  if(NOT EXISTS ${file})
    message(FATAL_ERROR "${file} is missing: the Windows package carries it as ${name}'s licence")
  endif()
  install(FILES ${file} DESTINATION licences RENAME ${name}.txt COMPONENT tools)
endforeach()

set(CPACK_PACKAGE_NAME vellmar-tools)
set(CPACK_PACKAGE_VENDOR "The vellmar developers")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_GENERATOR ZIP)
set(CPACK_ARCHIVE_COMPONENT_INSTALL ON)
set(CPACK_COMPONENTS_ALL tools)
set(CPACK_ARCHIVE_TOOLS_FILE_NAME vellmar-tools-${PROJECT_VERSION}-win64)
include(CPack)
