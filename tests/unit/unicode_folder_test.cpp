// A program folder whose name lies outside the system's 8-bit code page (a user's profile on
// Windows): the settings and the log must still be found there.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "core/program_files.h"
#include "core/seams.h"
#include "core/settings.h"
#include "measure/log_file.h"
#include "scratch_folder.h"
#include "sensor/station_record.h"

namespace {

// In C++20 u8string() yields char8_t, which does not convert to std::string, so the bytes are
// copied one by one.
std::string Utf8(const std::filesystem::path& path) {
  const std::u8string text = path.u8string();
  return std::string(text.begin(), text.end());
}

TEST(UnicodeFolder, SettingsAndLogLiveThere) {
  ScratchFolder scratch;
  // Polish, Greek and Cyrillic letters stand together so that no single-byte Windows code page can
  // hold the whole name.
  const std::filesystem::path folder =
      scratch.Path() / std::filesystem::path(
                           u8"\u0141ukasz \u03A9\u03BC\u03AD\u03B3\u03B1 "
                           u8"\u042E\u043B\u0438\u044F");
  std::filesystem::create_directories(folder);
  // Joining with an empty path adds the trailing separator.
  SetProgramFolder(Utf8(folder / ""));
  ResetSettings();
  ResetStation();

  GetSettings().Altitude = 321;
  WritePreferences({1, 2}, {3, 4});
  ASSERT_TRUE(std::filesystem::exists(folder / kPreferencesFileName));
  // Clears the altitude from memory, so that 321 can come back only from the file.
  ResetSettings();
  LoadPreferences();
  EXPECT_EQ(GetSettings().Altitude.load(), 321);

  GetSeams().LocalTime = [] { return platform::DateTime{2002, 2, 24, 9, 5, 41}; };
  GetStation().Temperature = 20.0f;
  GetStation().Pressure = 1021.41f;
  GetStation().Humidity = 100.0f;
  OpenLogFile();
  AppendLogLine();
  SetLogFile(nullptr);
  // Day, month, hour and minute carry no leading zeros, seconds are left out, and 1021.41 is cut
  // to one decimal.
  EXPECT_EQ(ReadBytes(folder / kLogFileName), "24/2/2002:9/5:20:1021.4:100\r\n");

  ResetSeams();
  ResetSettings();
  ResetStation();
  SetProgramFolder("");
}

}  // namespace
