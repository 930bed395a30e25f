// Top-level windows, the window procedure and the event queue.
#include <windows.h>
// The headers below need the types of <windows.h>.
#include <commctrl.h>

#include <system_error>
#include <thread>
#include <utility>

#include "platform/win32/ui_internal.h"

namespace ui::win32 {

State& TheState() {
  static State state;
  return state;
}

HWND WindowHandle(int window) {
  State& s = TheState();
  auto it = s.Windows.find(window);
  return it == s.Windows.end() ? nullptr : it->second.Handle;
}

int WindowNumber(HWND window) {
  for (const auto& [number, top] : TheState().Windows)
    if (top.Handle == window) return number;
  return -1;
}

void QueueEvent(const Event& event) {
  TheState().Events.push_back(event);
}

namespace {

// The window number travels in the user data, offset by one so that 0 means "none yet".
int NumberOf(HWND hwnd) {
  return static_cast<int>(GetWindowLongPtrA(hwnd, GWLP_USERDATA)) - 1;
}

void OnNcCreate(HWND hwnd, LPARAM lParam) {
  auto* create = reinterpret_cast<CREATESTRUCTA*>(lParam);
  int number = *static_cast<const int*>(create->lpCreateParams);
  SetWindowLongPtrA(hwnd, GWLP_USERDATA, static_cast<LONG_PTR>(number) + 1);
}

void OnCommand(HWND hwnd, WPARAM wParam, LPARAM lParam) {
  int id = LOWORD(wParam);
  // lParam carries the control's handle; menus (HIWORD 0) and accelerators (1) have none.
  if (lParam != 0)
    QueueEvent({NumberOf(hwnd), EventKind::ControlEvent, id});
  else if (HIWORD(wParam) == 0)
    QueueEvent({NumberOf(hwnd), EventKind::MenuCommand, id});
}

bool TrayCodeOf(LPARAM mouseMessage, TrayCode& code) {
  static const std::pair<UINT, TrayCode> kCodes[] = {
      {WM_MOUSEMOVE, TrayCode::MouseMove},
      {WM_LBUTTONDOWN, TrayCode::LeftDown},
      {WM_LBUTTONUP, TrayCode::LeftUp},
      {WM_LBUTTONDBLCLK, TrayCode::LeftDoubleClick},
      {WM_RBUTTONDOWN, TrayCode::RightDown},
      {WM_RBUTTONUP, TrayCode::RightUp},
      {WM_RBUTTONDBLCLK, TrayCode::RightDoubleClick},
      {WM_MBUTTONDOWN, TrayCode::MiddleDown},
      {WM_MBUTTONUP, TrayCode::MiddleUp},
      {WM_MBUTTONDBLCLK, TrayCode::MiddleDoubleClick},
  };
  for (const auto& [message, tray] : kCodes) {
    if (static_cast<UINT>(mouseMessage) == message) {
      code = tray;
      return true;
    }
  }
  return false;
}

// A modal loop (a message box, a pop-up menu) goes on dispatching WM_TIMER while WaitEvent does
// not run; one pending tick is all the program needs to catch up.
void OnTimer(HWND hwnd, WPARAM timerId) {
  const Event tick{NumberOf(hwnd), EventKind::Timer, static_cast<int>(timerId)};
  for (const Event& pending : TheState().Events)
    if (pending.Window == tick.Window && pending.Kind == tick.Kind && pending.Id == tick.Id) return;
  QueueEvent(tick);
}

void OnTray(HWND hwnd, LPARAM lParam) {
  TrayCode code;
  if (TrayCodeOf(lParam, code))
    QueueEvent({NumberOf(hwnd), EventKind::TrayNotification, static_cast<int>(code)});
}

LRESULT Dispatch(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_NCCREATE:
      OnNcCreate(hwnd, lParam);
      break;
    case WM_CLOSE:  // the program decides: hide or destroy
      QueueEvent({NumberOf(hwnd), EventKind::CloseRequest, 0});
      return 0;
    case WM_COMMAND:
      OnCommand(hwnd, wParam, lParam);
      return 0;
    case WM_SIZE:  // keeps the status bar along the bottom edge
      if (HWND bar = GetDlgItem(hwnd, kStatusBarId)) SendMessageA(bar, WM_SIZE, 0, 0);
      break;
    case kTrayCallbackMessage:
      OnTray(hwnd, lParam);
      return 0;
    case WM_TIMER:
      OnTimer(hwnd, wParam);
      return 0;
  }
  return DefWindowProcA(hwnd, message, wParam, lParam);
}

LRESULT CALLBACK WindowProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  try {
    return Dispatch(hwnd, message, wParam, lParam);
  } catch (...) {
    return DefWindowProcA(hwnd, message, wParam, lParam);
  }
}

}  // namespace
}  // namespace ui::win32

