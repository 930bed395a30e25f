# History report tests: unit tests of the portable code (both builds; the Windows one under
# Wine), the program's command line and page data (both builds), and the page in headless
# Chromium (Linux build).
file(GLOB REPORT_TEST_SOURCES CONFIGURE_DEPENDS ${CMAKE_CURRENT_LIST_DIR}/*_test.cpp)
add_executable(report_tests ${REPORT_TEST_SOURCES})
target_link_libraries(report_tests PRIVATE barovane_report ${GTEST_TARGETS})
target_compile_options(report_tests PRIVATE ${TEST_CODE_OPTIONS})
add_test(NAME report_tests COMMAND report_tests)
set_tests_properties(report_tests PROPERTIES TIMEOUT 300 LABELS report)
if(WIN32)
  # Wine processes of the build's shared prefix (scripts/wine-run).
  set_tests_properties(report_tests PROPERTIES RESOURCE_LOCK build_wineprefix)
endif()

set(REPORT_TEST_SCRIPT ${CMAKE_CURRENT_LIST_DIR}/report_test.py)
set(REPORT_FIXTURE ${CMAKE_CURRENT_LIST_DIR}/fixture.log)
set(REPORT_WORK ${CMAKE_CURRENT_BINARY_DIR}/report-work)
set(REPORT_ARGS --program $<TARGET_FILE:barovane-report> --fixture ${REPORT_FIXTURE}
    --version ${PROJECT_VERSION})
if(CMAKE_CROSSCOMPILING_EMULATOR)
  list(APPEND REPORT_ARGS --emulator ${CMAKE_CROSSCOMPILING_EMULATOR})
endif()
if(WIN32)
  # Another program holding the log without sharing it: the report must say so.
  add_executable(report_hold_file ${CMAKE_CURRENT_LIST_DIR}/hold_file.cpp)
  target_link_options(report_hold_file PRIVATE -municode)
  list(APPEND REPORT_ARGS --hold-file $<TARGET_FILE:report_hold_file>)
endif()

foreach(case cli data)
  add_test(NAME report_program_${case}
    COMMAND ${PYTHON3} ${REPORT_TEST_SCRIPT} ${case} --work ${REPORT_WORK}/${case} ${REPORT_ARGS})
  set_tests_properties(report_program_${case} PROPERTIES TIMEOUT 180 LABELS report)
  if(WIN32)
    # Wine processes of the build's shared prefix (scripts/wine-run).
    set_tests_properties(report_program_${case} PROPERTIES RESOURCE_LOCK build_wineprefix)
  endif()
endforeach()

if(WIN32)
  # The Start-menu entry's --open, in a Wine prefix of its own (it registers a page handler).
  add_test(NAME report_program_open
    COMMAND ${PYTHON3} ${REPORT_TEST_SCRIPT} open --work ${REPORT_WORK}/open
            --wine-prefix ${CMAKE_BINARY_DIR}/report-wineprefix ${REPORT_ARGS})
  set_tests_properties(report_program_open PROPERTIES TIMEOUT 180 LABELS report)
else()
  find_program(REPORT_CHROMIUM NAMES chromium chromium-browser)
  if(NOT REPORT_CHROMIUM)
    message(STATUS "chromium not found: the history page's browser test is left out")
    return()
  endif()
  add_test(NAME report_browser
    COMMAND ${PYTHON3} ${REPORT_TEST_SCRIPT} browser --work ${REPORT_WORK}/browser
            --chromium ${REPORT_CHROMIUM} --screenshots ${CMAKE_CURRENT_BINARY_DIR}
            ${REPORT_ARGS})
  set_tests_properties(report_browser PROPERTIES TIMEOUT 180 LABELS report)
endif()
