# What the Windows build links with, from this machine's Debian packages: fmt (header-only mode),
# CLI11 and nlohmann-json are headers alone; PNG files are written with stb_image_write and
# zlib's deflate, since there is no libpng for MinGW here. The headers are reached through a
# directory of links to each library's own folder, so the cross compiler never sees the build
# machine's /usr/include as a whole (whose C library headers are not Windows').
set(VELLMAR_HEADER_ROOT /usr/include CACHE PATH "Where the header-only libraries are installed")
set(VELLMAR_HEADER_LINKS ${PROJECT_BINARY_DIR}/header-links)
foreach(folder fmt CLI nlohmann stb)
  if(NOT EXISTS ${VELLMAR_HEADER_ROOT}/${folder})
    message(FATAL_ERROR "${VELLMAR_HEADER_ROOT}/${folder} is missing: run scripts/build-windows, "
                        "which installs what the Windows build needs")
  endif()
  file(MAKE_DIRECTORY ${VELLMAR_HEADER_LINKS})
  file(CREATE_LINK ${VELLMAR_HEADER_ROOT}/${folder} ${VELLMAR_HEADER_LINKS}/${folder} SYMBOLIC)
endforeach()

function(vellmar_header_library target)
  add_library(${target} INTERFACE IMPORTED GLOBAL)
  target_include_directories(${target} SYSTEM INTERFACE ${VELLMAR_HEADER_LINKS})
endfunction()

vellmar_header_library(fmt::fmt)
target_compile_definitions(fmt::fmt INTERFACE FMT_HEADER_ONLY)
vellmar_header_library(CLI11::CLI11)
vellmar_header_library(nlohmann_json::nlohmann_json)

# zlib's static library, so that no zlib1.dll has to travel with the programs.
set(ZLIB_USE_STATIC_LIBS ON)
find_package(ZLIB REQUIRED)
vellmar_header_library(PNG::PNG)
target_link_libraries(PNG::PNG INTERFACE ZLIB::ZLIB)

# Windows' own libraries that the platform layer calls (the command line as UTF-16).
link_libraries(shell32)
