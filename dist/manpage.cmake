# Writes a program's manual page from its own --help text with help2man, gzipped the way
# Debian keeps manual pages. Run with cmake -P and these variables:
#   PROGRAM   the program to ask for --help
#   NAME      the one line of the NAME section
#   VERSION   the version number
#   INCLUDE   a help2man include file (sections the --help text does not have)
#   EPOCH     the date printed in the page, as seconds since 1970 (kept fixed so the page
#             comes out the same on every build)
#   OUT       the page to write, NAME.1.gz
foreach(var PROGRAM NAME VERSION INCLUDE EPOCH OUT)
  if(NOT DEFINED ${var})
    message(FATAL_ERROR "manpage.cmake: ${var} is not set")
  endif()
endforeach()
find_program(HELP2MAN help2man)
find_program(GZIP gzip)
if(NOT HELP2MAN OR NOT GZIP)
  message(FATAL_ERROR "manual pages need help2man and gzip (apt-get install help2man gzip)")
endif()
get_filename_component(program_name ${PROGRAM} NAME)

# The window program is asked with no display, so that asking never opens a window.
execute_process(
  COMMAND ${CMAKE_COMMAND} -E env --unset=DISPLAY --unset=WAYLAND_DISPLAY SDL_VIDEODRIVER=x11
          ${PROGRAM} --help
  RESULT_VARIABLE result
  OUTPUT_VARIABLE help
  ERROR_QUIET
  TIMEOUT 30)
if(NOT result EQUAL 0 OR help STREQUAL "")
  message(FATAL_ERROR "${program_name} --help failed (${result})")
endif()

# help2man reads the text from a stand-in of the same name; its "Usage:" line becomes the
# SYNOPSIS.
set(stand_in_dir ${OUT}.d)
file(REMOVE_RECURSE ${stand_in_dir})
file(MAKE_DIRECTORY ${stand_in_dir})
string(REGEX REPLACE "^usage:" "Usage:" help "${help}")
file(WRITE ${stand_in_dir}/help.txt "${help}")
file(WRITE ${stand_in_dir}/${program_name} "#!/bin/sh\nexec cat '${stand_in_dir}/help.txt'\n")
file(CHMOD ${stand_in_dir}/${program_name} PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE)

set(page ${stand_in_dir}/page.1)
execute_process(
  COMMAND ${CMAKE_COMMAND} -E env SOURCE_DATE_EPOCH=${EPOCH}
          ${HELP2MAN} --no-info --section=1 --name=${NAME} --version-string=${VERSION}
          "--source=VORTALO ${VERSION}" --include=${INCLUDE} --output=${page}
          ${stand_in_dir}/${program_name}
  RESULT_VARIABLE result
  OUTPUT_VARIABLE output
  ERROR_VARIABLE output)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "help2man failed on ${program_name}: ${output}")
endif()
execute_process(COMMAND ${GZIP} -9 -n -c ${page} OUTPUT_FILE ${OUT} RESULT_VARIABLE result)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "gzip failed on ${page}")
endif()
file(REMOVE_RECURSE ${stand_in_dir})
