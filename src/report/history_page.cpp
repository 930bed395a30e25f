#include "report/history_page.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <vector>

#include "report/history_log.h"

namespace report {
namespace {

struct RangeChoice {
  const char* Key;
  const char* Label;
  int64_t SpanMinutes;
};
constexpr RangeChoice kRanges[] = {
    {"24h", "24 hours", kMinutesPerDay},
    {"7d", "7 days", 7 * kMinutesPerDay},
    {"30d", "30 days", 30 * kMinutesPerDay},
    {"all", "All", 0},
};
constexpr int kInitialRange = 1;
// The day table covers at most the longest range but "All" (which shows months and years).
constexpr int64_t kTableDays = 31;

constexpr char kNoReadings[] = "No readings in this log yet.";
constexpr char kTendencyUnknown[] = "not known (no reading about 3 hours before the latest)";
constexpr char kMinus[] = "\xE2\x88\x92";  // U+2212, the typographic minus
// Tenths beyond this are no reading a station makes; they stay exact numbers in the script.
constexpr int64_t kLargestTenths = int64_t{1} << 50;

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
  char buffer[64];
  auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
  out->append(buffer, result.ptr);
}

// Fixed decimals, rounded to nearest; no grouping whatever the locale; "-0.0" reads "0.0".
void AppendFixed(std::string* out, double value, int decimals) {
  char buffer[400];
  auto result =
      std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed, decimals);
  std::string_view text(buffer, static_cast<size_t>(result.ptr - buffer));
  if (text.size() > 1 && text[0] == '-' && text.find_first_not_of("-0.") == std::string::npos)
    text.remove_prefix(1);
  out->append(text);
}

// A float as JSON: its shortest exact text, null where there is none.
void AppendValue(std::string* out, float value) {
  if (std::isfinite(value))
    AppendNumber(out, value);
  else
    *out += "null";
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
  CivilDate date = CivilFromDays(day);
  AppendNumber(out, date.Day);
  *out += '/';
  AppendNumber(out, date.Month);
  *out += '/';
  AppendNumber(out, date.Year);
  *out += ' ';
  AppendClock(out, minute - day * kMinutesPerDay);
}

// The bulky series travel packed: unsigned LEB128 numbers (signed ones zigzagged), in base64.
class Packer {
 public:
  void Unsigned(uint64_t value) {
    while (value >= 0x80) {
      bytes_ += static_cast<char>((value & 0x7F) | 0x80);
      value >>= 7;
    }
    bytes_ += static_cast<char>(value);
  }
  void Signed(int64_t value) {
    Unsigned(value < 0 ? ((~static_cast<uint64_t>(value)) << 1) | 1
                       : static_cast<uint64_t>(value) << 1);
  }
  void Byte(uint8_t value) { bytes_ += static_cast<char>(value); }
  void AppendBase64(std::string* out) const {
    static constexpr char kDigits[] =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    size_t i = 0;
    for (; i + 3 <= bytes_.size(); i += 3) {
      uint32_t n = Octet(i) << 16 | Octet(i + 1) << 8 | Octet(i + 2);
      for (int shift = 18; shift >= 0; shift -= 6) *out += kDigits[(n >> shift) & 63];
    }
    size_t left = bytes_.size() - i;
    if (left == 0) return;
    uint32_t n = Octet(i) << 16 | (left == 2 ? Octet(i + 1) << 8 : 0);
    *out += kDigits[(n >> 18) & 63];
    *out += kDigits[(n >> 12) & 63];
    *out += left == 2 ? kDigits[(n >> 6) & 63] : '=';
    *out += '=';
  }

 private:
  uint32_t Octet(size_t i) const { return static_cast<unsigned char>(bytes_[i]); }
  std::string bytes_;
};

int64_t Tenths(float value) {
  double tenths = std::round(static_cast<double>(value) * 10);
  return static_cast<int64_t>(std::clamp(tenths, -static_cast<double>(kLargestTenths),
                                         static_cast<double>(kLargestTenths)));
}

// Per hour: the hour's step from the one before, a byte of the quantities present, and for each
// present quantity the minutes into the hour of its minimum and maximum, the minimum as a step
// from the quantity's previous minimum and the maximum as its distance above the minimum, all
// in tenths.
void AppendHours(std::string* out, const std::vector<HourBin>& hours) {
  Packer packer;
  int64_t previousHour = 0;
  int64_t previousMin[kQuantities] = {};
  for (const HourBin& bin : hours) {
    packer.Signed(bin.Hour - previousHour);
    previousHour = bin.Hour;
    packer.Byte(bin.Present);
    for (int q = 0; q < kQuantities; ++q) {
      if (!(bin.Present & (1u << q))) continue;
      int64_t low = Tenths(bin.Min[q]), high = Tenths(bin.Max[q]);
      packer.Byte(bin.MinAt[q]);
      packer.Byte(bin.MaxAt[q]);
      packer.Signed(low - previousMin[q]);
      packer.Unsigned(static_cast<uint64_t>(high - low));
      previousMin[q] = low;
    }
  }
  *out += '"';
  packer.AppendBase64(out);
  *out += '"';
}

