#pragma once
// The in-memory UI model behind platform/ui.h, for the Linux program and the tests: tests post
// events and read back what the program made of its windows.
#include <array>
#include <optional>
#include <string>
#include <vector>

#include "platform/ui.h"

namespace ui::headless {

struct ControlState {
  ControlSpec Spec;
  std::string Text;  // current text (edit fields, labels, buttons)
  bool Enabled = true;
  bool Checked = false;
  std::vector<std::string> Items;  // drop-down list
  int Selected = -1;
};

struct WindowState {
  WindowSpec Spec;  // X, Y follow MoveWindow
  bool Shown = false;
  std::vector<Menu> MenuBar;
  std::vector<ControlState> Controls;  // in creation order
};

struct Box {
  std::string Title, Text;
  BoxIcon Icon = BoxIcon::Error;
};

// Forgets every window, event, box and the tray icon.
void Reset();
// Queues an event for WaitEvent; any thread.
void PostEvent(const Event& event);
// Simulates the user: typing into a field, ticking a box, picking a list item, moving a window.
void TypeText(int window, int id, const std::string& text);
void Click(int window, int id);  // toggles a check box, then posts its ControlEvent
void MoveWindow(int window, int x, int y);

std::optional<WindowState> Window(int number);
std::vector<MenuItem> TrayMenu();
int TrayMenuPopUps();
bool TrayIconPresent();
std::string TrayTip();
std::array<std::string, 3> StatusTexts();
std::vector<Box> Boxes();

// Whether AddTrayIcon finds an image (default true).
void SetTrayImageAvailable(bool available);
// The Linux program prints one line per readout on standard output while the monitor window is
// shown, and message boxes as "title: text" on standard error (default off, for tests).
void SetConsoleEcho(bool on);

}  // namespace ui::headless
