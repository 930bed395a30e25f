// The notification-area icon, id 0, with its mouse notifications sent to one of our windows.
#include <windows.h>
// The headers below need the types of <windows.h>.
#include <shellapi.h>

#include <cstring>

#include "platform/win32/ui_internal.h"
#include "platform/win32/wide_text.h"

namespace ui::win32 {
namespace {

NOTIFYICONDATAA IconData(HWND owner, UINT flags) {
  NOTIFYICONDATAA data{};
  data.cbSize = sizeof(data);
  data.hWnd = owner;
  data.uID = kTrayIconId;
  data.uFlags = flags;
  return data;
}

// Tips hold 63 characters and the terminating zero; longer texts are cut.
void CopyTip(NOTIFYICONDATAA& data, const std::string& tip) {
  constexpr size_t kTipLimit = 63;
  size_t length = tip.size() < kTipLimit ? tip.size() : kTipLimit;
  std::memcpy(data.szTip, tip.data(), length);
  data.szTip[length] = '\0';
}

}  // namespace
}  // namespace ui::win32

namespace ui {

bool AddTrayIcon(int window, const std::string& exePath, const std::string& tip) {
  win32::State& s = win32::TheState();
  HWND owner = win32::WindowHandle(window);
  if (owner == nullptr || s.TrayOwner.load() != nullptr) return false;
  HICON image = ExtractIconW(s.Instance, platform::win32::WideFromUtf8(exePath).c_str(), 0);
  // ExtractIcon gives 1 for a file that is no program or icon file, and NULL for one without icons.
  if (reinterpret_cast<UINT_PTR>(image) <= 1) return false;
  NOTIFYICONDATAA data = win32::IconData(owner, NIF_ICON | NIF_MESSAGE | NIF_TIP);
  data.uCallbackMessage = win32::kTrayCallbackMessage;
  data.hIcon = image;
  win32::CopyTip(data, tip);
  if (!Shell_NotifyIconA(NIM_ADD, &data)) {
    DestroyIcon(image);
    return false;
  }
  s.TrayImage = image;
  s.TrayOwner = owner;
  return true;
}

void SetTrayTip(const std::string& tip) {
  HWND owner = win32::TheState().TrayOwner;
  if (owner == nullptr) return;
  NOTIFYICONDATAA data = win32::IconData(owner, NIF_TIP);
  win32::CopyTip(data, tip);
  Shell_NotifyIconA(NIM_MODIFY, &data);
}

void SetTrayWarning(bool warning) {
  win32::State& s = win32::TheState();
  HWND owner = s.TrayOwner;
  if (owner == nullptr) return;
  NOTIFYICONDATAA data = win32::IconData(owner, NIF_ICON);
  // A shared system icon: never destroyed, so the acquisition thread may set it at any time.
  data.hIcon = warning ? LoadIconA(nullptr, MAKEINTRESOURCEA(32515))  // IDI_WARNING
                       : s.TrayImage.load();
  Shell_NotifyIconA(NIM_MODIFY, &data);
}

void RemoveTrayIcon() {
  win32::State& s = win32::TheState();
  HWND owner = s.TrayOwner.exchange(nullptr);
  if (owner == nullptr) return;
  NOTIFYICONDATAA data = win32::IconData(owner, 0);
  Shell_NotifyIconA(NIM_DELETE, &data);
  DestroyIcon(s.TrayImage.exchange(nullptr));
}

}  // namespace ui
