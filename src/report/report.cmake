# The history report: barovane-report(.exe) makes one self-contained HTML page from the log.
# uPlot comes from the npm registry (pinned by web/package-lock.json); its minified script and
# style are compiled into the program, so the page needs no network and the program no files.
set(REPORT_DIR ${CMAKE_CURRENT_LIST_DIR})
set(REPORT_WEB_BUILD ${CMAKE_BINARY_DIR}/report-web)

find_program(NPM_EXECUTABLE npm)
if(NOT NPM_EXECUTABLE)
  message(FATAL_ERROR "npm not found: the history report needs it for uPlot (scripts/setup installs it)")
endif()

set(UPLOT_SCRIPT ${REPORT_WEB_BUILD}/node_modules/uplot/dist/uPlot.iife.min.js)
set(UPLOT_STYLE ${REPORT_WEB_BUILD}/node_modules/uplot/dist/uPlot.min.css)
# npm ci keeps the package files' own (old) dates, so a stamp marks the install.
add_custom_command(
  OUTPUT ${REPORT_WEB_BUILD}/npm-ci.stamp
  BYPRODUCTS ${UPLOT_SCRIPT} ${UPLOT_STYLE}
  COMMAND ${CMAKE_COMMAND} -E make_directory ${REPORT_WEB_BUILD}
  COMMAND ${CMAKE_COMMAND} -E copy ${REPORT_DIR}/web/package.json ${REPORT_DIR}/web/package-lock.json
          ${REPORT_WEB_BUILD}
  COMMAND ${NPM_EXECUTABLE} ci --prefix ${REPORT_WEB_BUILD} --prefer-offline --no-audit --no-fund
          --ignore-scripts --loglevel=error
  COMMAND ${CMAKE_COMMAND} -E touch ${REPORT_WEB_BUILD}/npm-ci.stamp
  DEPENDS ${REPORT_DIR}/web/package.json ${REPORT_DIR}/web/package-lock.json
  COMMENT "Installing uPlot from the lock file (npm ci)"
  VERBATIM)

set(REPORT_ASSETS_SOURCE ${CMAKE_BINARY_DIR}/report-web/page_assets.cpp)
add_custom_command(
  OUTPUT ${REPORT_ASSETS_SOURCE}
  COMMAND ${CMAKE_COMMAND} -DOUTPUT=${REPORT_ASSETS_SOURCE} -DCHART_SCRIPT=${UPLOT_SCRIPT}
          -DCHART_STYLE=${UPLOT_STYLE} -DPAGE_SCRIPT=${REPORT_DIR}/web/page.js
          -DPAGE_STYLE=${REPORT_DIR}/web/page.css -P ${REPORT_DIR}/embed_assets.cmake
  DEPENDS ${REPORT_WEB_BUILD}/npm-ci.stamp ${REPORT_DIR}/web/page.js ${REPORT_DIR}/web/page.css
          ${REPORT_DIR}/embed_assets.cmake
  COMMENT "Embedding the history page's script and style"
  VERBATIM)
# The library's minified script is one long literal, beyond what ISO C++ promises to support.
set_source_files_properties(${REPORT_ASSETS_SOURCE} PROPERTIES COMPILE_OPTIONS -Wno-overlength-strings)

# Everything but main and the embedded assets, so the unit tests link the same code.
add_library(barovane_report STATIC
  ${REPORT_DIR}/history_log.cpp ${REPORT_DIR}/history_data.cpp ${REPORT_DIR}/local_time.cpp
  ${PROJECT_SOURCE_DIR}/src/measure/dew_point.cpp ${REPORT_DIR}/history_page.cpp ${REPORT_DIR}/report_options.cpp)
target_link_libraries(barovane_report PUBLIC barovane_platform)
target_include_directories(barovane_report PUBLIC ${PROJECT_SOURCE_DIR}/src)

if(WIN32)
  # WIN32: a GUI program, so the Start-menu shortcut flashes no console window.
  add_executable(barovane-report WIN32 ${REPORT_DIR}/report_main.cpp ${REPORT_ASSETS_SOURCE})
  target_link_libraries(barovane-report PRIVATE barovane_report barovane_platform ole32 shell32)
else()
  add_executable(barovane-report ${REPORT_DIR}/report_main.cpp ${REPORT_ASSETS_SOURCE})
  target_link_libraries(barovane-report PRIVATE barovane_report barovane_platform)
endif()
target_compile_definitions(barovane-report PRIVATE BAROVANE_VERSION="${PROJECT_VERSION}")
install(TARGETS barovane-report RUNTIME DESTINATION .)
