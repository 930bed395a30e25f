#include "settings_windows/window_form.h"

bool BuildSettingsWindow(const ui::WindowLayout& window,
                         std::span<const ui::ControlLayout> controls) {
  if (ui::WindowExists(window.Number)) ui::DestroyTopWindow(window.Number);
  if (!ui::CreateTopWindow(window)) return false;
  for (const ui::ControlLayout& control : controls) ui::AddControl(window.Number, control);
  return true;
}

void FollowCheckBox(int window, int boxId, std::span<const int> ids) {
  const bool ticked = ui::IsChecked(window, boxId);
  for (int id : ids) ui::EnableControl(window, id, ticked);
}
