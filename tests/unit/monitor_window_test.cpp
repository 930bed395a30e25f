#include "app/monitor_window.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/program_files.h"
#include "core/settings.h"
#include "platform/headless/ui_headless.h"
#include "sensor/station_record.h"

namespace {

namespace hl = ui::headless;
using ui::EventKind;
using ui::TrayCode;

constexpr char kStartTip[] = "Temperature: ... (-) Pressure: ... (-) Hygrometry: ...";

class MonitorWindow : public testing::Test {
 protected:
  void SetUp() override {
    hl::Reset();
    ResetSettings();
    ResetStation();
    SetProgramFolder("/opt/barovane/");
  }
  void TearDown() override { hl::Reset(); }

  static bool Shown() { return ui::IsWindowShown(kMonitorWindow); }
  static int Gui() { return GetSettings().GuiEnabled; }
  static bool Tray(TrayCode code) {
    return HandleEvent({kMonitorWindow, EventKind::TrayNotification, static_cast<int>(code)});
  }
  static bool Menu(int id) { return HandleEvent({kMonitorWindow, EventKind::MenuCommand, id}); }
};

using ItemList = std::vector<std::pair<int, std::string>>;

ItemList Items(const std::vector<ui::MenuItem>& items) {
  ItemList out;
  for (const auto& item : items) out.emplace_back(item.Id, item.Text);
  return out;
}

TEST_F(MonitorWindow, StartsWithItsWindowMenusStatusBarAndIcon) {
  GetSettings().MonitorX = -40;
  GetSettings().MonitorY = 3000;  // off screen stays off screen
  ASSERT_TRUE(CreateMonitorWindow());

  auto window = hl::Window(kMonitorWindow);
  ASSERT_TRUE(window);
  EXPECT_EQ(window->Layout.Title, "Barovane 1.2 - Monitor");
  EXPECT_EQ(window->Layout.X, -40);
  EXPECT_EQ(window->Layout.Y, 3000);
  EXPECT_EQ(window->Layout.Width, 216);
  EXPECT_EQ(window->Layout.Height, 65);
  EXPECT_EQ(window->Layout.Style, ui::WindowStyle::Monitor);
  EXPECT_TRUE(window->Controls.empty());
  EXPECT_TRUE(window->Shown);
  EXPECT_EQ(Gui(), 1);

  ASSERT_EQ(window->MenuBar.size(), 2u);
  EXPECT_EQ(window->MenuBar[0].Title, "Project");
  EXPECT_EQ(Items(window->MenuBar[0].Items),
            (ItemList{{1, "Configuration..."}, {5, "Publishing..."}, {0, ""}, {2, "Quit"}}));
  EXPECT_EQ(window->MenuBar[1].Title, "Help");
  EXPECT_EQ(Items(window->MenuBar[1].Items), (ItemList{{3, "About..."}}));
  EXPECT_EQ(
      Items(hl::TrayMenu()),
      (ItemList{
          {4, "Show Monitor"}, {1, "Configuration"}, {0, ""}, {3, "About"}, {0, ""}, {2, "Quit"}}));

  EXPECT_EQ(hl::StatusBarEdges(), (std::vector<int>{70, 140, 210}));
  EXPECT_EQ(hl::StatusTexts(), (std::array<std::string, 3>{"...", "...", "..."}));
  EXPECT_TRUE(hl::TrayIconPresent());
  EXPECT_EQ(hl::TrayIconSource(), "/opt/barovane/Barovane.exe");
  EXPECT_EQ(hl::TrayTip(), kStartTip);
}

TEST_F(MonitorWindow, RunFlagsDecideVisibilityAndIcon) {
  const struct {
    int Gui, Tray;
    bool ImageAvailable, ExpectShown, ExpectIcon;
  } cases[] = {
      {1, 1, true, true, true},
      {0, 1, true, false, true},   // /NOGUI: hidden, reachable from the icon
      {1, 0, true, true, false},   // /NOSYSTRAY
      {0, 0, true, false, false},  // nothing shown at all
      {1, 1, false, true, false},  // the program file holds no icon
  };
  for (const auto& c : cases) {
    SetUp();
    GetSettings().GuiEnabled = c.Gui;
    GetSettings().TrayEnabled = c.Tray;
    hl::SetTrayImageAvailable(c.ImageAvailable);
    ASSERT_TRUE(CreateMonitorWindow());
    SCOPED_TRACE(testing::Message() << "gui " << c.Gui << " tray " << c.Tray);
    EXPECT_EQ(Shown(), c.ExpectShown);
    EXPECT_EQ(hl::TrayIconPresent(), c.ExpectIcon);
    EXPECT_EQ(Gui(), 1);  // set again whatever the switch said
  }
}

TEST_F(MonitorWindow, CloseRequestHidesAndClearsGuiEnabled) {
  ASSERT_TRUE(CreateMonitorWindow());
  EXPECT_FALSE(HandleEvent({kMonitorWindow, EventKind::CloseRequest, 0}));
  EXPECT_TRUE(ui::WindowExists(kMonitorWindow));
  EXPECT_FALSE(Shown());
  EXPECT_EQ(Gui(), 0);
  // The icon's menu still reaches the program.
  EXPECT_TRUE(hl::TrayIconPresent());
  EXPECT_TRUE(Menu(2));
}

TEST_F(MonitorWindow, TrayNotificationsEachHandledByThemselves) {
  ASSERT_TRUE(CreateMonitorWindow());
  const struct {
    TrayCode Code;
    bool Shows;  // else: pops up the menu (or nothing for MouseMove)
    int PopUps;
  } cases[] = {
      {TrayCode::MouseMove, false, 0},
      {TrayCode::LeftDown, false, 1},
      {TrayCode::LeftUp, true, 0},
      {TrayCode::LeftDoubleClick, true, 0},
      {TrayCode::RightDown, false, 1},
      {TrayCode::RightUp, false, 1},
      {TrayCode::RightDoubleClick, false, 1},
      {TrayCode::MiddleDown, false, 1},
      {TrayCode::MiddleUp, false, 1},
      {TrayCode::MiddleDoubleClick, false, 1},
  };
  for (const auto& c : cases) {
    HandleEvent({kMonitorWindow, EventKind::CloseRequest, 0});
    int popUpsBefore = hl::TrayMenuPopUps();
    EXPECT_FALSE(Tray(c.Code));
    SCOPED_TRACE(static_cast<int>(c.Code));
    EXPECT_EQ(Shown(), c.Shows);
    EXPECT_EQ(Gui(), c.Shows ? 1 : 0);
    EXPECT_EQ(hl::TrayMenuPopUps() - popUpsBefore, c.PopUps);
  }
}

TEST_F(MonitorWindow, LeftButtonSetsGuiEnabledAlsoWhenAlreadyShown) {
  ASSERT_TRUE(CreateMonitorWindow());
  GetSettings().GuiEnabled = 0;
  Tray(TrayCode::LeftUp);
  EXPECT_TRUE(Shown());
  EXPECT_EQ(Gui(), 1);
}

TEST_F(MonitorWindow, ShowMonitorLeavesGuiEnabledAlone) {
  ASSERT_TRUE(CreateMonitorWindow());
  HandleEvent({kMonitorWindow, EventKind::CloseRequest, 0});
  EXPECT_FALSE(Menu(4));
  EXPECT_TRUE(Shown());
  EXPECT_EQ(Gui(), 0);
}

TEST_F(MonitorWindow, MenuCommandsOpenConfigurationAndShowAbout) {
  ASSERT_TRUE(CreateMonitorWindow());
  EXPECT_FALSE(Menu(1));
  EXPECT_TRUE(ui::WindowExists(kConfigurationWindow));
  EXPECT_FALSE(Menu(3));
  auto boxes = hl::Boxes();
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].Title, "Information");
  EXPECT_EQ(boxes[0].Icon, ui::BoxIcon::Information);
  EXPECT_EQ(boxes[0].Text, AboutText());
  EXPECT_FALSE(Menu(99));
  // Events of the other windows reach their own handlers: a close request closes window 0.
  EXPECT_FALSE(HandleEvent({kConfigurationWindow, EventKind::CloseRequest, 0}));
  EXPECT_FALSE(ui::WindowExists(kConfigurationWindow));
  EXPECT_TRUE(ui::WindowExists(kMonitorWindow));
}

