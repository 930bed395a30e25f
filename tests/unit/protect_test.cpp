#include "platform/protect.h"

#include <gtest/gtest.h>

#include <string>

#include "scratch_folder.h"

#ifndef _WIN32
#include <sys/stat.h>

#include "platform/key_file.h"
#endif

namespace {

class ProtectTest : public ::testing::Test {
 protected:
  void SetUp() override { configHome_.Set((folder_.Path() / "config").string()); }
  ScratchFolder folder_;
  ScopedConfigHome configHome_;
};

bool IsOnePrintableLine(const std::string& text) {
  for (unsigned char c : text)
    if (c < 0x21 || c > 0x7E || c == '{' || c == '}') return false;
  return !text.empty();
}

TEST_F(ProtectTest, RoundTripsAsOnePrintableLine) {
  std::string everyByte;
  for (int c = 0; c < 256; ++c) everyByte += static_cast<char>(c);
  const std::string secrets[] = {"", "s3cret", "pass word;&=%", std::string(1000, 'x'), everyByte};
  for (const std::string& secret : secrets) {
    auto sealed = platform::ProtectSecret(secret);
    ASSERT_TRUE(sealed.Ok());
    EXPECT_TRUE(IsOnePrintableLine(*sealed)) << *sealed;
    if (secret.size() >= 4) {
      EXPECT_EQ(sealed->find(secret), std::string::npos);
    }
    EXPECT_EQ(platform::UnprotectSecret(*sealed), secret);
  }
}

TEST_F(ProtectTest, SameSecretSealsDifferentlyEachTime) {
  auto first = platform::ProtectSecret("s3cret");
  auto second = platform::ProtectSecret("s3cret");
  ASSERT_TRUE(first && second);
  EXPECT_NE(*first, *second);
  EXPECT_EQ(platform::UnprotectSecret(*second), "s3cret");
}

TEST_F(ProtectTest, DamagedTextIsRefused) {
  auto sealed = platform::ProtectSecret("s3cret");
  ASSERT_TRUE(sealed.Ok());
  std::string flipped = *sealed;
  // Near the end: the sealed bytes and their check, not a header field that may go unchecked.
  char& sealedByte = flipped[flipped.size() - 10];
  sealedByte = sealedByte == 'A' ? 'B' : 'A';
  const std::string damaged[] = {
      "", "!!!!", "AAAA", "s3cret", flipped, sealed->substr(0, sealed->size() / 2),
  };
  for (const std::string& text : damaged)
    EXPECT_FALSE(platform::UnprotectSecret(text).Ok()) << text;
}

#ifndef _WIN32
TEST_F(ProtectTest, KeyIsPrivateAndBelongsToTheUser) {
  auto sealed = platform::ProtectSecret("s3cret");
  ASSERT_TRUE(sealed.Ok());
  struct stat folder {};
  struct stat key {};
  ASSERT_EQ(stat((folder_.Path() / "config/barovane").c_str(), &folder), 0);
  ASSERT_EQ(stat((folder_.Path() / "config/barovane/password.key").c_str(), &key), 0);
  EXPECT_EQ(folder.st_mode & 0777, 0700u);
  EXPECT_EQ(key.st_mode & 0777, 0600u);
  EXPECT_EQ(key.st_size, 32);

  // Another user (another key) cannot read it, and reading never makes a key.
  configHome_.Set((folder_.Path() / "other").string());
  EXPECT_FALSE(platform::UnprotectSecret(*sealed).Ok());
  EXPECT_FALSE(std::filesystem::exists(folder_.Path() / "other"));
}

// The Linux program keeps its key beside its settings; lines sealed with the per-user key of
// earlier versions still open, and the next protection uses the new key only.
TEST_F(ProtectTest, ChosenKeyFileTakesOverAndThePerUserKeyStillOpens) {
  auto earlier = platform::ProtectSecret("old");
  ASSERT_TRUE(earlier.Ok());
  const auto chosen = folder_.Path() / "data" / "Barovane.key";
  std::filesystem::create_directories(chosen.parent_path());
  platform::UseSecretKeyFile(chosen.string());
  struct Reset {
    ~Reset() { platform::UseSecretKeyFile(""); }
  } reset;

  EXPECT_EQ(platform::UnprotectSecret(*earlier), "old");
  EXPECT_FALSE(std::filesystem::exists(chosen)) << "reading made a key";
  auto now = platform::ProtectSecret("new");
  ASSERT_TRUE(now.Ok());
  struct stat key {};
  ASSERT_EQ(stat(chosen.c_str(), &key), 0);
  EXPECT_EQ(key.st_mode & 0777, 0600u);
  // Without the per-user key (another user, another home), only the chosen one counts.
  configHome_.Set((folder_.Path() / "other").string());
  EXPECT_EQ(platform::UnprotectSecret(*now), "new");
  EXPECT_FALSE(platform::UnprotectSecret(*earlier).Ok());
}

// A key that is damaged, a link, or open to others is never used nor silently replaced; the
// password it protected reads as unreadable until the key is fixed or replaced on request.
TEST_F(ProtectTest, KeyThatCannotBeUsedIsRefusedUntilReplaced) {
  namespace fs = std::filesystem;
  const fs::path key = folder_.Path() / "data" / "Barovane.key";
  fs::create_directories(key.parent_path());
  platform::UseSecretKeyFile(key.string());
  struct Reset {
    ~Reset() { platform::UseSecretKeyFile(""); }
  } reset;
  EXPECT_EQ(platform::CheckSecretKey().State, platform::KeyState::Missing);
  auto sealed = platform::ProtectSecret("s3cret");
  ASSERT_TRUE(sealed.Ok());
  ASSERT_EQ(platform::CheckSecretKey().State, platform::KeyState::Usable);
  const std::string good = ReadBytes(key);

  struct Case {
    const char* Legend;
    void (*Spoil)(const fs::path& key, const std::string& good);
    platform::KeyState State;
    const char* Reason;
  };
  const Case cases[] = {
      {"empty", [](const fs::path& k, const std::string&) { WriteBytes(k, ""); },
       platform::KeyState::Damaged, "it is empty"},
      {"short", [](const fs::path& k, const std::string& g) { WriteBytes(k, g.substr(0, 5)); },
       platform::KeyState::Damaged, "it holds 5 bytes instead of 32"},
      {"readable by others",
       [](const fs::path& k, const std::string&) {
         fs::permissions(k, fs::perms(0644), fs::perm_options::replace);
       },
       platform::KeyState::TooOpen, "others may read or change it (mode 0644)"},
      {"a link to the good key",
       [](const fs::path& k, const std::string& g) {
         WriteBytes(k.string() + ".elsewhere", g);
         fs::permissions(k.string() + ".elsewhere", fs::perms(0600), fs::perm_options::replace);
         fs::remove(k);
         fs::create_symlink(k.filename().string() + ".elsewhere", k);
       },
       platform::KeyState::Damaged, "it is a symbolic link"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Legend);
    fs::remove(key);
    WriteBytes(key, good);
    fs::permissions(key, fs::perms(0600), fs::perm_options::replace);
    ASSERT_EQ(platform::UnprotectSecret(*sealed), "s3cret");
    c.Spoil(key, good);
    platform::KeyCheck check = platform::CheckSecretKey();
    EXPECT_EQ(check.State, c.State);
    EXPECT_EQ(check.Reason, c.Reason);
    EXPECT_EQ(check.Path, key.string());
    EXPECT_FALSE(platform::UnprotectSecret(*sealed).Ok());
    EXPECT_FALSE(platform::ProtectSecret("other").Ok()) << "used or replaced unasked";

    const platform::SystemError error = platform::ReplaceSecretKey();
    ASSERT_FALSE(error.Failed()) << error.Text;
    EXPECT_EQ(platform::CheckSecretKey().State, platform::KeyState::Usable);
    struct stat info {};
    ASSERT_EQ(lstat(key.c_str(), &info), 0);
    EXPECT_TRUE(S_ISREG(info.st_mode));
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    EXPECT_NE(ReadBytes(key), good);
    auto again = platform::ProtectSecret("again");
    ASSERT_TRUE(again.Ok());
    EXPECT_EQ(platform::UnprotectSecret(*again), "again");
    // The old key's lines stay unreadable: the password is entered again.
    EXPECT_FALSE(platform::UnprotectSecret(*sealed).Ok());
  }
  EXPECT_EQ(ReadBytes(key.string() + ".elsewhere"), good) << "the link's target was written";
}

TEST_F(ProtectTest, NoKeyFolderMeansNoProtection) {
  WriteBytes(folder_.Path() / "plainfile", "x");
  configHome_.Set((folder_.Path() / "plainfile/config").string());
  EXPECT_FALSE(platform::ProtectSecret("s3cret").Ok());
}
#endif

}  // namespace
