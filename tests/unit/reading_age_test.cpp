#include "measure/reading_age.h"

#include <gtest/gtest.h>

#include <array>
#include <string>

#include "acquisition/acquisition.h"
#include "app/monitor_window.h"
#include "core/program_files.h"
#include "core/seams.h"
#include "core/settings.h"
#include "measure/readout.h"
#include "platform/headless/ui_headless.h"
#include "sensor/station_record.h"

namespace {

namespace hl = ui::headless;

constexpr char kStartTip[] = "Temperature: ... (-) Pressure: ... (-) Hygrometry: ...";
constexpr char kTip[] = "22.5 C, 1022.8 hPa, 45.0% HR";
constexpr int kReadingAgeTimer = 1;

// The monitor window with its icon, on a clock the test moves; readings go through the readout
// as the acquisition thread's do, ticks through the event handling as the timer's do.
class ReadingAge : public testing::Test {
 protected:
  void SetUp() override {
    hl::Reset();
    ResetSettings();
    ResetStation();
    SetProgramFolder("/opt/barovane/");
    GetSeams().SteadyMilliseconds = [this] { return now_; };
    GetSeams().LocalTime = [this] { return clock_; };
  }
  void TearDown() override {
    ResetSeams();
    hl::Reset();
  }

  void Start() { ASSERT_TRUE(CreateMonitorWindow()); }
  void Reading(float temperature) {
    StationRecord& station = GetStation();
    station.Temperature = temperature;
    station.Pressure = 1022.86743f;
    station.Humidity = 45.099335f;
    ShowReadout();
  }
  void Tick() { HandleEvent({kMonitorWindow, ui::EventKind::Timer, kReadingAgeTimer}); }
  void At(uint64_t ms, int hour, int minute) {
    now_ = ms;
    clock_ = {2024, 3, 9, hour, minute, 30};
  }

  uint64_t now_ = 1000000;
  platform::DateTime clock_{2024, 3, 9, 7, 59, 10};
};

TEST_F(ReadingAge, WarnsOnceThreeIntervalsPassWithoutAReadingUntilTheNext) {
  struct Case {
    int delayMinutes;
    uint64_t overdueMs;  // three times the pause and the 5 s answer wait
  };
  const Case cases[] = {{0, 15000}, {10, 1815000}, {-4, 15000}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.delayMinutes);
    hl::Reset();
    GetSettings().DelayMinutes = c.delayMinutes;
    Start();
    EXPECT_NE(hl::TimerInterval(kMonitorWindow, kReadingAgeTimer), 0u);
    At(2000000, 8, 5);
    Reading(22.502735f);

    At(2000000 + c.overdueMs - 1, 8, 30);
    Tick();
    EXPECT_FALSE(hl::TrayWarningShown());
    EXPECT_EQ(hl::TrayTip(), kTip);

    At(2000000 + c.overdueMs, 8, 31);
    Tick();
    EXPECT_TRUE(hl::TrayWarningShown());
    EXPECT_EQ(hl::TrayTip(), std::string("No reading since 08:05\n") + kTip);
    EXPECT_EQ(hl::StatusTexts(), (std::array<std::string, 3>{"22.5 C", "1022.8 hPa", "45.0% HR"}));
    Tick();
    EXPECT_EQ(hl::TrayTip(), std::string("No reading since 08:05\n") + kTip);

    At(2000000 + 2 * c.overdueMs, 9, 0);
    Reading(-3.04f);
    EXPECT_FALSE(hl::TrayWarningShown());
    EXPECT_EQ(hl::TrayTip(), "-3.0 C, 1022.8 hPa, 45.0% HR");
    Tick();
    EXPECT_FALSE(hl::TrayWarningShown());
  }
}

// The first reading comes after the board's reset (2 × 2 s) and identification (5 s).
TEST_F(ReadingAge, CountsFromTheStartBeforeAnyReading) {
  GetSettings().DelayMinutes = 0;
  Start();
  At(1000000 + 24000 - 1, 8, 0);
  Tick();
  EXPECT_EQ(hl::TrayTip(), kStartTip);
  At(1000000 + 24000, 8, 0);
  Tick();
  EXPECT_TRUE(hl::TrayWarningShown());
  // No values yet to repeat below it.
  EXPECT_EQ(hl::TrayTip(), "No reading since 07:59");
  EXPECT_EQ(hl::StatusTexts(), (std::array<std::string, 3>{"...", "...", "..."}));
}

TEST_F(ReadingAge, WarnsAtTheNextTickWhenThePortFailed) {
  GetSettings().DelayMinutes = 10;
  Start();
  NotePortFailed();
  Tick();
  EXPECT_TRUE(hl::TrayWarningShown());
  EXPECT_EQ(hl::TrayTip(), "No reading since 07:59");
}

// "/NOSYSTRAY", and the Linux program, which has no image for an icon: no timer, and a tick
// changes nothing.
TEST_F(ReadingAge, LeavesAProgramWithoutTheIconAlone) {
  for (bool noSysTray : {true, false}) {
    SCOPED_TRACE(noSysTray);
    hl::Reset();
    GetSettings().TrayEnabled = noSysTray ? 0 : 1;
    hl::SetTrayImageAvailable(noSysTray);
    Start();
    EXPECT_EQ(hl::TimerInterval(kMonitorWindow, kReadingAgeTimer), 0u);
    NotePortFailed();
    Tick();
    EXPECT_FALSE(hl::TrayWarningShown());
  }
}

}  // namespace
