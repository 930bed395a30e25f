# The Debian package barovane_<version>_amd64.deb: the Linux program in /usr/bin, its systemd
# units, the man pages and the README. Its files go into the component "deb", which the .tar.gz
# leaves out (EXCLUDE_FROM_ALL), so the archive keeps its flat layout.
set(DEB_DIR ${CMAKE_CURRENT_LIST_DIR})
set(DEB_BUILD ${CMAKE_BINARY_DIR}/packaging/linux)
set(DEB_DOC usr/share/doc/barovane)
set(BAROVANE_BIN_DIR /usr/bin)

# The history page units and man page come only with the report program. The maintainer
# scripts name the units that can be enabled (an [Install] section) and all of them.
set(DEB_INSTALL_UNITS barovane.service)
set(DEB_RESTART_UNITS barovane.service)
set(DEB_ALL_UNITS barovane.service)
set(DEB_MAN_PAGES barovane.8)
if(TARGET barovane-report)
  set(BAROVANE_ALSO "Also=barovane-report.path")
  file(READ ${DEB_DIR}/copyright-uplot BAROVANE_REPORT_COPYRIGHT)
  set(DEB_INSTALL_UNITS "${DEB_INSTALL_UNITS} barovane-report.path")
  set(DEB_RESTART_UNITS "${DEB_RESTART_UNITS} barovane-report.path")
  set(DEB_ALL_UNITS "${DEB_ALL_UNITS} barovane-report.path barovane-report.service")
  list(APPEND DEB_MAN_PAGES barovane-report.1)
  install(FILES ${DEB_DIR}/lintian-overrides DESTINATION usr/share/lintian/overrides
    RENAME barovane COMPONENT deb EXCLUDE_FROM_ALL)
else()
  set(BAROVANE_ALSO "")
  set(BAROVANE_REPORT_COPYRIGHT "")
endif()
foreach(script postinst prerm postrm)
  configure_file(${DEB_DIR}/${script}.in ${DEB_BUILD}/${script} @ONLY
    FILE_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ
                     WORLD_EXECUTE)
endforeach()
configure_file(${DEB_DIR}/barovane.service.in ${DEB_BUILD}/barovane.service @ONLY)
configure_file(${DEB_DIR}/barovane-report.service.in ${DEB_BUILD}/barovane-report.service @ONLY)
configure_file(${DEB_DIR}/changelog.in ${DEB_BUILD}/changelog @ONLY)
# Header-only libraries that barovane carries compiled in.
file(READ ${DEB_DIR}/copyright-libraries BAROVANE_LIBRARIES_COPYRIGHT)
configure_file(${DEB_DIR}/copyright.in ${DEB_BUILD}/copyright @ONLY)

# Debian wants the man pages and the changelog compressed, reproducibly (-n: no name, no time).
find_program(GZIP_PROGRAM gzip REQUIRED)
foreach(page ${DEB_MAN_PAGES} changelog)
  if(page STREQUAL "changelog")
    set(page_source ${DEB_BUILD}/${page})
  else()
    set(page_source ${DEB_DIR}/${page})
  endif()
  add_custom_command(OUTPUT ${DEB_BUILD}/${page}.gz
    COMMAND ${GZIP_PROGRAM} -9nc ${page_source} > ${DEB_BUILD}/${page}.gz
    DEPENDS ${page_source}
    VERBATIM)
  list(APPEND DEB_COMPRESSED ${DEB_BUILD}/${page}.gz)
endforeach()
add_custom_target(deb_files ALL DEPENDS ${DEB_COMPRESSED})

install(TARGETS barovane RUNTIME DESTINATION usr/bin COMPONENT deb EXCLUDE_FROM_ALL)
install(FILES ${DEB_BUILD}/barovane.service DESTINATION lib/systemd/system COMPONENT deb
  EXCLUDE_FROM_ALL)
if(TARGET barovane-report)
  install(TARGETS barovane-report RUNTIME DESTINATION usr/bin COMPONENT deb EXCLUDE_FROM_ALL)
  install(FILES ${DEB_DIR}/barovane-report.path ${DEB_BUILD}/barovane-report.service
    DESTINATION lib/systemd/system COMPONENT deb EXCLUDE_FROM_ALL)
endif()
foreach(page ${DEB_MAN_PAGES})
  string(REGEX REPLACE ".*\\." "" section ${page})
  install(FILES ${DEB_BUILD}/${page}.gz DESTINATION usr/share/man/man${section} COMPONENT deb
    EXCLUDE_FROM_ALL)
endforeach()
install(FILES README.md ${DEB_BUILD}/copyright ${DEB_BUILD}/changelog.gz DESTINATION ${DEB_DOC}
  COMPONENT deb EXCLUDE_FROM_ALL)

list(APPEND CPACK_GENERATOR DEB)
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_COMPONENTS_ALL deb)
set(CPACK_COMPONENTS_GROUPING ALL_COMPONENTS_IN_ONE)
set(CPACK_DEBIAN_PACKAGE_NAME barovane)
set(CPACK_DEBIAN_FILE_NAME "barovane_${PROJECT_VERSION}_amd64.deb")
set(CPACK_DEBIAN_PACKAGE_ARCHITECTURE amd64)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "Barovane developers <barovane@users.noreply.example>")
set(CPACK_DEBIAN_PACKAGE_SECTION misc)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
# Follows the summary line (CPACK_PACKAGE_DESCRIPTION_SUMMARY).
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION "Barovane watches the sensor board of a personal weather station on a serial
port: it logs each reading (temperature, sea-level pressure, humidity) and
uploads it to the Cloudrally weather-data service. The package runs it as a
sandboxed systemd service under its own system user.")
# The libraries the program links come from dpkg-shlibdeps; the maintainer scripts need adduser;
# libcurl, loaded only when an upload destination sends, is not linked, so it is named here
# (7.85 brought CURLOPT_PROTOCOLS_STR).
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS "adduser, libcurl4 (>= 7.85.0)")
set(CPACK_DEBIAN_PACKAGE_CONTROL_EXTRA ${DEB_BUILD}/postinst ${DEB_BUILD}/prerm ${DEB_BUILD}/postrm)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION TRUE)
# Paths from / and stripped binaries in the .deb only; the .tar.gz stays as it was.
set(CPACK_PROJECT_CONFIG_FILE ${DEB_DIR}/cpack_generator_options.cmake)
set(CPACK_PRE_BUILD_SCRIPTS ${DEB_DIR}/deb_strip.cmake)
