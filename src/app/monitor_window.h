#pragma once
// The monitor window (number 1), its menus, status bar and tray icon, the event loop, About box.
#include <string>

#include "core/window_numbers.h"
#include "platform/ui.h"

bool CreateMonitorWindow();
void RunEventLoop();
void ShowMonitorWindow();
void ShowAboutBox();
// The About box's ten lines, with the live identity of the board.
std::string AboutText();
// Acts on one event as the loop does; true when it asked to quit.
bool HandleEvent(const ui::Event& event);
