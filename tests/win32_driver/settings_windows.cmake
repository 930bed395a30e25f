# The settings windows under Wine and Xvfb; included from this folder's CMakeLists.txt.
add_test(NAME win32_settings_windows
  COMMAND ${BASH} ${CMAKE_CURRENT_SOURCE_DIR}/settings_windows_test.sh
    $<TARGET_FILE:Barovane> $<TARGET_FILE:win32_driver> ${CMAKE_SOURCE_DIR})
set_tests_properties(win32_settings_windows PROPERTIES TIMEOUT 300)

add_test(NAME win32_publishing_window
  COMMAND ${BASH} ${CMAKE_CURRENT_SOURCE_DIR}/publishing_window_test.sh
    $<TARGET_FILE:Barovane> $<TARGET_FILE:win32_driver> ${CMAKE_SOURCE_DIR})
set_tests_properties(win32_publishing_window PROPERTIES TIMEOUT 300)
