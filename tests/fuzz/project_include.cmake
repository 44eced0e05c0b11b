# Builds the show with clang's fuzzing instrumentation and adds the fuzz targets, without
# touching the main project's files: passed as CMAKE_PROJECT_INCLUDE by tests/fuzz/run.sh.
#
#   cmake -S . -B build-fuzz -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
#         -DVORTALO_TESTS=OFF -DCMAKE_PROJECT_INCLUDE=$PWD/tests/fuzz/project_include.cmake
include_guard(GLOBAL)

if(NOT CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
  message(FATAL_ERROR "The fuzz targets need clang (libFuzzer): -DCMAKE_CXX_COMPILER=clang++")
endif()

# Every object of the show gets coverage feedback and the sanitizers; only the fuzz targets
# link libFuzzer's main. The undefined-behaviour checks are named beside the group so that
# none of them drops out unseen: a float converted to an integer it does not fit, signed
# overflow, division by zero, shifts past the width.
set(VORTALO_FUZZ_UB undefined,float-cast-overflow,signed-integer-overflow,integer-divide-by-zero,shift-exponent)
add_compile_options(-fsanitize=fuzzer-no-link,address,${VORTALO_FUZZ_UB} -fno-omit-frame-pointer
                    -fno-sanitize-recover=all)
add_link_options(-fsanitize=address,${VORTALO_FUZZ_UB})

# The targets need vortalo_show, which exists only once the main CMakeLists.txt has run.
# (A deferred call expands its arguments when it runs, hence the variable.)
set(VORTALO_FUZZ_TARGETS ${CMAKE_CURRENT_LIST_DIR}/targets.cmake)
cmake_language(DEFER DIRECTORY ${CMAKE_SOURCE_DIR} CALL include ${VORTALO_FUZZ_TARGETS})
