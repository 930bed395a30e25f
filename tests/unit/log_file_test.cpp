#include "measure/log_file.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "core/program_files.h"
#include "core/seams.h"
#include "core/settings.h"
#include "platform/files.h"
#include "sensor/station_record.h"

namespace {

struct LineCase {
  platform::DateTime time;
  float temperature, pressure, humidity;
  const char* line;
};

TEST(LogLine, FormatsDateTimeAndReadings) {
  const LineCase cases[] = {
      {{2002, 2, 24, 9, 5, 41},
       22.502735f,
       1022.86743f,
       45.099335f,
       "24/2/2002:9/5:22.5:1022.8:45.0\r\n"},
      {{2003, 1, 1, 0, 0, 0}, 20.0f, 1021.41f, 100.0f, "1/1/2003:0/0:20:1021.4:100\r\n"},
      {{2002, 12, 31, 23, 59, 59},
       -4.9936519f,
       971.04462f,
       0.0f,
       "31/12/2002:23/59:-4.9:971.0:0\r\n"},
      {{2002, 3, 4, 9, 5, 0}, 99.96f, -0.04f, 45.0f, "4/3/2002:9/5:99.9:-0.0:45\r\n"},
  };
  for (const LineCase& c : cases) {
    EXPECT_EQ(FormatLogLine(c.time, c.temperature, c.pressure, c.humidity), c.line);
  }
}

// A disk in memory: what the file holds, how much more it can take, and every write made.
struct FakeDisk {
  std::string Content;
  size_t Capacity = std::numeric_limits<size_t>::max();
  std::vector<std::string> Writes;
  bool TruncateFails = false;
};

class FakeFile final : public platform::AppendFile {
 public:
  explicit FakeFile(FakeDisk& disk) : disk_(disk) {}
  int64_t Size() override { return static_cast<int64_t>(disk_.Content.size()); }
  int LastByte() override {
    return disk_.Content.empty() ? -1 : static_cast<unsigned char>(disk_.Content.back());
  }
  int64_t Append(std::string_view bytes) override {
    disk_.Writes.emplace_back(bytes);
    size_t room = disk_.Capacity - std::min(disk_.Capacity, disk_.Content.size());
    size_t taken = std::min(room, bytes.size());
    if (taken == 0 && !bytes.empty()) return -1;
    disk_.Content.append(bytes.substr(0, taken));
    return static_cast<int64_t>(taken);
  }
  bool Truncate(int64_t size) override {
    if (disk_.TruncateFails) return false;
    disk_.Content.resize(static_cast<size_t>(size));
    return true;
  }

 private:
  FakeDisk& disk_;
};

constexpr char kLine[] = "24/2/2002:9/5:22.5:1022.8:45.0\r\n";

class AppendLog : public testing::Test {
 protected:
  void SetUp() override {
    ResetSettings();
    ResetStation();
    GetSeams().LocalTime = [] { return platform::DateTime{2002, 2, 24, 9, 5, 12}; };
    StationRecord& station = GetStation();
    station.Temperature = 22.502735f;
    station.Pressure = 1022.86743f;
    station.Humidity = 45.099335f;
  }
  void TearDown() override {
    SetLogFile(nullptr);
    ResetSeams();
    ResetSettings();
    ResetStation();
  }
  void Open() { SetLogFile(std::make_unique<FakeFile>(disk)); }

