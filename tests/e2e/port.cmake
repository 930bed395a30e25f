# The Linux program's port that is late, lost and back, and what the program tells the service
# manager (a notification socket of the test's own stands in for systemd).
if(CMAKE_CROSSCOMPILING)
  return()
endif()

set(PORT_SCRIPT ${CMAKE_CURRENT_LIST_DIR}/port_test.py)
set(PORT_WORK ${CMAKE_CURRENT_BINARY_DIR}/port-work)

function(add_port_test name case)
  add_test(NAME ${name}
    COMMAND ${PYTHON3} ${PORT_SCRIPT} ${case} --work ${PORT_WORK}/${case}
            --program $<TARGET_FILE:barovane> --board-sim $<TARGET_FILE:board_sim>)
  set_tests_properties(${name} PROPERTIES TIMEOUT 400 LABELS "e2e;port")
endfunction()

add_port_test(port_late_lost_back late-lost-back)
add_port_test(port_silent_board silent-board)
add_port_test(port_quit_while_waiting quit-while-waiting)
