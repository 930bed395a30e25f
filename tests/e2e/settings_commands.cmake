# The Linux program's settings commands: refusals, --show, the password key's troubles, the
# port question of --configure, and the folder's safety when run as root.
if(WIN32)
  return()
endif()

set(SETTINGS_SCRIPT ${CMAKE_CURRENT_LIST_DIR}/settings_commands_test.py)
set(SETTINGS_WORK ${CMAKE_CURRENT_BINARY_DIR}/settings-work)

function(add_settings_test name case)
  add_test(NAME ${name}
    COMMAND ${PYTHON3} ${SETTINGS_SCRIPT} ${case} --work ${SETTINGS_WORK}/${case}
            --program $<TARGET_FILE:barovane> --board-sim $<TARGET_FILE:board_sim>)
  set_tests_properties(${name} PROPERTIES TIMEOUT 180 LABELS "e2e;settings"
                       SKIP_RETURN_CODE 77)
endfunction()

add_settings_test(settings_refusals refusals)
add_settings_test(settings_unreadable unreadable-settings)
add_settings_test(settings_show show)
add_settings_test(settings_key_troubles key-troubles)
add_settings_test(settings_configure_no_dead_end configure-no-dead-end)
add_settings_test(settings_folder_safety folder-safety)
