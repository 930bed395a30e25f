#pragma once
// The in-memory UI model behind platform/ui.h, for the Linux program and the tests: tests post
// events and read back what the program made of its windows.
//
// The model behaves like the real windows where a test could tell the difference:
// - SetStatusText changes nothing while no status bar exists, SetTrayTip nothing without an
//   icon, and the tip is cut after 63 characters;
// - ControlText of a drop-down list is the selected item's text ("" with no selection);
// - SelectListItem with an index out of range clears the selection;
// - CreateTopWindow with the number of an existing window replaces that window;
// - PopUpTrayMenu only counts (TrayMenuPopUps); nothing is chosen from it;
// - StartTimer only records the timer (TimerInterval): its ticks are the test's to post.
// ShowMessageBox records the box and returns at once. ShowMessageBoxWithoutWaiting records it
// too and counts it as dismissed at once, unless SetHoldBoxesOpen(true): then it stays open
// until DismissOpenBoxes.
#include <array>
#include <optional>
#include <string>
#include <vector>

#include "platform/ui.h"

namespace ui::headless {

struct ControlState {
  ControlLayout Layout;
  std::string Text;  // current text (edit fields, labels, buttons)
  bool Enabled = true;
  bool Checked = false;
  std::vector<std::string> Items;  // drop-down list
  int Selected = -1;
};

struct WindowState {
  WindowLayout Layout;  // X, Y follow MoveWindow
  bool Shown = false;
  std::vector<Menu> MenuBar;
  std::vector<ControlState> Controls;  // in creation order
};

struct Box {
  std::string Title, Text;
  BoxIcon Icon = BoxIcon::Error;
};

// Forgets every window, event, box and the tray icon (boxes held open are dismissed), and puts
// the switches below back to their defaults.
void Reset();
// Queues an event for WaitEvent; any thread.
void PostEvent(const Event& event);
// Simulates the user: typing into a field, ticking a box, picking a list item, moving a window.
// TypeText on a drop-down list selects the first item equal to text (no selection when none is).
// Like a user, TypeText and Click do nothing to a missing or disabled control.
void TypeText(int window, int id, const std::string& text);
void Click(int window, int id);  // toggles a check box, then posts its ControlEvent
void MoveWindow(int window, int x, int y);

std::optional<WindowState> Window(int number);
std::vector<MenuItem> TrayMenu();
int TrayMenuPopUps();
bool TrayIconPresent();
std::string TrayTip();
bool TrayWarningShown();                     // SetTrayWarning's image instead of the program's
uint32_t TimerInterval(int window, int id);  // 0: no such timer
std::string TrayIconSource();                // the exePath the icon's image was taken from
std::array<std::string, 3> StatusTexts();
bool StatusBarPresent();
std::vector<int> StatusBarEdges();
std::vector<Box> Boxes();
int PendingEvents();

// Boxes shown without waiting stay open until DismissOpenBoxes (default false: dismissed at
// once), as if nobody were at the screen.
void SetHoldBoxesOpen(bool hold);
// Closes every box held open, as the user's OK would; returns how many were open.
int DismissOpenBoxes();

// Whether AddTrayIcon finds an image (default true).
void SetTrayImageAvailable(bool available);
// The Linux program prints one line per readout on standard output while the monitor window is
// shown, and message boxes as "title: text" on standard error (default off, for tests).
void SetConsoleEcho(bool on);

}  // namespace ui::headless
