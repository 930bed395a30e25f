// Child controls: labels, edit fields, the drop-down list, buttons and check boxes.
#include <string>

#include "platform/win32/ui_internal.h"

namespace ui::win32 {

HWND ControlHandle(int window, int id) {
  auto it = TheState().Windows.find(window);
  if (it == TheState().Windows.end()) return nullptr;
  for (const ControlEntry& control : it->second.Controls)
    if (control.Id == id) return control.Handle;
  return nullptr;
}

namespace {

struct ControlClass {
  const char* ClassName;
  DWORD Style;
  DWORD ExStyle;
};

ControlClass ClassFor(ControlKind kind) {
  constexpr DWORD kField = WS_TABSTOP | ES_AUTOHSCROLL;
  switch (kind) {
    case ControlKind::Label:
      return {"STATIC", 0, 0};
    case ControlKind::TextField:
      return {"EDIT", kField, WS_EX_CLIENTEDGE};
    case ControlKind::PasswordField:
      return {"EDIT", kField | ES_PASSWORD, WS_EX_CLIENTEDGE};
    case ControlKind::DropDownList:  // its height includes the opened list
      return {"COMBOBOX", WS_TABSTOP | CBS_DROPDOWNLIST | WS_VSCROLL, 0};
    case ControlKind::PushButton:
      return {"BUTTON", WS_TABSTOP | BS_PUSHBUTTON, 0};
    case ControlKind::CheckBox:
      return {"BUTTON", WS_TABSTOP | BS_AUTOCHECKBOX, 0};
  }
  return {"STATIC", 0, 0};
}

LRESULT SendTo(int window, int id, UINT message, WPARAM wParam = 0, LPARAM lParam = 0) {
  HWND control = ControlHandle(window, id);
  return control == nullptr ? 0 : SendMessageA(control, message, wParam, lParam);
}

}  // namespace
}  // namespace ui::win32

namespace ui {

using win32::ControlHandle;
using win32::SendTo;

bool AddControl(int window, const ControlLayout& layout) {
  auto it = win32::TheState().Windows.find(window);
  if (it == win32::TheState().Windows.end()) return false;
  win32::ControlClass cls = win32::ClassFor(layout.Kind);
  HWND handle = CreateWindowExA(cls.ExStyle, cls.ClassName, layout.Text.c_str(),
                                WS_CHILD | WS_VISIBLE | cls.Style, layout.X, layout.Y, layout.Width,
                                layout.Height, it->second.Handle,
                                reinterpret_cast<HMENU>(static_cast<INT_PTR>(layout.Id)),
                                win32::TheState().Instance, nullptr);
  if (handle == nullptr) return false;
  SendMessageA(handle, WM_SETFONT, reinterpret_cast<WPARAM>(GetStockObject(ANSI_VAR_FONT)), FALSE);
  it->second.Controls.push_back({layout.Id, layout.Kind, handle});
  return true;
}

std::string ControlText(int window, int id) {
  HWND control = ControlHandle(window, id);
  if (control == nullptr) return {};
  std::string text(static_cast<size_t>(GetWindowTextLengthA(control)) + 1, '\0');
  text.resize(
      static_cast<size_t>(GetWindowTextA(control, text.data(), static_cast<int>(text.size()))));
  return text;
}

void SetControlText(int window, int id, const std::string& text) {
  if (HWND control = ControlHandle(window, id)) SetWindowTextA(control, text.c_str());
}

bool IsChecked(int window, int id) {
  return SendTo(window, id, BM_GETCHECK) == BST_CHECKED;
}

void SetChecked(int window, int id, bool checked) {
  SendTo(window, id, BM_SETCHECK, checked ? BST_CHECKED : BST_UNCHECKED);
}

void EnableControl(int window, int id, bool enabled) {
  if (HWND control = ControlHandle(window, id)) EnableWindow(control, enabled ? TRUE : FALSE);
}

bool IsControlEnabled(int window, int id) {
  HWND control = ControlHandle(window, id);
  return control != nullptr && IsWindowEnabled(control);
}

void AddListItem(int window, int id, const std::string& text) {
  SendTo(window, id, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(text.c_str()));
}

void ClearListItems(int window, int id) {
  SendTo(window, id, CB_RESETCONTENT);
}

int ListItemCount(int window, int id) {
  LRESULT count = SendTo(window, id, CB_GETCOUNT);
  return count < 0 ? 0 : static_cast<int>(count);
}

std::string ListItemText(int window, int id, int index) {
  LRESULT length = SendTo(window, id, CB_GETLBTEXTLEN, static_cast<WPARAM>(index));
  if (length <= 0) return {};
  std::string text(static_cast<size_t>(length) + 1, '\0');
  LRESULT got = SendTo(window, id, CB_GETLBTEXT, static_cast<WPARAM>(index),
                       reinterpret_cast<LPARAM>(text.data()));
  text.resize(got < 0 ? 0 : static_cast<size_t>(got));
  return text;
}

void SelectListItem(int window, int id, int index) {
  SendTo(window, id, CB_SETCURSEL, static_cast<WPARAM>(index));
}

int SelectedListItem(int window, int id) {
  if (ControlHandle(window, id) == nullptr) return -1;
  LRESULT selected = SendTo(window, id, CB_GETCURSEL);
  return selected < 0 ? -1 : static_cast<int>(selected);
}

}  // namespace ui