  FakeDisk disk;
};

TEST_F(AppendLog, WritesEachLineInOneWrite) {
  Open();
  AppendLogLine();
  AppendLogLine();
  EXPECT_EQ(disk.Content, std::string(kLine) + kLine);
  EXPECT_EQ(disk.Writes, (std::vector<std::string>{kLine, kLine}));
}

TEST_F(AppendLog, EndsALineThatAnEarlierRunLeftCut) {
  const std::string cut = std::string(kLine) + "24/2/2002:9/15:22.";
  disk.Content = cut;
  Open();
  AppendLogLine();
  AppendLogLine();
  EXPECT_EQ(disk.Content, cut + "\r\n" + kLine + kLine);
  EXPECT_EQ(disk.Writes.front(), std::string("\r\n") + kLine);
}

TEST_F(AppendLog, AddsNothingAfterACompleteLastLine) {
  disk.Content = kLine;
  Open();
  AppendLogLine();
  EXPECT_EQ(disk.Content, std::string(kLine) + kLine);
}

TEST_F(AppendLog, CutsAPartlyWrittenLineBackOff) {
  disk.Content = kLine;
  disk.Capacity = disk.Content.size() + 10;  // the disk fills up inside the next line
  Open();
  AppendLogLine();
  EXPECT_EQ(disk.Content, kLine);
  disk.Capacity = disk.Content.size();  // quite full: the write fails outright
  AppendLogLine();
  EXPECT_EQ(disk.Content, kLine);

  disk.Capacity = std::numeric_limits<size_t>::max();  // space again
  AppendLogLine();
  EXPECT_EQ(disk.Content, std::string(kLine) + kLine);
}

TEST_F(AppendLog, StartsAFreshLineWhenATornLineCouldNotBeCutOff) {
  disk.Capacity = 10;
  disk.TruncateFails = true;
  Open();
  AppendLogLine();
  disk.Capacity = std::numeric_limits<size_t>::max();
  AppendLogLine();
  EXPECT_EQ(disk.Content, std::string(kLine).substr(0, 10) + "\r\n" + kLine);
}

TEST_F(AppendLog, WritesNothingWhenLoggingIsOffOrNoFileIsOpen) {
  Open();
  GetSettings().LogEnabled = 0;
  AppendLogLine();
  EXPECT_TRUE(disk.Writes.empty());

  GetSettings().LogEnabled = 1;
  SetLogFile(nullptr);
  AppendLogLine();  // must simply return
  EXPECT_TRUE(disk.Writes.empty());
}

// The real files of the platform layer, in a folder of their own.
class LogOnDisk : public AppendLog {
 protected:
  void SetUp() override {
    AppendLog::SetUp();
    folder = std::filesystem::temp_directory_path() / "barovane_log_test";
    std::filesystem::remove_all(folder);
    std::filesystem::create_directories(folder);
    SetProgramFolder((folder / "").string());
  }
  void TearDown() override {
    AppendLog::TearDown();
    SetProgramFolder("");
    std::filesystem::remove_all(folder);
  }
  std::string Read() {
    std::ifstream in(folder / kLogFileName, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  }

  std::filesystem::path folder;
};

TEST_F(LogOnDisk, AppendsAfterWhatAnEarlierRunLeft) {
  {
    std::ofstream earlier(folder / kLogFileName, std::ios::binary);
    earlier << kLine << "24/2/2002:9/15:2";
  }
  OpenLogFile();
  AppendLogLine();
  SetLogFile(nullptr);
  OpenLogFile();  // a second run finds a complete last line
  AppendLogLine();
  EXPECT_EQ(Read(), std::string(kLine) + "24/2/2002:9/15:2\r\n" + kLine + kLine);
}

TEST_F(LogOnDisk, NoLogCreatesNoFile) {
  GetSettings().LogEnabled = 0;
  OpenLogFile();
  AppendLogLine();
  EXPECT_FALSE(std::filesystem::exists(folder / kLogFileName));
}

TEST_F(LogOnDisk, AppendFileReportsSizeLastByteAndTruncates) {
  auto opened = platform::OpenAppendFile((folder / "append.txt").string());
  ASSERT_TRUE(opened) << opened.Error().Text;
  std::unique_ptr<platform::AppendFile> file = std::move(*opened);
  EXPECT_EQ(file->Size(), 0);
  EXPECT_EQ(file->LastByte(), -1);
  EXPECT_EQ(file->Append("abc\n"), 4);
  EXPECT_EQ(file->Append("def"), 3);
  EXPECT_EQ(file->Size(), 7);
  EXPECT_EQ(file->LastByte(), 'f');
  ASSERT_TRUE(file->Truncate(4));
  EXPECT_EQ(file->LastByte(), '\n');
  EXPECT_EQ(file->Append("gh"), 2);  // still lands at the end
  file.reset();
  std::ifstream in(folder / "append.txt", std::ios::binary);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()),
            "abc\ngh");
}

#ifdef __linux__
TEST_F(AppendLog, AFullDeviceLeavesTheCycleGoing) {
  auto full = platform::OpenAppendFile("/dev/full");
  if (!full) GTEST_SKIP() << "/dev/full is not usable here";
  SetLogFile(std::move(*full));
  AppendLogLine();
  AppendLogLine();
  SUCCEED();
}
#endif

}  // namespace
