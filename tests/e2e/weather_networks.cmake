# Further upload destinations against services of the tests' own on 127.0.0.1 (HTTP, and HTTPS
# with a test certificate authority made by openssl): the Linux program, and Barovane.exe under
# Wine in the e2e prefix. Read after programs.cmake (files go in name order), whose prefix it uses.
set(DESTINATIONS_SCRIPT ${CMAKE_CURRENT_LIST_DIR}/destinations_test.py)
set(DESTINATIONS_WORK ${CMAKE_CURRENT_BINARY_DIR}/destinations-work)
find_program(OPENSSL openssl)

function(add_destinations_test name case timeout)
  add_test(NAME ${name}
    COMMAND ${PYTHON3} ${DESTINATIONS_SCRIPT} ${case} --work ${DESTINATIONS_WORK}/${case} ${ARGN})
  set_tests_properties(${name} PROPERTIES TIMEOUT ${timeout} LABELS "e2e;destinations")
endfunction()

if(NOT WIN32)
  set(DESTINATIONS_LINUX_ARGS --program $<TARGET_FILE:barovane> --board-sim $<TARGET_FILE:board_sim>)
  if(OPENSSL)
    add_destinations_test(destinations_linux_https linux-https 120 ${DESTINATIONS_LINUX_ARGS})
  endif()
  add_destinations_test(destinations_linux_outage linux-outage 360 ${DESTINATIONS_LINUX_ARGS})
  add_destinations_test(destinations_linux_killed linux-killed 180 ${DESTINATIONS_LINUX_ARGS})
  add_destinations_test(destinations_linux_refused linux-refused 180 ${DESTINATIONS_LINUX_ARGS})
  add_destinations_test(destinations_linux_resend linux-resend 300 ${DESTINATIONS_LINUX_ARGS})
  add_destinations_test(destinations_cli destinations-cli 60 ${DESTINATIONS_LINUX_ARGS})
  return()
endif()

if(TARGET host_board_sim)
  add_destinations_test(destinations_windows_outage windows-outage 240 ${E2E_WINE_ARGS}
    --program $<TARGET_FILE:Barovane> --board-sim ${BOARD_SIM_HOST})
  set_tests_properties(destinations_windows_outage PROPERTIES
    FIXTURES_REQUIRED e2e_wine RESOURCE_LOCK e2e_wine)
  if(OPENSSL)
    # WinHTTP trusts only the system's store: the test authority goes into a copy of the prefix.
    add_executable(trust_authority trust_authority.cpp)
    target_link_libraries(trust_authority PRIVATE crypt32)
    add_destinations_test(destinations_windows_https windows-https 240 ${E2E_WINE_ARGS}
      --program $<TARGET_FILE:Barovane> --board-sim ${BOARD_SIM_HOST}
      --trust-authority $<TARGET_FILE:trust_authority>)
    set_tests_properties(destinations_windows_https PROPERTIES
      FIXTURES_REQUIRED e2e_wine RESOURCE_LOCK e2e_wine)
  endif()
endif()
