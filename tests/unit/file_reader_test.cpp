#include "platform/file_reader.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <tuple>

#include "platform/files.h"
#include "platform/time_zone.h"
#include "publish/utc_time.h"
#include "scratch_folder.h"

namespace {

TEST(FileReader, ReadsPiecesOfALogThatGrowsMeanwhile) {
  ScratchFolder folder;
  const std::string path = (folder.Path() / "Barovane.log").string();
  EXPECT_FALSE(platform::OpenFileReader(path)) << "missing file";
  auto opened = platform::OpenAppendFile(path);
  ASSERT_TRUE(opened) << opened.Error().Text;
  auto& log = *opened;
  ASSERT_EQ(log->Append("1/1/2026:0/0:1:2:3\r\n"), 20);

  // Opened while the program holds the log open for appending, as the destinations do.
  auto read = platform::OpenFileReader(path);
  ASSERT_TRUE(read) << read.Error().Text;
  auto& reader = *read;
  EXPECT_EQ(reader->Size(), 20);
  ASSERT_EQ(log->Append("1/1/2026:0/5:4:5:6\r\n"), 20);
  EXPECT_EQ(reader->Size(), 40);
  EXPECT_EQ(reader->ReadText(20, 9), "1/1/2026:");
  EXPECT_EQ(reader->ReadText(35, 100), "5:6\r\n") << "fewer bytes at the end";
  EXPECT_EQ(reader->ReadText(40, 10), "");
  EXPECT_EQ(reader->ReadText(1000, 10), "");
}

TEST(TimeZone, LocalTimesGoToUtcAndBack) {
  // Whatever the machine's zone, a local time of the day goes to its moment and back.
  for (const platform::DateTime local :
       {platform::DateTime{2026, 1, 15, 12, 30, 0}, platform::DateTime{2026, 7, 15, 8, 5, 0}}) {
    const std::optional<int64_t> moment = platform::EpochFromLocal(local);
    ASSERT_TRUE(moment.has_value());
    const platform::DateTime back = platform::LocalFromEpoch(*moment);
    EXPECT_EQ(std::make_tuple(back.Year, back.Month, back.Day, back.Hour, back.Minute),
              std::make_tuple(local.Year, local.Month, local.Day, local.Hour, local.Minute));
    // And no zone is more than 14 hours from UTC.
    EXPECT_LE(std::abs(*moment - EpochFromUtc(local)), 14 * 3600);
  }
}

// The report reads the offsets, the destinations the local times: the same rules, whatever the
// machine's zone, through a year and its clock changes.
TEST(TimeZone, OffsetsAndLocalTimesAgree) {
  const int64_t start = EpochFromUtc({2026, 1, 1, 0, 0, 0});
  for (int64_t seconds = start; seconds < start + 366 * 86400; seconds += 7 * 3600 + 60) {
    const int64_t offsetSeconds = platform::UtcOffsetMinutes(seconds / 60) * 60;
    const platform::DateTime local = platform::LocalFromEpoch(seconds);
    ASSERT_EQ(EpochFromUtc(local), seconds + offsetSeconds) << seconds;
    // Away from a repeated hour, the local time leads back to its moment.
    const std::optional<int64_t> back = platform::EpochFromLocal(local);
    ASSERT_TRUE(back.has_value());
    if (platform::UtcOffsetMinutes(seconds / 60 - 120) == offsetSeconds / 60 &&
        platform::UtcOffsetMinutes(seconds / 60 + 120) == offsetSeconds / 60) {
      EXPECT_EQ(*back, seconds) << seconds;
    }
  }
}

#ifndef _WIN32
// The log's minutes in a zone with summer time: each read back with the rules of its own date.
TEST(TimeZone, FollowsTheRulesOfTheReadingsDate) {
  const char* saved = getenv("TZ");
  const std::string before = saved != nullptr ? saved : "";
  setenv("TZ", "Europe/London", 1);
  tzset();
  const std::optional<int64_t> winter = platform::EpochFromLocal({2026, 1, 15, 12, 0, 0});
  const std::optional<int64_t> summer = platform::EpochFromLocal({2026, 7, 15, 12, 0, 0});
  if (saved != nullptr) {
    setenv("TZ", before.c_str(), 1);
  } else {
    unsetenv("TZ");
  }
  tzset();
  ASSERT_TRUE(winter && summer);
  EXPECT_EQ(*winter, EpochFromUtc({2026, 1, 15, 12, 0, 0}));
  EXPECT_EQ(*summer, EpochFromUtc({2026, 7, 15, 11, 0, 0}));
}
#endif

}  // namespace
