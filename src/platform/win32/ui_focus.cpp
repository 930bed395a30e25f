// Tab moves the focus among a window's controls in creation order, as a dialog box would,
// without making our plain windows dialogs.
#include "platform/win32/ui_internal.h"

namespace ui::win32 {
namespace {

bool TakesFocus(const ControlEntry& control) {
  return control.Kind != ControlKind::Label && IsWindowEnabled(control.Handle) &&
         IsWindowVisible(control.Handle);
}

// Index of the control that holds (or contains) the focus, or -1.
int FocusedIndex(const std::vector<ControlEntry>& controls) {
  HWND focus = GetFocus();
  if (focus == nullptr) return -1;
  for (size_t i = 0; i < controls.size(); ++i)
    if (controls[i].Handle == focus || IsChild(controls[i].Handle, focus))
      return static_cast<int>(i);
  return -1;
}

bool IsOurs(HWND hwnd) {
  HWND top = GetAncestor(hwnd, GA_ROOT);
  return top != nullptr && WindowNumber(top) >= 0;
}

void MoveFocus(const std::vector<ControlEntry>& controls) {
  int count = static_cast<int>(controls.size());
  int current = FocusedIndex(controls);
  // With no focused control the search starts at the first one.
  int first = current < 0 ? 0 : current + 1;
  for (int step = 0; step < count; ++step) {
    const ControlEntry& candidate = controls[(first + step) % count];
    if (TakesFocus(candidate)) {
      SetFocus(candidate.Handle);
      return;
    }
  }
}

}  // namespace

bool HandleTabKey(const MSG& message) {
  if (message.message != WM_KEYDOWN || message.wParam != VK_TAB || !IsOurs(message.hwnd))
    return false;
  int active = WindowNumber(GetActiveWindow());
  if (active >= 0) MoveFocus(TheState().Windows[active].Controls);
  return true;
}

}  // namespace ui::win32
