#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

#include "core/program_files.h"
#include "core/settings.h"
#include "platform/files.h"
#include "scratch_folder.h"

namespace {

using Fields = std::array<std::string, 18>;  // the settings as the 18 lines would read

Fields Snapshot() {
  Settings& s = GetSettings();
  auto n = [](int32_t v) { return std::to_string(v); };
  return {s.PortName,           n(s.Altitude),        n(s.PressureOffset), n(s.TemperatureOffset),
          n(s.HumidityOffset),  n(s.DelayMinutes),    n(s.MonitorX),       n(s.MonitorY),
          n(s.SettingsWindowX), n(s.SettingsWindowY), s.StationId,         s.Password,
          s.ServerHost,         n(s.ServerPort),      s.ProxyHost,         n(s.ProxyPort),
          n(s.UseProxy),        n(s.UploadEnabled)};
}

std::string Join(const std::vector<std::string>& lines, const std::string& end) {
  std::string text;
  for (const std::string& line : lines) text += line + end;
  return text;
}

std::vector<std::string> SplitCrLf(const std::string& content) {
  std::vector<std::string> lines;
  size_t pos = 0;
  for (size_t end; (end = content.find("\r\n", pos)) != std::string::npos; pos = end + 2)
    lines.push_back(content.substr(pos, end - pos));
  EXPECT_EQ(pos, content.size()) << "bytes after the last CR LF";
  return lines;
}

const std::vector<std::string> kFullFile = {"COM3",   "120",  "-1", "2",    "-3",  "15",
                                            "10",     "-20",  "30", "40",   "ST1", "pw 1",
                                            "h.test", "8080", "px", "3128", "1",   "1"};
const Fields kFullFields = {"COM3", "120", "-1",   "2",      "-3",   "15", "10",   "-20", "30",
                            "40",   "ST1", "pw 1", "h.test", "8080", "px", "3128", "1",   "1"};

class PreferencesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    SetProgramFolder(folder_.WithSeparator());
    configHome_.Set((folder_.Path() / "config").string());
    ResetSettings();
  }
  void TearDown() override {
    SetProgramFolder("");
    ResetSettings();
  }
  std::filesystem::path File() const { return folder_.Path() / kPreferencesFileName; }
  std::vector<std::string> WrittenLines() { return SplitCrLf(ReadBytes(File())); }

  ScratchFolder folder_;
  ScopedConfigHome configHome_;
};

TEST_F(PreferencesTest, NoFileGivesTheDefaults) {
  Settings& s = GetSettings();
  s.PortName = "COM9";
  s.DelayMinutes = 3;
  s.ServerHost = "";
  s.ServerPort = 1;
  s.UseProxy = 1;
  s.Altitude = 5;
  LoadPreferences();
  Fields expected = {
      "COM1", "0", "0", "0", "0", "10", "0", "0", "0", "0", "", "", kDefaultServerHost,
      "80",   "",  "0", "0", "0"};
  EXPECT_EQ(Snapshot(), expected);
}

TEST_F(PreferencesTest, LoadsLinesAsTheyStand) {
  const Fields empty = {"",  "0", "0", "0", "0", "0", "0", "0", "0",
                        "0", "",  "",  "",  "0", "",  "0", "0", "0"};
  Fields sixLines = empty;
  for (size_t i = 0; i < 6; ++i) sixLines[i] = kFullFields[i];
  Fields emptyPort = kFullFields;
  emptyPort[0] = "";
  std::vector<std::string> emptyPortFile = kFullFile;
  emptyPortFile[0] = "";
  std::vector<std::string> twentyLines = kFullFile;
  twentyLines.insert(twentyLines.end(), {"extra", "99"});
  std::string unterminated = Join(kFullFile, "\r\n");
  unterminated.resize(unterminated.size() - 2);

  const struct {
    const char* Name;
    std::string Content;
    Fields Expected;
  } cases[] = {
      {"CR LF", Join(kFullFile, "\r\n"), kFullFields},
      {"LF only", Join(kFullFile, "\n"), kFullFields},
      {"mixed ends", Join(kFullFile, "\n").replace(0, 5, "COM3\r\n"), kFullFields},
      {"last line unterminated", unterminated, kFullFields},
      {"20 lines", Join(twentyLines, "\r\n"), kFullFields},
      {"6 lines", Join({kFullFile.begin(), kFullFile.begin() + 6}, "\r\n"), sixLines},
      {"empty file", "", empty},
      {"empty port name", Join(emptyPortFile, "\r\n"), emptyPort},
  };
  for (const auto& c : cases) {
    ResetSettings();
    WriteBytes(File(), c.Content);
    LoadPreferences();
    EXPECT_EQ(Snapshot(), c.Expected) << c.Name;
  }
}

