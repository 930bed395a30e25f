# Packages: a per-user NSIS installer for Windows, a .tar.gz and a .deb for Linux.
set(CPACK_PACKAGE_NAME "Barovane")
set(CPACK_PACKAGE_VENDOR "Barovane developers")
set(CPACK_PACKAGE_VERSION "${PROJECT_VERSION}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Personal weather station monitor")
set(CPACK_PACKAGE_INSTALL_DIRECTORY "Barovane")
set(CPACK_RESOURCE_FILE_README "${CMAKE_SOURCE_DIR}/README.md")

if(WIN32)
  # Settings and log live beside the program, so it installs into a folder the user can write:
  # our own template installs per user under %LOCALAPPDATA%\Programs, without elevation.
  install(TARGETS Barovane RUNTIME DESTINATION .)
  install(FILES README.md DESTINATION .)
  # barovane-report.exe installs itself (src/report/report.cmake); the installer adds its
  # Start-menu entry only when it is in the package.
  set(CPACK_GENERATOR "NSIS")
  set(CPACK_PACKAGE_FILE_NAME "Barovane-${PROJECT_VERSION}-setup")
  list(PREPEND CMAKE_MODULE_PATH "${CMAKE_SOURCE_DIR}/packaging")
else()
  install(TARGETS barovane RUNTIME DESTINATION .)
  if(TARGET board_sim)
    install(TARGETS board_sim RUNTIME DESTINATION .)
  endif()
  install(FILES README.md DESTINATION .)
  set(CPACK_GENERATOR "TGZ")
  set(CPACK_PACKAGE_FILE_NAME "barovane-${PROJECT_VERSION}-linux-x86_64")
  include(${CMAKE_SOURCE_DIR}/packaging/linux/debian.cmake)
endif()
include(CPack)
