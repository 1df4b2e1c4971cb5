# Sources that differ by operating system sit beside the portable ones: `name_windows.cpp` is
# built for Windows in place of `name.cpp`, and `name_posix.cpp` everywhere else in its place.

# vellmar_platform_sources(<list variable>)
# Removes from the list the sources that belong to another system, and the portable sources
# that one of this system's stands in for.
function(vellmar_platform_sources sources_var)
  if(WIN32)
    set(own _windows)
    set(other _posix)
  else()
    set(own _posix)
    set(other _windows)
  endif()
  set(kept)
  foreach(source ${${sources_var}})
    get_filename_component(dir ${source} DIRECTORY)
    get_filename_component(stem ${source} NAME_WLE)
    if(stem MATCHES "${other}$")
      continue()
    endif()
    if(NOT stem MATCHES "${own}$" AND EXISTS ${dir}/${stem}${own}.cpp)
      continue()
    endif()
    list(APPEND kept ${source})
  endforeach()
  set(${sources_var} ${kept} PARENT_SCOPE)
endfunction()
