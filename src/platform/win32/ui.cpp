#include "platform/ui.h"
namespace ui {
bool Initialise() { return true; }
bool CreateTopWindow(const WindowSpec&) { return true; }
void DestroyTopWindow(int) {}
bool WindowExists(int) { return false; }
void ShowTopWindow(int) {}
void HideTopWindow(int) {}
void BringToTop(int) {}
bool IsWindowShown(int) { return false; }
bool WindowPosition(int, int&, int&) { return false; }
bool SetMenuBar(int, const std::vector<Menu>&) { return true; }
bool CreateTrayMenu(const std::vector<MenuItem>&) { return true; }
void PopUpTrayMenu(int) {}
bool AddControl(int, const ControlSpec&) { return true; }
std::string ControlText(int, int) { return {}; }
void SetControlText(int, int, const std::string&) {}
bool IsChecked(int, int) { return false; }
void SetChecked(int, int, bool) {}
void EnableControl(int, int, bool) {}
bool IsControlEnabled(int, int) { return false; }
void AddListItem(int, int, const std::string&) {}
int ListItemCount(int, int) { return 0; }
std::string ListItemText(int, int, int) { return {}; }
void SelectListItem(int, int, int) {}
int SelectedListItem(int, int) { return -1; }
bool CreateStatusBar(int, const std::vector<int>&) { return true; }
void SetStatusText(int, const std::string&) {}
void DestroyStatusBar() {}
bool AddTrayIcon(int, const std::string&, const std::string&) { return false; }
void SetTrayTip(const std::string&) {}
void RemoveTrayIcon() {}
void ShowMessageBox(const std::string&, const std::string&, BoxIcon) {}
Event WaitEvent() { return {0, EventKind::Quit, 0}; }
}  // namespace ui
