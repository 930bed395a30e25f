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

bool IsUtf8(const std::string& text) {
  for (size_t at = 0; at < text.size();) {
    const unsigned char lead = static_cast<unsigned char>(text[at]);
    const size_t length = lead < 0x80       ? 1
                          : lead >> 5 == 6  ? 2
                          : lead >> 4 == 14 ? 3
                          : lead >> 3 == 30 ? 4
                                            : 0;
    if (length == 0 || at + length > text.size()) return false;
    for (size_t i = 1; i < length; ++i)
      if ((static_cast<unsigned char>(text[at + i]) & 0xC0) != 0x80) return false;
    at += length;
  }
  return true;
}

#ifdef _WIN32
constexpr int kMissing = ERROR_FILE_NOT_FOUND;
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
    EXPECT_EQ(c.Error.Text, platform::SystemErrorText(c.Error.Code)) << c.Legend;
  }
  EXPECT_EQ(cases[0].Error.Code, kMissing);
  EXPECT_NE(cases[1].Error.Text, cases[0].Error.Text) << "a folder is not a missing file";
}

#ifdef _WIN32
// The system's texts come in the user's language; they reach the program as UTF-8, whatever
// the ANSI code page.
TEST(SystemError, TextInAnotherLanguageComesAsUtf8) {
  const LANGID before = GetThreadUILanguage();
  SetThreadUILanguage(MAKELANGID(LANG_RUSSIAN, SUBLANG_DEFAULT));
  const std::string text = platform::SystemErrorText(ERROR_ACCESS_DENIED);
  SetThreadUILanguage(before);
  EXPECT_TRUE(IsUtf8(text)) << text;
  EXPECT_EQ(text.find('?'), std::string::npos) << text;
  bool beyondAscii = false;
  for (char c : text) beyondAscii |= static_cast<unsigned char>(c) >= 0x80;
  if (!beyondAscii) GTEST_SKIP() << "no Russian texts on this system: " << text;
}
#else
TEST(SystemError, TextIsUtf8) {
  EXPECT_TRUE(IsUtf8(platform::SystemErrorText(EACCES)));
  EXPECT_EQ(platform::SystemErrorText(EACCES), "Permission denied");
}
#endif

}  // namespace
