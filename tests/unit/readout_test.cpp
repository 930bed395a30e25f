#include "measure/readout.h"

#include <gtest/gtest.h>

#include <array>
#include <string>

#include "core/settings.h"
#include "platform/headless/ui_headless.h"
#include "platform/ui.h"
#include "sensor/station_record.h"

namespace {

struct TextCase {
  float temperature, pressure, humidity;
  const char *t, *p, *h, *tip;
};

TEST(ReadoutTexts, FormatsEachReadingWithItsUnit) {
  const TextCase cases[] = {
      {22.502735f, 1022.86743f, 45.099335f, "22.5 C", "1022.8 hPa", "45.0% HR",
       "22.5 C, 1022.8 hPa, 45.0% HR"},
      {20.0f, 1022.87f, 100.0f, "20 C", "1022.8 hPa", "100% HR", "20 C, 1022.8 hPa, 100% HR"},
      {-4.9936519f, 971.04462f, 0.0f, "-4.9 C", "971.0 hPa", "0% HR", "-4.9 C, 971.0 hPa, 0% HR"},
      {-0.04f, 1000.0f, 99.96f, "-0.0 C", "1000 hPa", "99.9% HR", "-0.0 C, 1000 hPa, 99.9% HR"},
  };
  for (const TextCase& c : cases) {
    ReadoutTexts texts = MakeReadoutTexts(c.temperature, c.pressure, c.humidity);
    EXPECT_EQ(texts.Temperature, c.t);
    EXPECT_EQ(texts.Pressure, c.p);
    EXPECT_EQ(texts.Humidity, c.h);
    EXPECT_EQ(texts.Tooltip, c.tip);
  }
}

constexpr int kMonitorWindow = 1;
constexpr char kStartTip[] = "Temperature: ... (-) Pressure: ... (-) Hygrometry: ...";

class ShowReadoutTest : public testing::Test {
 protected:
  void SetUp() override {
    ResetSettings();
    ResetStation();
    ui::headless::Reset();
    ui::WindowLayout monitor;
    monitor.Number = kMonitorWindow;
    monitor.Style = ui::WindowStyle::Monitor;
    ASSERT_TRUE(ui::CreateTopWindow(monitor));
    ASSERT_TRUE(ui::CreateStatusBar(kMonitorWindow, {100, 200, -1}));
    ASSERT_TRUE(ui::AddTrayIcon(kMonitorWindow, "Barovane.exe", kStartTip));
    StationRecord& station = GetStation();
    station.Temperature = 22.502735f;
    station.Pressure = 1022.86743f;
    station.Humidity = 45.099335f;
  }
  void TearDown() override {
    ui::headless::Reset();
    ResetSettings();
    ResetStation();
  }
};

TEST_F(ShowReadoutTest, FillsTheStatusBarAndTheTooltip) {
  ShowReadout();
  EXPECT_EQ(ui::headless::StatusTexts(),
            (std::array<std::string, 3>{"22.5 C", "1022.8 hPa", "45.0% HR"}));
  EXPECT_EQ(ui::headless::TrayTip(), "22.5 C, 1022.8 hPa, 45.0% HR");
}

TEST_F(ShowReadoutTest, LeavesTheTooltipAloneWithoutTheTrayIcon) {
  GetSettings().TrayEnabled = 0;
  ShowReadout();
  EXPECT_EQ(ui::headless::StatusTexts()[0], "22.5 C");
  EXPECT_EQ(ui::headless::TrayTip(), kStartTip);
}

}  // namespace
