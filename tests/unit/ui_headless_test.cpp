// The headless UI model that the Linux program and the other tests stand on.
#include "platform/headless/ui_headless.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>

namespace {

namespace hl = ui::headless;
using ui::ControlKind;

// Each test starts from window 5 with controls 0 to 4 and a list of three items. The model is
// reached through free functions and outlives a test, so it is reset both before and after.
class HeadlessUi : public testing::Test {
 protected:
  void SetUp() override {
    hl::Reset();
    ASSERT_TRUE(ui::CreateTopWindow({5, "Form", 10, 20, 200, 100, ui::WindowStyle::Settings}));
    ui::AddControl(5, {0, ControlKind::Label, "Name :", 10, 13, 100, 20});
    ui::AddControl(5, {1, ControlKind::DropDownList, "", 70, 10, 100, 400});
    ui::AddControl(5, {2, ControlKind::TextField, "start", 70, 36, 100, 20});
    ui::AddControl(5, {3, ControlKind::CheckBox, "Tick", 10, 60, 100, 20});
    ui::AddControl(5, {4, ControlKind::PushButton, "Go", 10, 90, 100, 20});
    for (const char* item : {"COM1", "COM2", "COM3"}) ui::AddListItem(5, 1, item);
  }
  void TearDown() override { hl::Reset(); }
};

TEST_F(HeadlessUi, ClicksToggleBoxesAndPostEvents) {
  hl::Click(5, 3);
  EXPECT_TRUE(ui::IsChecked(5, 3));
  hl::Click(5, 4);
  // Box 3 was ticked by the first click. Were the click on the disabled box taken, it would untick
  // it and post a third event.
  ui::EnableControl(5, 3, false);
  hl::Click(5, 3);  // a disabled control takes no clicks
  EXPECT_TRUE(ui::IsChecked(5, 3));
  hl::Click(5, 42);  // nor does a missing one
  // This has to be an ASSERT: WaitEvent blocks on an empty queue, so with fewer than two events
  // the loop below would hang instead of failing.
  ASSERT_EQ(hl::PendingEvents(), 2);
  for (int id : {3, 4}) {
    ui::Event event = ui::WaitEvent();
    EXPECT_EQ(event.Window, 5);
    EXPECT_EQ(event.Kind, ui::EventKind::ControlEvent);
    EXPECT_EQ(event.Id, id);
  }
}

TEST_F(HeadlessUi, TextsAndListSelection) {
  EXPECT_EQ(ui::ControlText(5, 2), "start");
  hl::TypeText(5, 2, "-25");
  EXPECT_EQ(ui::ControlText(5, 2), "-25");

  // Adding items selects none of them, so the list reads as empty at first.
  EXPECT_EQ(ui::ControlText(5, 1), "");
  // Typing into a list selects the item with that text, here index 1. A text that matches no item,
  // such as COM9, clears the selection to -1.
  hl::TypeText(5, 1, "COM2");
  EXPECT_EQ(ui::SelectedListItem(5, 1), 1);
  EXPECT_EQ(ui::ControlText(5, 1), "COM2");
  hl::TypeText(5, 1, "COM9");
  EXPECT_EQ(ui::SelectedListItem(5, 1), -1);
  ui::SelectListItem(5, 1, 2);
  EXPECT_EQ(ui::ControlText(5, 1), "COM3");
  ui::SelectListItem(5, 1, 3);  // out of range clears, as the real list does
  EXPECT_EQ(ui::SelectedListItem(5, 1), -1);
  EXPECT_EQ(ui::ListItemText(5, 1, 3), "");
}

TEST_F(HeadlessUi, StatusBarAndTipNeedTheirControls) {
  // Window 5 has no status bar and no tray icon yet, so both texts are dropped.
  ui::SetStatusText(0, "lost");
  ui::SetTrayTip("lost");
  EXPECT_EQ(hl::StatusTexts()[0], "");
  EXPECT_EQ(hl::TrayTip(), "");

  // Three edges make fields 0 to 2, which puts field 3 below just past the end.
  ASSERT_TRUE(ui::CreateStatusBar(5, {70, 140, 210}));
  ui::SetStatusText(2, "45.0% HR");
  ui::SetStatusText(3, "out of range");
  EXPECT_EQ(hl::StatusTexts()[2], "45.0% HR");

  std::string seventy(70, 'x');
  // The marker at index 62 pins the tip's limit of 63 characters: one less would lose the L, one
  // more would add an x after it.
  seventy[62] = 'L';
  ASSERT_TRUE(ui::AddTrayIcon(5, "Barovane.exe", seventy));
  EXPECT_EQ(hl::TrayTip(), std::string(62, 'x') + "L");
  ui::SetTrayTip("22.5 C, 1022.8 hPa, 45.0% HR");
  EXPECT_EQ(hl::TrayTip(), "22.5 C, 1022.8 hPa, 45.0% HR");
  ui::RemoveTrayIcon();
  EXPECT_FALSE(hl::TrayIconPresent());

  hl::SetTrayImageAvailable(false);
  EXPECT_FALSE(ui::AddTrayIcon(5, "Barovane.exe", "tip"));
  EXPECT_FALSE(hl::TrayIconPresent());
}

TEST_F(HeadlessUi, EchoPrintsReadoutsWhileMonitorShownAndBoxes) {
  ASSERT_TRUE(ui::CreateTopWindow({1, "Monitor", 0, 0, 216, 65, ui::WindowStyle::Monitor}));
  ASSERT_TRUE(ui::CreateStatusBar(1, {70, 140, 210}));
  hl::SetConsoleEcho(true);
  testing::internal::CaptureStdout();
  testing::internal::CaptureStderr();
  ui::SetStatusText(0, "20 C");
  ui::SetStatusText(1, "1000 hPa");
  ui::SetStatusText(2, "50% HR");  // hidden: no line
  ui::ShowTopWindow(1);
  ui::SetStatusText(0, "21 C");
  ui::SetStatusText(1, "1001 hPa");
  ui::SetStatusText(2, "51% HR");
  ui::ShowMessageBox("Erreur", "SetupComm()", ui::BoxIcon::Error);
  // Both captures end before the checks, since a failure printed during a capture would be
  // swallowed with the program's output.
  std::string out = testing::internal::GetCapturedStdout();
  std::string err = testing::internal::GetCapturedStderr();
  EXPECT_NE(out.find("  21 C  1001 hPa  51% HR\n"), std::string::npos) << out;
  EXPECT_EQ(out.find("50% HR"), std::string::npos) << out;
  // The first newline is also the last character, so exactly one line came out. On empty output
  // both sides would be npos; the first check above rules that out.
  EXPECT_EQ(out.find('\n'), out.size() - 1) << out;
  EXPECT_EQ(err, "Erreur: SetupComm()\n");
  EXPECT_EQ(hl::Boxes().size(), 1u);
}

TEST_F(HeadlessUi, WaitEventBlocksUntilAnotherThreadPosts) {
  // The post may come before or after the wait begins, and the result must be the same.
  std::thread poster([] { hl::PostEvent({2, ui::EventKind::ControlEvent, 23}); });
  ui::Event event = ui::WaitEvent();
  poster.join();
  EXPECT_EQ(event.Window, 2);
  EXPECT_EQ(event.Id, 23);
}

}  // namespace
