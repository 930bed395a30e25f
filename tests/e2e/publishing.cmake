# Read after programs.cmake (the files go in name order): the Windows case uses its prefix.
# Publishing to Home Assistant through Debian's mosquitto on a free port of 127.0.0.1: the Linux
# program (and its settings commands), and Barovane.exe under Wine in the e2e prefix.
set(MQTT_SCRIPT ${CMAKE_CURRENT_LIST_DIR}/mqtt_test.py)
set(MQTT_WORK ${CMAKE_CURRENT_BINARY_DIR}/mqtt-work)
find_program(MOSQUITTO mosquitto PATHS /usr/sbin)
find_program(MOSQUITTO_SUB mosquitto_sub)
if(NOT MOSQUITTO OR NOT MOSQUITTO_SUB)
  message(STATUS "mosquitto or mosquitto_sub missing: MQTT tests left out")
  return()
endif()

function(add_mqtt_test name case timeout)
  add_test(NAME ${name}
    COMMAND ${PYTHON3} ${MQTT_SCRIPT} ${case} --work ${MQTT_WORK}/${case} ${ARGN})
  set_tests_properties(${name} PROPERTIES TIMEOUT ${timeout} LABELS "e2e;mqtt")
endfunction()

if(NOT WIN32)
  set(MQTT_LINUX_ARGS --program $<TARGET_FILE:barovane> --board-sim $<TARGET_FILE:board_sim>)
  add_mqtt_test(mqtt_linux_publish linux-publish 120 ${MQTT_LINUX_ARGS})
  add_mqtt_test(mqtt_linux_killed linux-killed 120 ${MQTT_LINUX_ARGS})
  add_mqtt_test(mqtt_linux_broker_restart linux-broker-restart 240 ${MQTT_LINUX_ARGS})
  add_mqtt_test(mqtt_linux_credentials linux-credentials 180 ${MQTT_LINUX_ARGS})
  add_mqtt_test(mqtt_linux_unreachable linux-unreachable 120 ${MQTT_LINUX_ARGS})
  add_mqtt_test(mqtt_cli_settings cli-settings 120 ${MQTT_LINUX_ARGS})
  return()
endif()

if(TARGET host_board_sim)
  # The fault driver (tests/win32_faults) chooses Quit from the hidden monitor window's menu.
  add_mqtt_test(mqtt_windows_publish windows-publish 240 ${E2E_WINE_ARGS}
    --program $<TARGET_FILE:Barovane> --board-sim ${BOARD_SIM_HOST}
    --fault-driver $<TARGET_FILE:win32_fault_driver>)
  set_tests_properties(mqtt_windows_publish PROPERTIES
    FIXTURES_REQUIRED e2e_wine RESOURCE_LOCK e2e_wine)
endif()
