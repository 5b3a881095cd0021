# Makes the man page of one program from its --help and --version with
# help2man, gzipped as Debian wants it. Run by the build:
#   cmake -DHELP2MAN=... -DPROGRAM=<built program> -DNAME=<one-line summary>
#         -DINCLUDES=<a.h2m;b.h2m> -DOUTPUT=<page.1.gz> [-DSOURCE_DATE_EPOCH=...]
#         -P help2man.cmake
# The window program is run on Qt's offscreen platform so that no display is
# needed. A program that does not answer --help and --version at once (exit 0,
# within the timeout) gets no page and a warning, never a hung build.
cmake_minimum_required(VERSION 3.25)

set(ENV{QT_QPA_PLATFORM} offscreen)
set(ENV{LC_ALL} C.UTF-8)
if(SOURCE_DATE_EPOCH)
  set(ENV{SOURCE_DATE_EPOCH} ${SOURCE_DATE_EPOCH})
endif()
get_filename_component(program_name "${PROGRAM}" NAME)
file(REMOVE "${OUTPUT}")

foreach(option --help --version)
  execute_process(COMMAND "${PROGRAM}" ${option}
                  RESULT_VARIABLE result OUTPUT_VARIABLE text ERROR_QUIET TIMEOUT 10)
  if(NOT result STREQUAL "0" OR text STREQUAL "")
    message(WARNING "${program_name} does not answer ${option} (${result}): no man page for it")
    return()
  endif()
endforeach()

set(include_options)
foreach(include ${INCLUDES})
  list(APPEND include_options "--include=${include}")
endforeach()
string(REGEX REPLACE "\\.gz$" "" page "${OUTPUT}")
get_filename_component(page_dir "${page}" DIRECTORY)
file(MAKE_DIRECTORY "${page_dir}")
execute_process(COMMAND "${HELP2MAN}" --no-info --section=1 "--name=${NAME}" ${include_options}
                        "--output=${page}" "${PROGRAM}"
                RESULT_VARIABLE result TIMEOUT 60)
if(NOT result STREQUAL "0")
  file(REMOVE "${page}")
  message(FATAL_ERROR "help2man failed on ${program_name}: ${result}")
endif()
# help2man lifts --help's "Environment:" and "Examples:" into sections of
# their own but leaves "Exit status:" a subsection of OPTIONS; make it the
# page's EXIT STATUS section, so --help stays its one source.
file(READ "${page}" troff)
string(REPLACE ".SS \"Exit status:\"" ".SH \"EXIT STATUS\"" troff "${troff}")
file(WRITE "${page}" "${troff}")
# -n: no name or time stamp in the gzip header, so the page is reproducible.
execute_process(COMMAND gzip -9nf "${page}" RESULT_VARIABLE result)
if(NOT result STREQUAL "0")
  message(FATAL_ERROR "gzip failed on ${page}: ${result}")
endif()
