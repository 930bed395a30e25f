# The Linux program as a service: command line, settings commands, the password key between the
# administrator and the service user, the systemd units and the Debian package.
if(WIN32)
  return()
endif()

set(SERVICE_SCRIPT ${CMAKE_CURRENT_LIST_DIR}/linux_service_test.py)
set(SERVICE_WORK ${CMAKE_CURRENT_BINARY_DIR}/service-work)
set(SERVICE_ARGS --program $<TARGET_FILE:barovane> --board-sim $<TARGET_FILE:board_sim>
                 --units ${CMAKE_BINARY_DIR}/packaging/linux --cpack ${CMAKE_CPACK_COMMAND}
                 --build ${CMAKE_BINARY_DIR})
if(TARGET barovane-report)
  list(APPEND SERVICE_ARGS --report $<TARGET_FILE:barovane-report>)
endif()

function(add_service_test name case)
  add_test(NAME ${name}
    COMMAND ${PYTHON3} ${SERVICE_SCRIPT} ${case} --work ${SERVICE_WORK}/${case}
            ${SERVICE_ARGS})
  set_tests_properties(${name} PROPERTIES TIMEOUT 180 LABELS "e2e;service" SKIP_RETURN_CODE 77)
endfunction()

add_service_test(service_cli_usage cli-usage)
add_service_test(service_start_failures start-failures)
add_service_test(service_cli_set cli-set)
add_service_test(service_cli_configure cli-configure)
add_service_test(service_key_two_users key-two-users)
add_service_test(service_docs_agree docs-agree)
add_service_test(service_units_verify units-verify)
add_service_test(service_maintainer_scripts maintainer-scripts)
# Installs the package into this machine and purges it: one at a time.
# The package is made from the release build only: a sanitizer build is not what ships, and it
# carries none of the release build's hardening.
if(NOT BAROVANE_SANITIZE)
  add_service_test(service_deb_package deb-package)
  set_tests_properties(service_deb_package PROPERTIES RESOURCE_LOCK dpkg TIMEOUT 480)
endif()
