#include "app/monitor_window.h"
bool CreateMonitorWindow() { return true; }
void RunEventLoop() {}
void ShowMonitorWindow() {}
void ShowAboutBox() {}
std::string AboutText() { return {}; }
bool HandleEvent(const ui::Event&) { return false; }
