#pragma once
// State shared by the win32/ui*.cpp files. Main thread only, except the atomics, which the
// acquisition thread reads for SetStatusText, SetTrayTip, SetTrayWarning and the message boxes.
#include <windows.h>

#include <atomic>
#include <deque>
#include <map>
#include <vector>

#include "platform/ui.h"

namespace ui::win32 {

inline constexpr char kWindowClassName[] = "BarovaneWindow";
// Mouse notifications of the tray icon arrive at the monitor window as this message; the test
// driver posts it too.
inline constexpr UINT kTrayCallbackMessage = WM_APP + 1;
inline constexpr UINT kTrayIconId = 0;
inline constexpr int kStatusBarId = 100;

struct ControlEntry {
  int Id = 0;
  ControlKind Kind = ControlKind::Label;
  HWND Handle = nullptr;
};

struct TopWindow {
  HWND Handle = nullptr;
  std::vector<ControlEntry> Controls;  // in creation order, for Tab
};

struct State {
  HINSTANCE Instance = nullptr;
  std::map<int, TopWindow> Windows;
  std::deque<Event> Events;
  HMENU TrayMenu = nullptr;
  std::atomic<HWND> StatusBar{nullptr};
  std::atomic<HWND> TrayOwner{nullptr};  // set while the icon exists
  std::atomic<HICON> TrayImage{nullptr};
};

State& TheState();
HWND WindowHandle(int window);  // nullptr when there is no such window
HWND ControlHandle(int window, int id);
// The number of one of our top-level windows, or -1.
int WindowNumber(HWND window);
void QueueEvent(const Event& event);
// Tab in one of our windows: moves the focus of the active window; true when taken.
bool HandleTabKey(const MSG& message);

}  // namespace ui::win32
