// Reading the log and making the page's data from any bytes: every non-blank line is either a
// reading or a skipped line (unreadable or out of order), and the data block is valid JSON.
#include <cstddef>
#include <cstdint>
#include <nlohmann/json.hpp>
#include <string_view>

#include "fuzz_check.h"
#include "report/history_data.h"
#include "report/history_page.h"

namespace {

// A zone with a clock change every 40 days, so the repeated and skipped hours occur often.
int64_t ChangingZone(int64_t utc) {
  int64_t period = 40 * 1440;
  int64_t phase = ((utc % period) + period) % period;
  return phase < period / 2 ? 60 : 120;
}

int64_t NonBlankLines(std::string_view text) {
  int64_t count = 0;
  while (!text.empty()) {
    size_t end = text.find('\n');
    std::string_view line = text.substr(0, end);
    text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (line.find_first_not_of(" \t") != std::string_view::npos) ++count;
  }
  return count;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  report::History history = report::ReadHistoryText(text, ChangingZone);
  FUZZ_CHECK(history.Readings + history.Unreadable + history.OutOfOrder == NonBlankLines(text));
  FUZZ_CHECK(history.Raw.size() <= static_cast<size_t>(history.Readings));
  nlohmann::json parsed = nlohmann::json::parse(report::HistoryDataJson(history), nullptr, false);
  FUZZ_CHECK(!parsed.is_discarded());
  FUZZ_CHECK(parsed["readings"] == history.Readings);
  return 0;
}
