#include "app/startup.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "core/fatal.h"
#include "core/program_files.h"
#include "core/seams.h"
#include "core/settings.h"
#include "platform/clock.h"
#include "platform/headless/ui_headless.h"
#include "platform/process.h"

namespace {

using Words = std::vector<std::string>;

TEST(SplitCommandLine, SpacesAndQuotes) {
  const struct {
    const char* Line;
    Words Expected;
  } cases[] = {
      {"", {}},
      {"   ", {}},
      {"prog", {"prog"}},
      {"prog  a   b ", {"prog", "a", "b"}},
      {"\"C:\\Program Files\\Barovane.exe\" /NOGUI", {"C:\\Program Files\\Barovane.exe", "/NOGUI"}},
      {"prog \"a b\" c", {"prog", "a b", "c"}},
      {"prog \"a\"b", {"prog", "a", "b"}},  // the closing quote ends the word
      {"prog \"\" x", {"prog", "", "x"}},
      {"prog \"open to the end", {"prog", "open to the end"}},
      {"prog ab\"c d\"", {"prog", "ab\"c", "d\""}},  // only a leading quote groups
  };
  for (const auto& c : cases) EXPECT_EQ(SplitCommandLine(c.Line), c.Expected) << c.Line;
}

struct Flags {
  int Gui, Tray, Log;
  bool operator==(const Flags&) const = default;
};

TEST(ApplySwitches, CommandLinesClearTheirFlags) {
  const struct {
    const char* Line;
    Flags Expected;
  } cases[] = {
      {"Barovane.exe", {1, 1, 1}},
      {"\"C:\\Program Files\\Barovane.exe\"", {1, 1, 1}},
      {"B /NOGUI", {0, 1, 1}},
      {"B /nogui", {0, 1, 1}},
      {"B /NoGui", {0, 1, 1}},
      {"B /NOSYSTRAY", {1, 0, 1}},
      {"B /nolog", {1, 1, 0}},
      {"B /NOGUI /NOLOG", {0, 1, 0}},
      {"B /NOLOG   /NOGUI", {0, 1, 0}},
      {"B /NOGUI /NOSYSTRAY /NOLOG /NOGUI", {0, 0, 0}},
      {"B /NOGUIX /NOLOGS", {1, 1, 1}},  // begins with a switch name only
      {"B NOGUI -NOLOG", {1, 1, 1}},     // no leading slash
      {"B \"/NOLOG\"", {1, 1, 0}},
      {"B \"/NOLOG /NOGUI\"", {1, 1, 1}},  // one parameter with a space
      {"B \"\" /NOGUI", {1, 1, 1}},        // empty quotes end the scan
      {"B /NOLOG \"\" /NOGUI", {1, 1, 0}},
      {"B /NOGUI\xE9 /NOSYSTRAY", {1, 0, 1}},
  };
  for (const auto& c : cases) {
    ResetSettings();
    Words words = SplitCommandLine(c.Line);
    ApplySwitches(Words(words.begin() + 1, words.end()));
    const Settings& s = GetSettings();
    EXPECT_EQ((Flags{s.GuiEnabled, s.TrayEnabled, s.LogEnabled}), c.Expected) << c.Line;
  }
  ResetSettings();
}

// Exit replaced by one that records the code and unwinds back to the test.
class EndingTest : public ::testing::Test {
 protected:
  struct Exited {
    int Code;
  };
  void SetUp() override {
    ui::headless::Reset();
    GetSeams().Exit = [](int code) { throw Exited{code}; };
    InstallShutdownSteps();
  }
  void TearDown() override {
    ResetSeams();
    ui::headless::Reset();
  }
};

TEST_F(EndingTest, FatalCheckPassesOnSuccess) {
  FatalCheck(1, "SetupComm()");
  FatalCheck(-1, "SetupComm()");
  EXPECT_TRUE(ui::headless::Boxes().empty());
}

TEST_F(EndingTest, FatalCheckNamesTheCallThenEndsWithCodeZero) {
  try {
    FatalCheck(0, "SetCommState()");
    FAIL() << "FatalCheck returned";
  } catch (const Exited& exited) {
    EXPECT_EQ(exited.Code, 0);
  }
  auto boxes = ui::headless::Boxes();
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].Title, "Erreur");
  EXPECT_EQ(boxes[0].Text, "SetCommState()");
  EXPECT_EQ(boxes[0].Icon, ui::BoxIcon::Error);
}

TEST_F(EndingTest, ShutdownRemovesTheTrayIcon) {
  ASSERT_TRUE(ui::AddTrayIcon(1, "Barovane.exe", "tip"));
  EXPECT_THROW(Shutdown(), Exited);
  EXPECT_FALSE(ui::headless::TrayIconPresent());
}

TEST(Platform, ExecutableFolderHoldsTheProgram) {
  std::string folder = platform::ExecutableFolder();
  ASSERT_FALSE(folder.empty());
  char last = folder.back();
  EXPECT_TRUE(last == '/' || last == '\\') << folder;
  EXPECT_TRUE(std::filesystem::exists(folder + "unit_tests") ||
              std::filesystem::exists(folder + "unit_tests.exe"))
      << folder;
}

TEST(Platform, CommandLineLeavesOutTheProgramPath) {
  platform::CommandLine commandLine = platform::ReadCommandLine();
  if (commandLine.IsRaw) {
    EXPECT_NE(commandLine.Raw.find("unit_tests"), std::string::npos);
  } else {
    for (const std::string& word : commandLine.Words)
      EXPECT_EQ(word.find("unit_tests"), std::string::npos) << word;
  }
}

TEST(Platform, ClocksGiveAPlausibleDate) {
  platform::DateTime utc = platform::ReadUtcTime();
  platform::DateTime local = platform::ReadLocalTime();
  for (const platform::DateTime& t : {utc, local}) {
    EXPECT_GE(t.Year, 2024);
    EXPECT_TRUE(t.Month >= 1 && t.Month <= 12);
    EXPECT_TRUE(t.Day >= 1 && t.Day <= 31);
    EXPECT_TRUE(t.Hour >= 0 && t.Hour <= 23);
    EXPECT_TRUE(t.Minute >= 0 && t.Minute <= 59);
    EXPECT_TRUE(t.Second >= 0 && t.Second <= 60);
  }
}

}  // namespace