TEST_F(MonitorWindow, EventLoopEndsAfterQuitAndLeavesLaterEvents) {
  ASSERT_TRUE(CreateMonitorWindow());
  hl::PostEvent({kMonitorWindow, EventKind::CloseRequest, 0});
  hl::PostEvent({kMonitorWindow, EventKind::MenuCommand, 2});
  hl::PostEvent({kMonitorWindow, EventKind::MenuCommand, 4});
  RunEventLoop();
  EXPECT_FALSE(Shown());
  EXPECT_EQ(hl::PendingEvents(), 1);
}

TEST_F(MonitorWindow, SignalQuitEndsTheLoopFromAnyWindow) {
  for (int window : {0, 1, 2, 7}) EXPECT_TRUE(HandleEvent({window, EventKind::Quit, 0}));
  // Quit is a kind of its own: other kinds from unknown windows are ignored.
  EXPECT_FALSE(HandleEvent({7, EventKind::MenuCommand, 2}));
}

TEST_F(MonitorWindow, AboutTextBeforeAndAfterIdentification) {
  EXPECT_EQ(AboutText().substr(AboutText().find("\n\nFirmware")),
            "\n\nFirmware: 0\nPartNumber: 0\n\nSensors: 0\n\nMade by the Barovane developers");
  GetStation().Firmware = 12;
  GetStation().PartNumber = -3;
  GetStation().SensorCount = 2;
  std::string text = AboutText();
  std::vector<std::string> lines;
  for (size_t start = 0;;) {
    size_t end = text.find('\n', start);
    lines.push_back(text.substr(start, end - start));
    if (end == std::string::npos) break;
    start = end + 1;
  }
  ASSERT_EQ(lines.size(), 10u);
  EXPECT_EQ(lines[0], "Barovane 1.2");
  EXPECT_FALSE(lines[1].empty());
  EXPECT_FALSE(lines[2].empty());
  EXPECT_EQ(lines[3], "");
  EXPECT_EQ(lines[4], "Firmware: 12");
  EXPECT_EQ(lines[5], "PartNumber: -3");
  EXPECT_EQ(lines[6], "");
  EXPECT_EQ(lines[7], "Sensors: 2");
  EXPECT_EQ(lines[8], "");
  EXPECT_FALSE(lines[9].empty());
  EXPECT_EQ(text.find('\r'), std::string::npos);
}

}  // namespace
