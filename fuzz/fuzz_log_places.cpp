// The two readers of the further destinations' own files: a line of Barovane.log read back for
// a catch-up, and the places file. Any bytes are read without harm; places read back from the
// text they are written to are the places written.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "fuzz_check.h"
#include "publish/log_reading.h"
#include "publish/place_store.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  if (const std::optional<LoggedReading> reading = ParseLogLine(text)) {
    const platform::DateTime& t = reading->Local;
    FUZZ_CHECK(t.Month >= 1 && t.Month <= 12 && t.Day >= 1 && t.Day <= 31);
    FUZZ_CHECK(t.Hour >= 0 && t.Hour <= 23 && t.Minute >= 0 && t.Minute <= 59 && t.Second == 0);
  }
  const std::map<std::string, LogPlace> places = ParsePlaces(text);
  FUZZ_CHECK(ParsePlaces(FormatPlaces(places)) == places);
  return 0;
}
