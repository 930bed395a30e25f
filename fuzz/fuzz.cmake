# libFuzzer targets, one per fuzz/*.cpp. Configure a separate clang build for them:
#   cmake -S . -B build/fuzz -G Ninja -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_C_COMPILER=clang \
#         -DBAROVANE_FUZZ=ON && cmake --build build/fuzz --target fuzzers
if(NOT CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
  message(FATAL_ERROR "BAROVANE_FUZZ needs clang: libFuzzer comes with it")
endif()

# The libraries are made before this file is read, so they get the coverage and sanitizer flags
# per target. Anything else that links them (the unit tests) then needs the sanitizer runtimes.
# ASan cannot see a write past a std::array inside a larger record (the sensor table lies in
# front of the readings): the library's own index checks catch that.
set(BAROVANE_FUZZ_SANITIZERS -fsanitize=address,undefined -fno-sanitize-recover=undefined
    -fno-omit-frame-pointer -D_GLIBCXX_ASSERTIONS)
foreach(library barovane_core barovane_platform barovane_ui_headless barovane_report)
  target_compile_options(${library} PRIVATE -fsanitize=fuzzer-no-link ${BAROVANE_FUZZ_SANITIZERS})
  target_link_options(${library} INTERFACE -fsanitize=address,undefined)
endforeach()

file(GLOB FUZZ_TARGET_SOURCES CONFIGURE_DEPENDS ${CMAKE_CURRENT_LIST_DIR}/*.cpp)
add_custom_target(fuzzers)
foreach(source ${FUZZ_TARGET_SOURCES})
  get_filename_component(name ${source} NAME_WE)
  add_executable(${name} ${source})
  target_compile_options(${name} PRIVATE -fsanitize=fuzzer ${BAROVANE_FUZZ_SANITIZERS})
  target_link_options(${name} PRIVATE -fsanitize=fuzzer,address,undefined)
  target_link_libraries(${name} PRIVATE barovane_core barovane_ui_headless barovane_report
                        barovane_platform)
  set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/fuzz)
  add_dependencies(fuzzers ${name})
endforeach()
