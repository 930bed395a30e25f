# The serial line against a scripted board on a pseudo-terminal: natively, and for the Windows
# build under Wine with COM1 and COM2 mapped to the pty.
add_executable(serial_probe ${CMAKE_SOURCE_DIR}/tests/serial_probe/serial_probe.cpp)
target_link_libraries(serial_probe PRIVATE barovane_core barovane_ui_headless barovane_platform)

if(WIN32)
  set(SERIAL_MODE wine)
else()
  set(SERIAL_MODE native)
endif()
foreach(serial_case transact unopenable)
  add_test(NAME serial_${serial_case}
           COMMAND ${BASH} ${CMAKE_CURRENT_LIST_DIR}/serial_test.sh ${serial_case} ${SERIAL_MODE}
                   $<TARGET_FILE:serial_probe> ${CMAKE_BINARY_DIR}/serial-e2e)
  # The first Wine run of transact makes its own prefix; unopenable runs in the build's.
  set_tests_properties(serial_${serial_case} PROPERTIES TIMEOUT 240)
endforeach()
if(WIN32)
  set_tests_properties(serial_unopenable PROPERTIES RESOURCE_LOCK build_wineprefix)
endif()
