# Writes a program's manual page from its own --help text with help2man, gzipped the way
# Debian keeps manual pages. Run with cmake -P and these variables:
#   PROGRAM   the program to ask for --help
#   NAME      the one line of the NAME section
#   VERSION   the version number
#   INCLUDE   a help2man include file (sections the --help text does not have)
#   EPOCH     the date printed in the page, as seconds since 1970 (kept fixed so the page
#             comes out the same on every build)
#   OUT       the page to write, NAME.1.gz
# Optional: FALLBACK, a usage line for a program that has no --help yet; its page is then made
# from that line (with a warning) instead of failing the build.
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
set(page ${OUT}.roff)
# No display for the window program: asked for --help it must not open a window.
execute_process(
  COMMAND ${CMAKE_COMMAND} -E env --unset=DISPLAY --unset=WAYLAND_DISPLAY SDL_VIDEODRIVER=x11
          SOURCE_DATE_EPOCH=${EPOCH}
          ${HELP2MAN} --no-info --section=1 --name=${NAME} --version-string=${VERSION}
          --source=VORTALO --include=${INCLUDE} --output=${page} ${PROGRAM}
  RESULT_VARIABLE result
  OUTPUT_VARIABLE output
  ERROR_VARIABLE output
  TIMEOUT 60)
if(NOT result EQUAL 0)
  if(NOT DEFINED FALLBACK)
    message(FATAL_ERROR "help2man failed on ${program_name}: ${output}")
  endif()
  message(WARNING "${program_name} has no --help yet; its manual page says only: ${FALLBACK}")
  string(TOUPPER ${program_name} title)
  file(WRITE ${page}
       ".TH ${title} \"1\" \"\" \"VORTALO ${VERSION}\" \"User Commands\"\n"
       ".SH NAME\n${program_name} \\- ${NAME}\n"
       ".SH SYNOPSIS\n${FALLBACK}\n")
  file(READ ${INCLUDE} extra)
  string(REGEX REPLACE "\\[([A-Z ]+)\\]" ".SH \\1" extra "${extra}")
  file(APPEND ${page} "${extra}")
endif()
execute_process(COMMAND ${GZIP} -9 -n -c ${page} OUTPUT_FILE ${OUT} RESULT_VARIABLE result)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "gzip failed on ${page}")
endif()
file(REMOVE ${page})
