#include "platform/system_error.h"

#include <gtest/gtest.h>

#include <string>

#include "platform/file_reader.h"
#include "platform/files.h"
#include "scratch_folder.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <cerrno>
#endif

namespace {

#ifdef _WIN32
constexpr int kMissing = ERROR_FILE_NOT_FOUND;
// Wine's text; Windows says "The system cannot find the file specified".
constexpr char kMissingText[] = "File not found";
#else
constexpr int kMissing = ENOENT;
constexpr char kMissingText[] = "No such file or directory";
#endif

TEST(SystemError, KnownCodeGivesTheSystemsText) {
  const platform::SystemError error = platform::SystemErrorOf(kMissing);
  EXPECT_EQ(error.Code, kMissing);
  EXPECT_EQ(error.Text, kMissingText);
  EXPECT_TRUE(error.Failed());
  EXPECT_FALSE(platform::SystemError{}.Failed());
  EXPECT_TRUE(platform::OwnError("it is empty").Failed());
  // A code the system has no text for still says which it was.
  EXPECT_NE(platform::SystemErrorText(99999).find("99999"), std::string::npos)
      << platform::SystemErrorText(99999);
}

TEST(SystemError, ResultHoldsAValueOrTheError) {
  platform::Result<std::string> value(std::string("text"));
  ASSERT_TRUE(value);
  EXPECT_EQ(*value, "text");
  EXPECT_FALSE(value.Error().Failed());
  platform::Result<std::string> failed(platform::SystemErrorOf(kMissing));
  EXPECT_FALSE(failed);
  EXPECT_EQ(failed.Error().Code, kMissing);
}

// Each way a file cannot be read gives its own reason, not one "cannot read".
TEST(SystemError, FileCallsSayWhy) {
  ScratchFolder folder;
  const std::string missing = (folder.Path() / "none.log").string();
  const std::string inMissingFolder = (folder.Path() / "none" / "page.html").string();
  const std::string aFolder = folder.Path().string();
  struct Case {
    const char* Legend;
    platform::SystemError Error;
  };
  const Case cases[] = {
      {"reader, missing", platform::OpenFileReader(missing).Error()},
      {"reader, a folder", platform::OpenFileReader(aFolder).Error()},
      {"whole file, missing", platform::ReadWholeFile(missing).Error()},
      {"replace, no such folder", platform::ReplaceFileSafely(inMissingFolder, "x")},
      {"append, a folder", platform::OpenAppendFile(aFolder).Error()},
  };
  for (const Case& c : cases) {
    EXPECT_TRUE(c.Error.Failed()) << c.Legend;
    EXPECT_NE(c.Error.Code, 0) << c.Legend;
    EXPECT_FALSE(c.Error.Text.empty()) << c.Legend;
    EXPECT_EQ(c.Error.Text.find("error "), std::string::npos) << c.Legend << ": " << c.Error.Text;
  }
  EXPECT_EQ(cases[0].Error.Code, kMissing);
  EXPECT_NE(cases[1].Error.Text, cases[0].Error.Text) << "a folder is not a missing file";
}

// The system's texts in another language, as UTF-8, are checked through the report under Wine,
// which takes the language from LANG (tests/report).

}  // namespace
