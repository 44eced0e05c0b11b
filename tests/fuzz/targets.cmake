# libFuzzer targets, one for every input the program takes from outside. Included at the
# end of the main project by project_include.cmake; run them with tests/fuzz/run.sh.
foreach(target fuzz_data_files fuzz_module fuzz_unpack_picture fuzz_command_line)
  add_executable(${target} ${CMAKE_CURRENT_LIST_DIR}/${target}.cpp
                           ${CMAKE_CURRENT_LIST_DIR}/fuzz_support.cpp)
  target_link_libraries(${target} PRIVATE vortalo_show)
  target_link_options(${target} PRIVATE -fsanitize=fuzzer)
  target_compile_definitions(${target} PRIVATE VORTALO_SHOW_DIR="${VORTALO_SHOW_DIR}")
  set_target_properties(${target} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/fuzz)
endforeach()
target_sources(fuzz_module PRIVATE ${CMAKE_CURRENT_LIST_DIR}/show_session.cpp)
