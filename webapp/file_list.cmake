# Writes the page's list of what it loads before the show can start, with each file's size,
# so that its loading bar knows the whole from the start: files.json in the web folder,
#   {"load": {"vortalo.js": 98000, "vortalo.wasm": 612000, "kvmusic1.dat": 91000, ...},
#    "dataFiles": ["kvmusic1.dat", ...]}
#   cmake -DWEB_DIR=web "-DDATA_FILES=a.dat;b.dat" -P file_list.cmake
foreach(var WEB_DIR DATA_FILES)
  if(NOT DEFINED ${var})
    message(FATAL_ERROR "file_list.cmake: ${var} is not set")
  endif()
endforeach()
set(load "")
set(data "")
foreach(name vortalo.js vortalo.wasm ${DATA_FILES})
  file(SIZE ${WEB_DIR}/${name} size)
  if(load)
    string(APPEND load ", ")
  endif()
  string(APPEND load "\"${name}\": ${size}")
endforeach()
foreach(name ${DATA_FILES})
  if(data)
    string(APPEND data ", ")
  endif()
  string(APPEND data "\"${name}\"")
endforeach()
set(text "{\"load\": {${load}},\n \"dataFiles\": [${data}]}\n")
include(${CMAKE_CURRENT_LIST_DIR}/write_if_changed.cmake)
write_if_changed(${WEB_DIR}/files.json "${text}")