// Per reading, in real-time order: its step in minutes and the steps of temperature, pressure
// and humidity in tenths (the page works out the dew point).
void AppendRaw(std::string* out, const std::vector<Reading>& raw) {
  Packer packer;
  int64_t previousUtc = 0;
  int64_t previous[3] = {};
  for (const Reading& reading : raw) {
    packer.Signed(reading.Utc - previousUtc);
    previousUtc = reading.Utc;
    for (int q = 0; q < 3; ++q) {
      int64_t tenths = Tenths(reading.Value[q]);
      packer.Signed(tenths - previous[q]);
      previous[q] = tenths;
    }
  }
  *out += '"';
  packer.AppendBase64(out);
  *out += '"';
}

// [key, count, then per quantity: min, its minute, max, its minute, mean] (nulls without values).
void AppendPeriod(std::string* out, const PeriodStats& period, const char* extra) {
  *out += '[';
  AppendNumber(out, period.Key);
  *out += extra;
  *out += ',';
  AppendNumber(out, period.Count);
  for (const Extremes& e : period.Q) {
    if (e.Count == 0) {
      *out += ",null,null,null,null,null";
      continue;
    }
    *out += ',';
    AppendValue(out, e.Min);
    *out += ',';
    AppendNumber(out, e.MinAt);
    *out += ',';
    AppendValue(out, e.Max);
    *out += ',';
    AppendNumber(out, e.MaxAt);
    *out += ',';
    double mean = e.Mean();
    if (std::isfinite(mean))
      AppendFixed(out, mean, 2);
    else
      *out += "null";
  }
  *out += ']';
}

void AppendPeriods(std::string* out, const char* name, const std::vector<PeriodStats>& periods,
                   size_t first) {
  *out += ",\"";
  *out += name;
  *out += "\":[";
  for (size_t i = first; i < periods.size(); ++i) {
    if (i > first) *out += ',';
    AppendPeriod(out, periods[i], "");
  }
  *out += ']';
}

void AppendLatest(std::string* out, const History& history) {
  const Reading& latest = history.Latest;
  *out += "<p id=\"latest\">Latest reading <b>";
  AppendDateTime(out, latest.Local);
  *out += "</b>: <span class=\"t\">";
  AppendFixed(out, latest.Value[kTemperature], 1);
  *out +=
      " \xC2\xB0"
      "C</span>";
  if (std::isfinite(latest.Value[kDewPoint])) {
    *out += " (dew point <span class=\"d\">";
    AppendFixed(out, latest.Value[kDewPoint], 1);
    *out +=
        " \xC2\xB0"
        "C</span>)";
  }
  *out += ", <span class=\"p\">";
  AppendFixed(out, latest.Value[kPressure], 1);
  *out += " hPa</span>, <span class=\"h\">";
  AppendFixed(out, latest.Value[kHumidity], 1);
  *out += " %</span></p>\n<p id=\"tendency\">Pressure tendency over 3 hours: <b>";
  const Tendency& tendency = history.PressureTendency;
  if (!tendency.Known) {
    *out += kTendencyUnknown;
    *out += "</b></p>\n";
    return;
  }
  *out += TendencyText(ClassifyTendency(tendency.DeltaTenths));
  *out += "</b> (<span class=\"delta\">";
  *out += tendency.DeltaTenths < 0 ? kMinus : tendency.DeltaTenths > 0 ? "+" : "";
  int size = std::abs(tendency.DeltaTenths);
  AppendNumber(out, size / 10);
  *out += '.';
  AppendNumber(out, size % 10);
  *out += " hPa</span> in ";
  AppendClock(out, tendency.Minutes);
  *out += " h)</p>\n";
}

void AppendSkipped(std::string* out, const History& history) {
  *out += "<span id=\"skipped\">";
  AppendNumber(out, history.Unreadable);
  *out += history.Unreadable == 1 ? "</span> unreadable line" : "</span> unreadable lines";
  if (history.OutOfOrder > 0) {
    *out += " and <span id=\"out-of-order\">";
    AppendNumber(out, history.OutOfOrder);
    *out += history.OutOfOrder == 1 ? "</span> line dated out of order"
                                    : "</span> lines dated out of order";
  }
  *out += " skipped";
}

}  // namespace

