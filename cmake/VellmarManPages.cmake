# Man pages made at build time from the programs' own --help by help2man, so that they say what
# the programs do. vellmar-dat's page also carries every subcommand's help.
find_program(VELLMAR_HELP2MAN help2man REQUIRED)

# The date in a page is the commit's (or SOURCE_DATE_EPOCH's), so one commit gives one page.
if(DEFINED ENV{SOURCE_DATE_EPOCH})
  set(VELLMAR_SOURCE_DATE_EPOCH $ENV{SOURCE_DATE_EPOCH})
else()
  find_package(Git QUIET)
  if(Git_FOUND AND EXISTS ${PROJECT_SOURCE_DIR}/.git)
    execute_process(COMMAND ${GIT_EXECUTABLE} log -1 --format=%ct
                    WORKING_DIRECTORY ${PROJECT_SOURCE_DIR}
                    OUTPUT_VARIABLE VELLMAR_SOURCE_DATE_EPOCH OUTPUT_STRIP_TRAILING_WHITESPACE
                    ERROR_QUIET)
  endif()
endif()

set(VELLMAR_MAN_DIR ${PROJECT_BINARY_DIR}/man)
set(VELLMAR_MAN_PAGES)

# vellmar_man_page(<program target> <one-line summary> [WITH_VERSION] [WITH_SUBCOMMANDS])
# WITH_VERSION: the program answers --version itself; otherwise the project's version is given.
function(vellmar_man_page program summary)
  cmake_parse_arguments(PARSE_ARGV 2 arg "WITH_VERSION;WITH_SUBCOMMANDS" "" "")
  set(page ${VELLMAR_MAN_DIR}/${program}.1)
  add_custom_command(
    OUTPUT ${page}
    COMMAND ${CMAKE_COMMAND} -DHELP2MAN=${VELLMAR_HELP2MAN} -DPROGRAM=$<TARGET_FILE:${program}>
            -DNAME=${program} -DSUMMARY=${summary} -DVERSION=${PROJECT_VERSION}
            -DWITH_VERSION=${arg_WITH_VERSION} -DWITH_SUBCOMMANDS=${arg_WITH_SUBCOMMANDS}
            -DSOURCE_DATE_EPOCH=${VELLMAR_SOURCE_DATE_EPOCH} -DOUTPUT=${page}
            -P ${PROJECT_SOURCE_DIR}/cmake/help2man-page.cmake
    DEPENDS ${program} ${PROJECT_SOURCE_DIR}/cmake/help2man-page.cmake
    COMMENT "Man page ${program}.1"
    VERBATIM)
  set(VELLMAR_MAN_PAGES ${VELLMAR_MAN_PAGES} ${page} PARENT_SCOPE)
endfunction()

vellmar_man_page(tarnwick "rank the surfaces that one landblock of the game world uses")
vellmar_man_page(vellmar-dat "look inside the game client's DAT archives" WITH_VERSION
                 WITH_SUBCOMMANDS)
vellmar_man_page(vellmar-worldgen "write a generated game world as DAT archives")

add_custom_target(man_pages ALL DEPENDS ${VELLMAR_MAN_PAGES})
install(FILES ${VELLMAR_MAN_PAGES} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1 COMPONENT tools)
