# Writes one man page with help2man (cmake -P). Variables: HELP2MAN, PROGRAM, NAME, SUMMARY,
# VERSION, WITH_VERSION, WITH_SUBCOMMANDS, SOURCE_DATE_EPOCH (may be empty), OUTPUT.
cmake_minimum_required(VERSION 3.25)

if(SOURCE_DATE_EPOCH)
  set(ENV{SOURCE_DATE_EPOCH} ${SOURCE_DATE_EPOCH})
endif()
# The help texts are UTF-8; help2man reads and writes them as such only under a UTF-8 locale.
set(ENV{LC_ALL} C.UTF-8)
# Only the program's name belongs in the page, not where the build tree lies.
get_filename_component(program_dir ${PROGRAM} DIRECTORY)
set(ENV{PATH} "${program_dir}:$ENV{PATH}")

set(common_args --no-info --locale=C.UTF-8 --no-discard-stderr)
if(NOT WITH_VERSION)
  list(APPEND common_args --version-string=${VERSION})
endif()

# Runs help2man with the given arguments; its page is left in `page_out`.
function(run_help2man page_out)
  execute_process(COMMAND ${HELP2MAN} ${common_args} ${ARGN} ${NAME}
                  OUTPUT_VARIABLE page ERROR_VARIABLE errors RESULT_VARIABLE status)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "help2man failed on ${NAME} ${ARGN}: ${errors}")
  endif()
  set(${page_out} "${page}" PARENT_SCOPE)
endfunction()

set(include_args)
if(WITH_SUBCOMMANDS)
  # The subcommands are those that the program's own help lists.
  execute_process(COMMAND ${NAME} --help OUTPUT_VARIABLE help RESULT_VARIABLE status)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "${NAME} --help failed")
  endif()
  string(REGEX MATCH "\n[Ss][Uu][Bb][Cc][Oo][Mm][Mm][Aa][Nn][Dd][Ss]:\n(  [^\n]*\n)+" listing
         "${help}")
  string(REGEX MATCHALL "\n  [a-z][a-z0-9-]*" names "${listing}")
  if(NOT names)
    message(FATAL_ERROR "${NAME} --help lists no subcommands")
  endif()
  set(commands "[COMMANDS]\n")
  foreach(name IN LISTS names)
    string(STRIP "${name}" name)
    # help2man formats the subcommand's help as a page; its sections become one subsection here.
    run_help2man(subpage "--help-option=${name} --help")
    string(FIND "${subpage}" "\n.SH SYNOPSIS\n" start)
    if(start EQUAL -1)
      message(FATAL_ERROR "no synopsis in the help of ${NAME} ${name}")
    endif()
    math(EXPR start "${start} + 14")
    string(SUBSTRING "${subpage}" ${start} -1 body)
    string(REPLACE "\n.SH DESCRIPTION\n" "\n.PP\n" body "${body}")
    string(REPLACE "\n.SH OPTIONS\n" "\n.PP\nOptions:\n" body "${body}")
    string(REGEX REPLACE "\n\\.S[HS] \"?([^\n\"]*)\"?\n" "\n.PP\n\\1\n" body "\n${body}")
    string(APPEND commands ".SS \"${NAME} ${name}\"${body}")
  endforeach()
  get_filename_component(output_dir ${OUTPUT} DIRECTORY)
  set(include_file ${output_dir}/${NAME}.h2m)
  file(WRITE ${include_file} "${commands}")
  list(APPEND include_args --include=${include_file})
endif()

run_help2man(page --name=${SUMMARY} ${include_args})
file(WRITE ${OUTPUT} "${page}")