std::string HistoryDataJson(const History& history) {
  std::string out = "{\"readings\":";
  AppendNumber(&out, history.Readings);
  out += ",\"first\":";
  AppendNumber(&out, history.FirstUtc);
  out += ",\"end\":";
  AppendNumber(&out, history.EndUtc);
  out += ",\"step\":";
  AppendNumber(&out, history.TypicalStep);
  out += ",\"offsets\":[";
  for (size_t i = 0; i < history.Offsets.size(); ++i) {
    if (i > 0) out += ',';
    out += '[';
    AppendNumber(&out, history.Offsets[i][0]);
    out += ',';
    AppendNumber(&out, history.Offsets[i][1]);
    out += ']';
  }
  out += "],\"hours\":";
  AppendHours(&out, history.Hours);
  out += ",\"raw\":";
  AppendRaw(&out, history.Raw);
  out += ",\"days\":[";
  // Whole days, with a flag for those the log covers only in part.
  int64_t lastDay = history.HasLatest ? history.Latest.Local / kMinutesPerDay : 0;
  bool firstDay = true;
  for (const PeriodStats& day : history.Days) {
    if (day.Key <= lastDay - kTableDays) continue;
    if (!firstDay) out += ',';
    firstDay = false;
    AppendPeriod(&out, day, CoversPartOfDay(day) ? ",1" : ",0");
  }
  out += ']';
  AppendPeriods(&out, "months", SummarizeMonths(history.Days), 0);
  AppendPeriods(&out, "years", SummarizeYears(history.Days), 0);
  out += ",\"latest\":";
  if (history.HasLatest) {
    out += '[';
    AppendNumber(&out, history.Latest.Local);
    for (float value : history.Latest.Value) {
      out += ',';
      AppendValue(&out, value);
    }
    out += ']';
  } else {
    out += "null";
  }
  out += ",\"tendency\":";
  if (history.PressureTendency.Known) {
    out += '[';
    AppendNumber(&out, history.PressureTendency.DeltaTenths);
    out += ',';
    AppendNumber(&out, history.PressureTendency.Minutes);
    out += ']';
  } else {
    out += "null";
  }
  out += ",\"ranges\":[";
  for (size_t r = 0; r < std::size(kRanges); ++r) {
    if (r > 0) out += ',';
    out += "[\"";
    out += kRanges[r].Key;
    out += "\",\"";
    out += kRanges[r].Label;
    out += "\",";
    AppendNumber(&out, kRanges[r].SpanMinutes);
    out += ']';
  }
  out += "],\"initial\":";
  AppendNumber(&out, kInitialRange);
  out += '}';
  return out;
}

std::string BuildHistoryPage(const History& history, std::string_view logName,
                             std::string_view title, const PageAssets& assets) {
  std::string data = HistoryDataJson(history);
  std::string page;
  page.reserve(assets.ChartScript.size() + assets.ChartStyle.size() + assets.PageScript.size() +
               assets.PageStyle.size() + data.size() + 16 * 1024);
  page += "<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n";
  page += "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">\n<title>";
  AppendEscaped(&page, title);
  page += "</title>\n<style>";
  page += assets.ChartStyle;
  page += "</style>\n<style>";
  page += assets.PageStyle;
  page += "</style>\n</head>\n<body>\n<header>\n<h1>";
  AppendEscaped(&page, title);
  page +=
      "</h1>\n<form id=\"units\"><label>Temperature <select id=\"unit-t\">"
      "<option value=\"C\">\xC2\xB0"
      "C</option><option value=\"F\">\xC2\xB0"
      "F</option>"
      "</select></label> <label>Pressure <select id=\"unit-p\"><option value=\"hPa\">hPa</option>"
      "<option value=\"inHg\">inHg</option><option value=\"mmHg\">mmHg</option></select></label>"
      "</form>\n</header>\n<p id=\"source\">Log <code>";
  AppendEscaped(&page, logName);
  page += "</code>: <span id=\"reading-count\">";
  AppendNumber(&page, history.Readings);
  page += "</span> readings; ";
  AppendSkipped(&page, history);
  page += ".</p>\n";
  if (!history.HasLatest) {
    page += "<p id=\"latest\">";
    page += kNoReadings;
    page += "</p>\n";
  } else {
    AppendLatest(&page, history);
    page +=
        "<nav id=\"ranges\"></nav>\n<p class=\"hint\"></p>\n<div id=\"charts\"></div>\n"
        "<h2>Day by day</h2>\n<div class=\"scroll\"><table id=\"days\"></table></div>\n"
        "<p class=\"note\" id=\"days-note\"></p>\n"
        "<h2>Records</h2>\n<div class=\"scroll\"><table id=\"records\"></table></div>\n"
        "<h2>Summaries</h2>\n<h3>Months</h3>\n"
        "<div class=\"scroll\"><table id=\"months\"></table></div>\n"
        "<h3>Years</h3>\n<div class=\"scroll\"><table id=\"years\"></table></div>\n";
  }
  page += "<script type=\"application/json\" id=\"history-data\">";
  page += data;
  page += "</script>\n<script>";
  page += assets.ChartScript;
  page += "</script>\n<script>";
  page += assets.PageScript;
  page += "</script>\n</body>\n</html>\n";
  return page;
}

}  // namespace report
