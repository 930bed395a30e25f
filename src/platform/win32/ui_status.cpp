// The status bar of the monitor window. Texts come from the acquisition thread too: they are
// sent, so the caller waits until the main thread has applied them.
#include <windows.h>
// The headers below need the types of <windows.h>.
#include <commctrl.h>

#include "platform/win32/ui_internal.h"

namespace ui {

bool CreateStatusBar(int window, const std::vector<int>& rightEdges) {
  win32::State& s = win32::TheState();
  HWND parent = win32::WindowHandle(window);
  if (parent == nullptr) return false;
  HWND bar = CreateWindowExA(0, STATUSCLASSNAMEA, "", WS_CHILD | WS_VISIBLE, 0, 0, 0, 0, parent,
                             reinterpret_cast<HMENU>(static_cast<INT_PTR>(win32::kStatusBarId)),
                             s.Instance, nullptr);
  if (bar == nullptr) return false;
  std::vector<int> edges = rightEdges;
  SendMessageA(bar, SB_SETPARTS, edges.size(), reinterpret_cast<LPARAM>(edges.data()));
  s.StatusBar = bar;
  return true;
}

void SetStatusText(int field, const std::string& text) {
  HWND bar = win32::TheState().StatusBar;
  if (bar == nullptr) return;
  std::string centred = "\t" + text;  // a leading tab centres the text in its field
  SendMessageA(bar, SB_SETTEXTA, static_cast<WPARAM>(field),
               reinterpret_cast<LPARAM>(centred.c_str()));
}

void DestroyStatusBar() {
  HWND bar = win32::TheState().StatusBar.exchange(nullptr);
  if (bar != nullptr) DestroyWindow(bar);
}

}  // namespace ui
