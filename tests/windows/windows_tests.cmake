# The tests of a Windows build, run under wine by ctest (the toolchain names it as the emulator):
# the test areas that need neither Python, a browser nor the programs as child processes, and of
# the archive area the files that use no POSIX-only file kinds. The programs themselves are
# checked against the Linux ones by tests/windows/check-outputs.
set(VELLMAR_GOOGLETEST_SOURCE /usr/src/googletest CACHE PATH "GoogleTest's sources (Debian: googletest)")
if(NOT EXISTS ${VELLMAR_GOOGLETEST_SOURCE}/CMakeLists.txt)
  message(FATAL_ERROR "GoogleTest's sources are missing: run scripts/build-windows, which installs them")
endif()
set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
add_subdirectory(${VELLMAR_GOOGLETEST_SOURCE} ${CMAKE_CURRENT_BINARY_DIR}/googletest EXCLUDE_FROM_ALL)
# GoogleTest is not ours to keep free of warnings.
foreach(target gtest gtest_main gmock gmock_main)
  target_compile_options(${target} PRIVATE -w)
endforeach()

add_library(vellmar_test_support STATIC ${CMAKE_CURRENT_SOURCE_DIR}/support/files.cpp
                                        ${CMAKE_CURRENT_SOURCE_DIR}/windows/temp_dir_windows.cpp)
target_include_directories(vellmar_test_support PUBLIC ${CMAKE_CURRENT_SOURCE_DIR}/support)
target_link_libraries(vellmar_test_support PUBLIC vellmar_dat_write vellmar_dat fmt::fmt gtest)

set(VELLMAR_WINDOWS_TEST_AREAS cells common geometry ids materials survey)
set(VELLMAR_WINDOWS_ARCHIVE_TESTS directory_test entry_map_test lrs_test round_trip_test)

function(vellmar_windows_test name)
  add_executable(${name} ${ARGN})
  target_link_libraries(${name} PRIVATE vellmar_test_support vellmar_survey vellmar_dat_write vellmar_dat
                                        gtest_main gmock)
  add_test(NAME windows.${name} COMMAND ${name})
endfunction()

foreach(area ${VELLMAR_WINDOWS_TEST_AREAS})
  file(GLOB area_sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/${area}/*.cpp)
  vellmar_windows_test(${area}_tests ${area_sources})
endforeach()
list(TRANSFORM VELLMAR_WINDOWS_ARCHIVE_TESTS PREPEND ${CMAKE_CURRENT_SOURCE_DIR}/archive/)
list(TRANSFORM VELLMAR_WINDOWS_ARCHIVE_TESTS APPEND .cpp)
vellmar_windows_test(archive_tests ${VELLMAR_WINDOWS_ARCHIVE_TESTS})
file(GLOB windows_sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/windows/*_test.cpp)
vellmar_windows_test(windows_tests ${windows_sources})
target_include_directories(windows_tests PRIVATE ${PROJECT_SOURCE_DIR}/libs/vellmar_dat/src)