TEST_F(PreferencesTest, LoadLeavesTheRunFlags) {
  GetSettings().GuiEnabled = 0;
  GetSettings().LogEnabled = 0;
  WriteBytes(File(), Join(kFullFile, "\r\n"));
  LoadPreferences();
  EXPECT_EQ(GetSettings().GuiEnabled, 0);
  EXPECT_EQ(GetSettings().LogEnabled, 0);
  EXPECT_EQ(GetSettings().TrayEnabled, 1);
}

TEST_F(PreferencesTest, WritesExactlyEighteenCrLfLines) {
  ApplyPreferences(Join(kFullFile, "\n"));
  GetSettings().Password = "";
  std::string expected =
      "COM3\r\n120\r\n-1\r\n2\r\n-3\r\n15\r\n-7\r\n8\r\n900\r\n-1000\r\nST1\r\n\r\n"
      "h.test\r\n8080\r\npx\r\n3128\r\n1\r\n1\r\n";
  EXPECT_EQ(FormatPreferences({-7, 8}, {900, -1000}), expected);
  WritePreferences({-7, 8}, {900, -1000});
  EXPECT_EQ(ReadBytes(File()), expected);
  // The positions saved are the live ones; the fields keep the start-up values.
  EXPECT_EQ(GetSettings().MonitorX, 10);
  EXPECT_EQ(GetSettings().SettingsWindowY, 40);
}

TEST_F(PreferencesTest, EveryFieldRoundTrips) {
  Settings& s = GetSettings();
  s.PortName = "\\\\.\\COM12";
  s.Altitude = -25;
  s.PressureOffset = INT32_MIN;
  s.TemperatureOffset = INT32_MAX;
  s.HumidityOffset = -1;
  s.DelayMinutes = 0;
  s.StationId = "IBAROV12";
  s.Password = "p@ss w\xE9rd&=%";
  s.ServerHost = "";
  s.ServerPort = -80;
  s.ProxyHost = "proxy.test";
  s.ProxyPort = 65536;
  s.UseProxy = 1;
  s.UploadEnabled = 7;
  WritePreferences({-5, 6}, {70, -80});
  Fields expected = Snapshot();
  expected[6] = "-5";
  expected[7] = "6";
  expected[8] = "70";
  expected[9] = "-80";

  ResetSettings();
  LoadPreferences();
  EXPECT_EQ(Snapshot(), expected);
  EXPECT_EQ(WrittenLines().size(), 18u);
}

TEST_F(PreferencesTest, TwentyLineFileIsSavedAsEighteen) {
  std::vector<std::string> twentyLines = kFullFile;
  twentyLines.insert(twentyLines.end(), {"extra", "99"});
  WriteBytes(File(), Join(twentyLines, "\r\n"));
  LoadPreferences();
  WritePreferences({10, -20}, {30, 40});
  std::vector<std::string> lines = WrittenLines();
  ASSERT_EQ(lines.size(), 18u);
  lines[11] = "pw 1";  // protected on disk
  EXPECT_EQ(lines, kFullFile);
}

