#include "report/history_page.h"

#include <charconv>
#include <cmath>
#include <cstdlib>
#include <vector>

#include "report/chart_points.h"
#include "report/history_summary.h"

namespace report {
namespace {

struct RangeChoice {
  const char* Key;
  const char* Label;
  int64_t SpanMinutes;
};
constexpr RangeChoice kRanges[] = {
    {"24h", "24 hours", 24 * 60},
    {"7d", "7 days", 7 * 24 * 60},
    {"30d", "30 days", 30 * 24 * 60},
    {"all", "All", 0},
};
constexpr int kInitialRange = 1;

constexpr char kTitle[] = "Barovane history";
constexpr char kNoReadings[] = "No readings in this log yet.";
constexpr char kTendencyUnknown[] = "not known (no reading about 3 hours before the latest)";
// Installed before any other script, so the self-test also sees errors of the library's start.
constexpr char kErrorCollector[] =
    "window.barovaneErrors=[];window.addEventListener('error',function(e){"
    "window.barovaneErrors.push(String(e.message||e));});";
constexpr char kMinus[] = "\xE2\x88\x92";  // U+2212, the typographic minus

const char* TendencyText(TendencyClass tendencyClass) {
  switch (tendencyClass) {
    case TendencyClass::Steady:
      return "steady";
    case TendencyClass::RisingSlowly:
      return "rising slowly";
    case TendencyClass::Rising:
      return "rising";
    case TendencyClass::RisingQuickly:
      return "rising quickly";
    case TendencyClass::FallingSlowly:
      return "falling slowly";
    case TendencyClass::Falling:
      return "falling";
    case TendencyClass::FallingQuickly:
      return "falling quickly";
    case TendencyClass::Unknown:
      break;
  }
  return kTendencyUnknown;
}

void AppendEscaped(std::string* out, std::string_view text) {
  for (char c : text) {
    switch (c) {
      case '&':
        *out += "&amp;";
        break;
      case '<':
        *out += "&lt;";
        break;
      case '>':
        *out += "&gt;";
        break;
      case '"':
        *out += "&quot;";
        break;
      case '\'':
        *out += "&#39;";
        break;
      default:
        *out += c;
    }
  }
}

template <typename Number>
void AppendNumber(std::string* out, Number value) {
  char buffer[32];
  auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
  out->append(buffer, result.ptr);
}

// One decimal, rounded to nearest; no grouping whatever the locale.
void AppendTenths(std::string* out, double value) {
  char buffer[64];
  auto result = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed, 1);
  out->append(buffer, result.ptr);
}

// "9:05": minutes padded as clocks show them.
void AppendClock(std::string* out, int64_t minutes) {
  AppendNumber(out, minutes / 60);
  *out += minutes % 60 < 10 ? ":0" : ":";
  AppendNumber(out, minutes % 60);
}

// "24/2/2002 9:05": the log's day/month/year order.
void AppendDateTime(std::string* out, int64_t minute) {
  int64_t day =
      minute >= 0 ? minute / kMinutesPerDay : -((-minute + kMinutesPerDay - 1) / kMinutesPerDay);
  int64_t ofDay = minute - day * kMinutesPerDay;
  CivilDate date = CivilFromDays(day);
  AppendNumber(out, date.Day);
  *out += '/';
  AppendNumber(out, date.Month);
  *out += '/';
  AppendNumber(out, date.Year);
  *out += ' ';
  AppendClock(out, ofDay);
}

// NaN marks a break in a chart's line: uPlot draws no line across null.
template <typename Number>
void AppendArray(std::string* out, const std::vector<Number>& values) {
  *out += '[';
  for (size_t i = 0; i < values.size(); ++i) {
    if (i > 0) *out += ',';
    if (std::isnan(static_cast<double>(values[i])))
      *out += "null";
    else
      AppendNumber(out, values[i]);
  }
  *out += ']';
}

void AppendExtremes(std::string* out, const Extremes& extremes, int64_t count) {
  *out += ',';
  AppendNumber(out, extremes.Min);
  *out += ',';
  AppendNumber(out, extremes.Max);
  *out += ',';
  AppendTenths(out, extremes.Mean(count));
}

// {"ranges":[{"key","label","start","end","count","x":[minutes],"t","p","h",
//   "days":[[day,tmin,tmax,tmean,pmin,pmax,pmean,hmin,hmax,hmean,count],...]}],"initial":1}
void AppendData(std::string* out, const HistoryLog& log, const std::vector<int64_t>& chart) {
  *out += "{\"ranges\":[";
  int64_t typicalStep = TypicalStepMinutes(chart);
  for (size_t r = 0; r < std::size(kRanges); ++r) {
    HistoryRange range = MakeRange(chart, kRanges[r].SpanMinutes);
    ChartPoints points = ReduceForChart(log.Readings, chart, range, kChartColumns);
    BreakAtGaps(&points, GapMinutes(typicalStep, range, log.Readings.size(), kChartColumns));
    if (r > 0) *out += ',';
    *out += "{\"key\":\"";
    *out += kRanges[r].Key;
    *out += "\",\"label\":\"";
    *out += kRanges[r].Label;
    *out += "\",\"start\":";
    AppendNumber(out, range.Start);
    *out += ",\"end\":";
    AppendNumber(out, range.End);
    *out += ",\"count\":";
    AppendNumber(out, log.Readings.size() - range.First);
    *out += ",\"x\":";
    AppendArray(out, points.Minute);
    *out += ",\"t\":";
    AppendArray(out, points.Temperature);
    *out += ",\"p\":";
    AppendArray(out, points.Pressure);
    *out += ",\"h\":";
    AppendArray(out, points.Humidity);
    *out += ",\"days\":[";
    std::vector<DaySummary> days = SummarizeDays(log.Readings, range);
    for (size_t d = 0; d < days.size(); ++d) {
      if (d > 0) *out += ',';
      *out += '[';
      AppendNumber(out, days[d].Day);
      AppendExtremes(out, days[d].Temperature, days[d].Count);
      AppendExtremes(out, days[d].Pressure, days[d].Count);
      AppendExtremes(out, days[d].Humidity, days[d].Count);
      *out += ',';
      AppendNumber(out, days[d].Count);
      *out += ']';
    }
    *out += "]}";
  }
  *out += "],\"initial\":";
  AppendNumber(out, kInitialRange);
  *out += '}';
}

void AppendLatest(std::string* out, const HistoryLog& log, const std::vector<int64_t>& chart) {
  const LogReading& latest = log.Readings.back();
  *out += "<p id=\"latest\">Latest reading <b>";
  AppendDateTime(out, latest.Minute);
  *out += "</b>: <span class=\"t\">";
  AppendTenths(out, latest.Temperature);
  *out +=
      " \xC2\xB0"
      "C</span>, <span class=\"p\">";
  AppendTenths(out, latest.Pressure);
  *out += " hPa</span>, <span class=\"h\">";
  AppendTenths(out, latest.Humidity);
  *out += " %</span></p>\n<p id=\"tendency\">Pressure tendency over 3 hours: <b>";
  PressureTendency tendency = ComputeTendency(log.Readings, chart);
  *out += TendencyText(tendency.Class);
  *out += "</b>";
  if (tendency.Class != TendencyClass::Unknown) {
    *out += " (";
    *out += tendency.DeltaTenths < 0 ? kMinus : tendency.DeltaTenths > 0 ? "+" : "";
    int size = std::abs(tendency.DeltaTenths);
    AppendNumber(out, size / 10);
    *out += '.';
    AppendNumber(out, size % 10);
    *out += " hPa in ";
    AppendClock(out, tendency.Minutes);
    *out += " h)";
  }
  *out += "</p>\n";
}

}  // namespace

