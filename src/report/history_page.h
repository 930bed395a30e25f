#pragma once
// The history page: one self-contained HTML file (charting library, style, data and script
// inlined), so it opens from disk or a web server without any network.
#include <string>
#include <string_view>

#include "report/history_log.h"

namespace report {

struct PageAssets {
  std::string_view ChartScript, ChartStyle;  // the charting library, minified
  std::string_view PageScript, PageStyle;    // this page's own
};
// The assets compiled into the program (generated at build time).
const PageAssets& BuiltInAssets();

// logName is shown on the page as given (escaped).
std::string BuildHistoryPage(const HistoryLog& log, std::string_view logName,
                             const PageAssets& assets);

}  // namespace report
