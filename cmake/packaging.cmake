# Packages: a per-user NSIS installer for Windows, a .tar.gz and a .deb for Linux.
set(CPACK_PACKAGE_NAME "Barovane")
set(CPACK_PACKAGE_VENDOR "Barovane developers")
set(CPACK_PACKAGE_VERSION "${PROJECT_VERSION}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Personal weather station monitor")
set(CPACK_PACKAGE_INSTALL_DIRECTORY "Barovane")
set(CPACK_RESOURCE_FILE_README "${CMAKE_SOURCE_DIR}/README.md")

# NOTICES.txt: the licences, in full, of the code by others that the programs carry built in.
# Takes pairs of a heading and the file that holds the licence.
function(write_notices output)
  set(text "Barovane's programs carry code written by others. Their copyright notices and\n")
  string(APPEND text "licences follow in full.\n")
  set(rule "================================================================================")
  list(LENGTH ARGN count)
  math(EXPR last "${count} - 1")
  foreach(index RANGE 0 ${last} 2)
    math(EXPR next "${index} + 1")
    list(GET ARGN ${index} heading)
    list(GET ARGN ${next} file)
    if(NOT EXISTS ${file})
      message(FATAL_ERROR "the licence of ${heading} is not in ${file}")
    endif()
    file(READ ${file} licence)
    string(APPEND text "\n${rule}\n${heading}\n${rule}\n\n${licence}")
    set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${file})
  endforeach()
  file(WRITE ${output} "${text}")
endfunction()

set(NOTICES_DIR ${CMAKE_SOURCE_DIR}/packaging/notices)
# The version pinned for the report's pages, so the notice names the one inside.
file(READ ${CMAKE_SOURCE_DIR}/src/report/web/package.json report_web_package)
string(JSON UPLOT_VERSION GET "${report_web_package}" dependencies uplot)
# Header-only libraries and a script compiled in: they are in every build.
set(NOTICES
  "uPlot ${UPLOT_VERSION}, the charting library in the pages of barovane-report" ${NOTICES_DIR}/uplot.txt
  "toml++, which reads Barovane.toml" ${NOTICES_DIR}/toml++.txt
  "JSON for Modern C++ (nlohmann-json), which writes the Home Assistant messages"
  ${NOTICES_DIR}/nlohmann-json.txt)
if(WIN32)
  # The Windows programs are linked statically (-static): the runtime libraries of GCC and of
  # mingw-w64 are inside them. Debian's own texts are those of the toolchain that built them.
  list(APPEND NOTICES
    "GCC runtime libraries (libgcc, libstdc++)" ${NOTICES_DIR}/gcc-runtime.txt
    "GNU General Public License, version 3 (the licence of the GCC runtime libraries)"
    /usr/share/common-licenses/GPL-3
    "mingw-w64 runtime and winpthreads (Debian's copyright file for all of mingw-w64)"
    /usr/share/doc/mingw-w64-x86-64-dev/copyright)
endif()
write_notices(${CMAKE_BINARY_DIR}/NOTICES.txt ${NOTICES})

if(WIN32)
  # Settings and log live beside the program, so it installs into a folder the user can write:
  # our own template installs per user under %LOCALAPPDATA%\Programs, without elevation.
  install(TARGETS Barovane RUNTIME DESTINATION .)
  install(FILES README.md ${CMAKE_BINARY_DIR}/NOTICES.txt DESTINATION .)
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
  install(FILES README.md ${CMAKE_BINARY_DIR}/NOTICES.txt DESTINATION .)
  set(CPACK_GENERATOR "TGZ")
  set(CPACK_PACKAGE_FILE_NAME "barovane-${PROJECT_VERSION}-linux-x86_64")
  include(${CMAKE_SOURCE_DIR}/packaging/linux/debian.cmake)
endif()
include(CPack)
