// Preferences file bytes of any kind (long lines, NUL bytes, lone CR, no line ends) through the
// reader; the writer must then give exactly 18 CR LF lines that read back to the same settings.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>

#include "core/settings.h"
#include "fuzz_check.h"

namespace {

constexpr size_t kLineCount = 18;
std::filesystem::path keyFolder;

void RemoveKeyFolder() {
  std::error_code ignored;
  std::filesystem::remove_all(keyFolder, ignored);
}

// The password key is made on first use under $XDG_CONFIG_HOME: keep it out of the user's home.
void UsePrivateKeyFolder() {
  std::string pattern = (std::filesystem::temp_directory_path() / "barovane-fuzz-XXXXXX").string();
  FUZZ_CHECK(mkdtemp(pattern.data()) != nullptr);
  keyFolder = pattern;
  FUZZ_CHECK(setenv("XDG_CONFIG_HOME", pattern.c_str(), 1) == 0);
  std::atexit(RemoveKeyFolder);
}

// Every LF is preceded by CR, and the text ends with the 18th.
void CheckLines(const std::string& content) {
  size_t lineEnds = 0;
  for (size_t i = 0; i < content.size(); ++i) {
    if (content[i] != '\n') continue;
    FUZZ_CHECK(i > 0 && content[i - 1] == '\r');
    ++lineEnds;
  }
  FUZZ_CHECK(lineEnds == kLineCount);
  FUZZ_CHECK(content.ends_with("\r\n"));
}

struct Stored {
  std::string PortName, StationId, Password, ServerHost, ProxyHost, UnreadablePasswordLine;
  int32_t Numbers[14];
  bool operator==(const Stored&) const = default;
};

Stored Snapshot() {
  Settings& s = GetSettings();
  return Stored{s.PortName,
                s.StationId,
                s.Password,
                s.ServerHost,
                s.ProxyHost,
                s.UnreadablePasswordLine,
                {s.Altitude, s.PressureOffset, s.TemperatureOffset, s.HumidityOffset,
                 s.DelayMinutes, s.MonitorX, s.MonitorY, s.SettingsWindowX, s.SettingsWindowY,
                 s.ServerPort, s.ProxyPort, s.UseProxy, s.UploadEnabled, s.LogEnabled}};
}

std::string FormatCurrent() {
  Settings& s = GetSettings();
  return FormatPreferences({s.MonitorX, s.MonitorY}, {s.SettingsWindowX, s.SettingsWindowY});
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  UsePrivateKeyFolder();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  ApplyPreferences(std::string(reinterpret_cast<const char*>(data), size));
  const Stored loaded = Snapshot();
  const std::string written = FormatCurrent();
  CheckLines(written);
  // What the writer gives reads back to the same values (the password through its protection).
  ApplyPreferences(written);
  FUZZ_CHECK(Snapshot() == loaded);
  return 0;
}
