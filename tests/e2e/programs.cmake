# The real programs against the board simulator: barovane in the Linux build, Barovane.exe under
# Wine in the Windows build. Each test takes a few readings at DelayMinutes 0 (about 5 s each).

set(E2E_SCRIPT ${CMAKE_CURRENT_LIST_DIR}/programs_test.py)
set(E2E_WORK ${CMAKE_CURRENT_BINARY_DIR}/e2e-work)

function(add_program_test name case)
  add_test(NAME ${name}
    COMMAND ${PYTHON3} ${E2E_SCRIPT} ${case} --work ${E2E_WORK}/${case} ${ARGN})
  set_tests_properties(${name} PROPERTIES TIMEOUT 400 LABELS e2e)
endfunction()

if(NOT WIN32)
  set(E2E_LINUX_ARGS --program $<TARGET_FILE:barovane> --board-sim $<TARGET_FILE:board_sim>)
  add_program_test(e2e_linux_readings linux-readings ${E2E_LINUX_ARGS})
  add_program_test(e2e_linux_proxy_readings linux-proxy-readings ${E2E_LINUX_ARGS})
  set_tests_properties(e2e_linux_proxy_readings PROPERTIES SKIP_RETURN_CODE 77)
  add_program_test(e2e_linux_nolog_hidden linux-nolog-hidden ${E2E_LINUX_ARGS})
  add_program_test(e2e_linux_silent_board linux-silent-board ${E2E_LINUX_ARGS})
  add_program_test(e2e_linux_port_unopenable linux-port-unopenable ${E2E_LINUX_ARGS})
  return()
endif()

# The Windows build has no Linux tools of its own: the simulator is built here with the host
# compiler, as part of the build (so that no test waits for it). BOARD_SIM_HOST is its path, for
# other tests that need it.
find_program(E2E_HOST_CXX NAMES g++ c++)
find_program(E2E_WINE wine)
find_program(E2E_XVFB Xvfb)
if(NOT E2E_HOST_CXX OR NOT E2E_WINE OR NOT E2E_XVFB)
  message(STATUS "host g++, wine or Xvfb missing: Windows program-level tests left out")
  return()
endif()
file(GLOB E2E_BOARD_SIM_SOURCES CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/tools/board_sim/*.cpp)
file(GLOB E2E_BOARD_SIM_HEADERS CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/tools/board_sim/*.h)
set(BOARD_SIM_HOST ${CMAKE_BINARY_DIR}/host-board_sim)
add_custom_command(OUTPUT ${BOARD_SIM_HOST}
  COMMAND ${E2E_HOST_CXX} -std=c++20 -O2 -Wall -Wextra -Wpedantic -pthread
          -o ${BOARD_SIM_HOST} ${E2E_BOARD_SIM_SOURCES} -lm
  DEPENDS ${E2E_BOARD_SIM_SOURCES} ${E2E_BOARD_SIM_HEADERS}
  COMMENT "Building the board simulator for the host" VERBATIM)
add_custom_target(host_board_sim ALL DEPENDS ${BOARD_SIM_HOST})

# A prefix of the e2e tests' own, so that its COM1 mapping and `wineserver -k` touch no one else.
set(E2E_WINE_PREFIX ${CMAKE_BINARY_DIR}/e2e-wineprefix)
set(E2E_COM1_LINK ${CMAKE_BINARY_DIR}/e2e-com1)
set(E2E_WINE_ARGS --wine-prefix ${E2E_WINE_PREFIX} --com1-link ${E2E_COM1_LINK})
add_program_test(e2e_wine_prefix wine-prefix ${E2E_WINE_ARGS})
set_tests_properties(e2e_wine_prefix PROPERTIES FIXTURES_SETUP e2e_wine TIMEOUT 300)

add_program_test(e2e_windows_readings windows-readings ${E2E_WINE_ARGS}
  --program $<TARGET_FILE:Barovane> --board-sim ${BOARD_SIM_HOST})
set_tests_properties(e2e_windows_readings PROPERTIES
  FIXTURES_REQUIRED e2e_wine RESOURCE_LOCK e2e_wine)
