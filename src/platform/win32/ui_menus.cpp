// The menu bar and the tray's pop-up menu.
#include "platform/win32/ui_internal.h"

namespace ui::win32 {
namespace {

bool AppendItems(HMENU menu, const std::vector<MenuItem>& items) {
  for (const MenuItem& item : items) {
    bool separator = item.Id == 0 && item.Text.empty();
    BOOL added =
        separator ? AppendMenuA(menu, MF_SEPARATOR, 0, nullptr)
                  : AppendMenuA(menu, MF_STRING, static_cast<UINT_PTR>(item.Id), item.Text.c_str());
    if (!added) return false;
  }
  return true;
}

HMENU MakeMenuBar(const std::vector<Menu>& menus) {
  HMENU bar = CreateMenu();
  if (bar == nullptr) return nullptr;
  for (const Menu& menu : menus) {
    HMENU popup = CreatePopupMenu();
    if (popup == nullptr || !AppendItems(popup, menu.Items) ||
        !AppendMenuA(bar, MF_POPUP, reinterpret_cast<UINT_PTR>(popup), menu.Title.c_str())) {
      if (popup != nullptr) DestroyMenu(popup);
      DestroyMenu(bar);  // also destroys the pop-ups already attached
      return nullptr;
    }
  }
  return bar;
}

}  // namespace
}  // namespace ui::win32

namespace ui {

bool SetMenuBar(int window, const std::vector<Menu>& menus) {
  HWND handle = win32::WindowHandle(window);
  if (handle == nullptr) return false;
  HMENU bar = win32::MakeMenuBar(menus);
  if (bar == nullptr) return false;
  if (!SetMenu(handle, bar)) {
    DestroyMenu(bar);
    return false;
  }
  return true;
}

bool CreateTrayMenu(const std::vector<MenuItem>& items) {
  win32::State& s = win32::TheState();
  HMENU menu = CreatePopupMenu();
  if (menu == nullptr) return false;
  if (!win32::AppendItems(menu, items)) {
    DestroyMenu(menu);
    return false;
  }
  if (s.TrayMenu != nullptr) DestroyMenu(s.TrayMenu);
  s.TrayMenu = menu;
  return true;
}

void PopUpTrayMenu(int window) {
  HWND handle = win32::WindowHandle(window);
  HMENU menu = win32::TheState().TrayMenu;
  if (handle == nullptr || menu == nullptr) return;
  POINT pointer{};
  GetCursorPos(&pointer);
  // Without the foreground the menu would not close when the user clicks elsewhere.
  SetForegroundWindow(handle);
  // The chosen entry is posted to the window as WM_COMMAND and comes back as a MenuCommand.
  TrackPopupMenu(menu, TPM_LEFTALIGN | TPM_LEFTBUTTON, pointer.x, pointer.y, 0, handle, nullptr);
  PostMessageA(handle, WM_NULL, 0, 0);  // lets the menu close properly (KB135788)
}

}  // namespace ui
