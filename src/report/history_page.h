#pragma once
// The history page: one self-contained HTML file (charting library, style, data and script
// inlined), so it opens from disk or a web server without any network.
#include <string>
#include <string_view>

#include "report/history_data.h"

namespace report {

struct PageAssets {
  std::string_view ChartScript, ChartStyle;  // the charting library, minified
  std::string_view PageScript, PageStyle;    // this page's own
};
// The assets compiled into the program (generated at build time).
const PageAssets& BuiltInAssets();

constexpr char kDefaultTitle[] = "Barovane history";

// logName and title are shown on the page as given (escaped).
std::string BuildHistoryPage(const History& history, std::string_view logName,
                             std::string_view title, const PageAssets& assets);

// The page's data block alone (JSON), as BuildHistoryPage embeds it.
std::string HistoryDataJson(const History& history);

}  // namespace report
