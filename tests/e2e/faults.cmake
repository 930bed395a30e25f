# Fault tests of the Linux program: a board that dies or floods, a full disk under the log, a
# kill during saves, upload targets that refuse or never read, and Quit while the thread waits.
if(CMAKE_CROSSCOMPILING)
  return()
endif()

# Saves the preferences in a loop, for the kill-during-save test.
add_executable(fault_save_loop ${PROJECT_SOURCE_DIR}/tests/fault_tools/save_loop.cpp)
target_link_libraries(fault_save_loop PRIVATE barovane_core barovane_ui_headless
                      barovane_platform)

set(FAULTS_SCRIPT ${CMAKE_CURRENT_LIST_DIR}/faults_test.py)
set(FAULTS_WORK ${CMAKE_CURRENT_BINARY_DIR}/faults-work)
set(FAULTS_ARGS --program $<TARGET_FILE:barovane> --board-sim $<TARGET_FILE:board_sim>
                --save-loop $<TARGET_FILE:fault_save_loop>)
if(BAROVANE_SANITIZE)
  list(APPEND FAULTS_ARGS --no-memory-bound)
endif()
# Exit code of a case that cannot make its fault here (no mount namespace, for example).
set(FAULTS_SKIP_CODE 77)

function(add_fault_test name case)
  add_test(NAME ${name}
    COMMAND ${PYTHON3} ${FAULTS_SCRIPT} ${case} --work ${FAULTS_WORK}/${case} ${FAULTS_ARGS})
  set_tests_properties(${name} PROPERTIES TIMEOUT 400 LABELS "e2e;faults"
                       SKIP_RETURN_CODE ${FAULTS_SKIP_CODE})
endfunction()

add_fault_test(fault_board_dies board-dies)
add_fault_test(fault_board_floods board-floods)
add_fault_test(fault_log_dev_full log-dev-full)
add_fault_test(fault_log_space_returns log-space-returns)
add_fault_test(fault_killed_during_save killed-during-save)
add_fault_test(fault_upload_targets upload-targets)
add_fault_test(fault_quit_while_waiting quit-while-waiting)
