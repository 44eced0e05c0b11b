# Writes the page's service worker into the web folder: sw.js with the list of the folder's
# files (those in js/ too) and a build name made from the version and a hash of every file, so that the same
# files give the same sw.js and any change gives a new cache.
#   cmake -DSOURCE=webapp/sw.js -DWEB_DIR=web -DVERSION=x.y.z -P service_worker.cmake
foreach(var SOURCE WEB_DIR VERSION)
  if(NOT DEFINED ${var})
    message(FATAL_ERROR "service_worker.cmake: ${var} is not set")
  endif()
endforeach()
file(GLOB_RECURSE names LIST_DIRECTORIES false RELATIVE ${WEB_DIR} ${WEB_DIR}/*)
list(REMOVE_ITEM names sw.js)
list(SORT names)
set(files "'./'")  # the folder's own address, which static hosts answer with index.html
set(digests "")
foreach(name ${names})
  file(SHA256 ${WEB_DIR}/${name} digest)
  string(APPEND digests "${name} ${digest}\n")
  string(APPEND files ", '${name}'")
endforeach()
string(SHA256 build "${digests}")
string(SUBSTRING ${build} 0 16 build)
file(READ ${SOURCE} text)
string(REPLACE "/*FILES*/" "${files}" text "${text}")
string(REPLACE "/*BUILD*/" "${VERSION}-${build}" text "${text}")
include(${CMAKE_CURRENT_LIST_DIR}/write_if_changed.cmake)
write_if_changed(${WEB_DIR}/sw.js "${text}")