TEST_F(PreferencesTest, PlainPasswordIsSavedProtected) {
  std::vector<std::string> file = kFullFile;
  file[11] = "s3cret";
  WriteBytes(File(), Join(file, "\r\n"));
  LoadPreferences();
  EXPECT_EQ(GetSettings().Password, "s3cret");

  WritePreferences({}, {});
  std::string written = ReadBytes(File());
  EXPECT_EQ(written.find("s3cret"), std::string::npos);
  std::string line12 = WrittenLines()[11];
  EXPECT_EQ(line12.rfind(kProtectedPasswordMarker, 0), 0u) << line12;

  ResetSettings();
  LoadPreferences();
  EXPECT_EQ(GetSettings().Password, "s3cret");
  EXPECT_EQ(GetSettings().UnreadablePasswordLine, "");
}

TEST_F(PreferencesTest, UnreadableProtectedLineIsKeptButNeverUsed) {
  const std::string damaged = std::string(kProtectedPasswordMarker) + "AAAAAAAAAAAAAAAAAAAAAAAA";
  std::vector<std::string> file = kFullFile;
  file[11] = damaged;
  WriteBytes(File(), Join(file, "\r\n"));
  LoadPreferences();
  EXPECT_EQ(GetSettings().Password, "");
  EXPECT_EQ(GetSettings().StationId, "ST1");

  // Saved back as it was while no password is set...
  WritePreferences({}, {});
  EXPECT_EQ(WrittenLines()[11], damaged);
  ResetSettings();
  LoadPreferences();
  EXPECT_EQ(GetSettings().Password, "");

  // ...and replaced for good once the user sets one.
  GetSettings().Password = "new one";
  WritePreferences({}, {});
  GetSettings().Password = "";
  WritePreferences({}, {});
  EXPECT_EQ(WrittenLines()[11], "");
}

TEST_F(PreferencesTest, FailedSaveKeepsTheOldFile) {
  const std::string old = Join(kFullFile, "\r\n");
  WriteBytes(File(), old);
  // A folder where the temporary file belongs: the new file can never be written.
  std::filesystem::create_directory(folder_.Path() / "Barovane.prefs.tmp");
  LoadPreferences();
  GetSettings().PortName = "COM7";
  WritePreferences({1, 2}, {3, 4});
  EXPECT_EQ(ReadBytes(File()), old);
  EXPECT_EQ(GetSettings().PortName, "COM7");
  EXPECT_TRUE(platform::ReplaceFileSafely(File().string(), "new").Failed());
  EXPECT_EQ(ReadBytes(File()), old);
}

TEST_F(PreferencesTest, LeftoverTemporaryIsRemovedAtLoad) {
  WriteBytes(File(), Join(kFullFile, "\r\n"));
  WriteBytes(folder_.Path() / "Barovane.prefs.tmp", "COM5\r\nhalf a fi");
  LoadPreferences();
  EXPECT_EQ(Snapshot(), kFullFields);
  EXPECT_FALSE(std::filesystem::exists(folder_.Path() / "Barovane.prefs.tmp"));
}

#ifndef _WIN32
TEST_F(PreferencesTest, PasswordOfAnotherUserIsNotUsed) {
  GetSettings().Password = "s3cret";
  WritePreferences({}, {});
  const std::string line12 = WrittenLines()[11];
  configHome_.Set((folder_.Path() / "other-user").string());
  ResetSettings();
  LoadPreferences();
  EXPECT_EQ(GetSettings().Password, "");
  EXPECT_EQ(GetSettings().UnreadablePasswordLine, line12);
}

TEST_F(PreferencesTest, PasswordIsNotWrittenWhenItCannotBeProtected) {
  WriteBytes(folder_.Path() / "plainfile", "x");
  configHome_.Set((folder_.Path() / "plainfile/config").string());
  GetSettings().Password = "s3cret";
  WritePreferences({}, {});
  EXPECT_EQ(ReadBytes(File()).find("s3cret"), std::string::npos);
  EXPECT_EQ(WrittenLines()[11], "");
  EXPECT_EQ(GetSettings().Password, "s3cret");
}
#endif

}  // namespace
