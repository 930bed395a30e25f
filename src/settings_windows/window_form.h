#pragma once
// What the two settings windows share: a fresh window built from a table of controls.
#include <span>

#include "platform/ui.h"

// Replaces an open window of the same number (its edits are dropped), then makes the controls
// in table order. False when the window cannot be made.
bool BuildSettingsWindow(const ui::WindowLayout& window,
                         std::span<const ui::ControlLayout> controls);

// Gives every control in ids the enabled state of check box boxId.
void FollowCheckBox(int window, int boxId, std::span<const int> ids);