std::string BuildHistoryPage(const HistoryLog& log, std::string_view logName,
                             const PageAssets& assets) {
  std::vector<int64_t> chart = ChartMinutes(log.Readings);
  std::string page;
  page.reserve(assets.ChartScript.size() + assets.ChartStyle.size() + assets.PageScript.size() +
               assets.PageStyle.size() + 64 * 1024 + 120 * kChartColumns * std::size(kRanges));
  page += "<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n";
  page += "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">\n<title>";
  page += kTitle;
  page += "</title>\n<style>";
  page += assets.ChartStyle;
  page += "</style>\n<style>";
  page += assets.PageStyle;
  page += "</style>\n<script>";
  page += kErrorCollector;
  page += "</script>\n</head>\n<body>\n<h1>";
  page += kTitle;
  page += "</h1>\n<p id=\"source\">Log <code>";
  AppendEscaped(&page, logName);
  page += "</code>: <span id=\"reading-count\">";
  AppendNumber(&page, log.Readings.size());
  page += "</span> readings, <span id=\"skipped\">";
  AppendNumber(&page, log.SkippedLines);
  page += log.SkippedLines == 1 ? "</span> unreadable line skipped.</p>\n"
                                : "</span> unreadable lines skipped.</p>\n";
  if (log.Readings.empty()) {
    page += "<p id=\"latest\">";
    page += kNoReadings;
    page += "</p>\n";
  } else {
    AppendLatest(&page, log, chart);
  }
  page +=
      "<nav id=\"ranges\"></nav>\n<p class=\"hint\">Drag across a chart to zoom in; double-click "
      "to see the whole range again.</p>\n<div id=\"charts\"></div>\n<h2>Day by day</h2>\n"
      "<table id=\"days\"></table>\n<pre id=\"selftest\" hidden></pre>\n"
      "<script type=\"application/json\" id=\"history-data\">";
  AppendData(&page, log, chart);
  page += "</script>\n<script>";
  page += assets.ChartScript;
  page += "</script>\n<script>";
  page += assets.PageScript;
  page += "</script>\n</body>\n</html>\n";
  return page;
}

}  // namespace report