namespace ui {

using win32::TheState;
using win32::WindowHandle;

bool Initialise() {
  win32::State& s = TheState();
  s.Instance = GetModuleHandleA(nullptr);
  INITCOMMONCONTROLSEX controls{sizeof(controls), ICC_BAR_CLASSES};
  InitCommonControlsEx(&controls);
  WNDCLASSA windowClass{};
  windowClass.lpfnWndProc = win32::WindowProc;
  windowClass.hInstance = s.Instance;
  windowClass.hIcon = LoadIconA(s.Instance, MAKEINTRESOURCEA(1));
  windowClass.hCursor = LoadCursorA(nullptr, MAKEINTRESOURCEA(32512));  // IDC_ARROW
  windowClass.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_3DFACE + 1);
  windowClass.lpszClassName = win32::kWindowClassName;
  return RegisterClassA(&windowClass) != 0;
}

bool CreateTopWindow(const WindowLayout& layout) {
  if (WindowHandle(layout.Number) != nullptr) DestroyTopWindow(layout.Number);
  // Both styles: caption, system menu and close box; no sizing border, no min/max boxes.
  constexpr DWORD kStyle = WS_OVERLAPPED | WS_CAPTION | WS_SYSMENU;
  int number = layout.Number;
  HWND handle =
      CreateWindowExA(0, win32::kWindowClassName, layout.Title.c_str(), kStyle, layout.X, layout.Y,
                      layout.Width, layout.Height, nullptr, nullptr, TheState().Instance, &number);
  if (handle == nullptr) return false;
  TheState().Windows[layout.Number] = win32::TopWindow{handle, {}};
  return true;
}

void DestroyTopWindow(int window) {
  win32::State& s = TheState();
  auto it = s.Windows.find(window);
  if (it == s.Windows.end()) return;
  HWND handle = it->second.Handle;
  s.Windows.erase(it);
  DestroyWindow(handle);
}

bool WindowExists(int window) {
  HWND handle = WindowHandle(window);
  return handle != nullptr && IsWindow(handle);
}

void ShowTopWindow(int window) {
  if (HWND handle = WindowHandle(window)) ShowWindow(handle, SW_SHOW);
}

void HideTopWindow(int window) {
  if (HWND handle = WindowHandle(window)) ShowWindow(handle, SW_HIDE);
}

void BringToTop(int window) {
  if (HWND handle = WindowHandle(window))
    SetWindowPos(handle, HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
}

bool IsWindowShown(int window) {
  HWND handle = WindowHandle(window);
  return handle != nullptr && IsWindowVisible(handle);
}

bool WindowPosition(int window, int& x, int& y) {
  HWND handle = WindowHandle(window);
  RECT rect;
  if (handle == nullptr || !GetWindowRect(handle, &rect)) return false;
  x = rect.left;
  y = rect.top;
  return true;
}

bool StartTimer(int window, int id, uint32_t intervalMs) {
  HWND handle = WindowHandle(window);
  return handle != nullptr && SetTimer(handle, static_cast<UINT_PTR>(id), intervalMs, nullptr) != 0;
}

namespace {
UINT BoxType(BoxIcon icon) {
  return MB_OK | (icon == BoxIcon::Error ? MB_ICONERROR : MB_ICONINFORMATION);
}
}  // namespace

void ShowMessageBox(const std::string& title, const std::string& text, BoxIcon icon) {
  MessageBoxA(GetForegroundWindow(), text.c_str(), title.c_str(), BoxType(icon));
}

// MessageBox runs its own message loop, so a thread that does nothing else can hold the box
// open; the thread ends with the box. Without an owner the box may open behind the window in
// front; MB_SETFOREGROUND asks for the front, and where the system refuses, the box's own
// taskbar button flashes.
void ShowMessageBoxWithoutWaiting(const std::string& title, const std::string& text, BoxIcon icon,
                                  std::function<void()> dismissed) {
  try {
    std::thread([title, text, icon, dismissed] {
      MessageBoxA(nullptr, text.c_str(), title.c_str(), BoxType(icon) | MB_SETFOREGROUND);
      if (dismissed) dismissed();
    }).detach();
  } catch (const std::system_error&) {
    if (dismissed) dismissed();
  }
}

Event WaitEvent() {
  win32::State& s = TheState();
  while (s.Events.empty()) {
    MSG message;
    BOOL got = GetMessageA(&message, nullptr, 0, 0);
    // WM_QUIT or a broken queue: nothing more will come, so the program ends.
    if (got == 0 || got == -1) return Event{1, EventKind::Quit, 0};
    if (win32::HandleTabKey(message)) continue;
    TranslateMessage(&message);
    DispatchMessageA(&message);
  }
  Event event = s.Events.front();
  s.Events.pop_front();
  return event;
}

}  // namespace ui
