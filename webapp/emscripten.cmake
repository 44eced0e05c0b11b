# The web build's surroundings, in place of the desktop libraries: no threads (a page has
# one), and the asset builders taken from a native build of this same tree, since they run
# on the build machine. libxmp is compiled from its source as in every build.
set(VORTALO_HOST_BUILD "" CACHE PATH "A native build folder of this tree with the asset builders")
if(NOT IS_DIRECTORY ${VORTALO_HOST_BUILD}/tools)
  message(FATAL_ERROR "VORTALO_HOST_BUILD must be a native build with its tools built")
endif()

add_library(Threads::Threads INTERFACE IMPORTED)

# The program ends by throwing from deep inside the show (hw::ProgramEnd).
add_compile_options(-fexceptions)
# WebAssembly's vector instructions (every browser of the last years has them): the loops
# that blend pictures and turn them into the canvas's bytes become vector code, as natively.
add_compile_options(-msimd128)
add_link_options(-fexceptions)

# Every executable of the native build's tools/ becomes a target of the same name.
file(GLOB host_tools LIST_DIRECTORIES false ${VORTALO_HOST_BUILD}/tools/*/*)
foreach(tool ${host_tools})
  get_filename_component(name ${tool} NAME)
  if(name MATCHES "\\.")
    continue()
  endif()
  file(READ ${tool} magic LIMIT 4 HEX)
  if(magic STREQUAL "7f454c46" AND NOT TARGET ${name})
    add_executable(${name} IMPORTED)
    set_target_properties(${name} PROPERTIES IMPORTED_LOCATION ${tool})
  endif()
endforeach()

# Debian's emscripten runs its JavaScript optimizer with the Debian node modules (acorn).
if(EXISTS /usr/share/nodejs/acorn)
  set(CMAKE_CXX_LINKER_LAUNCHER ${CMAKE_COMMAND} -E env NODE_PATH=/usr/share/nodejs)
endif()
