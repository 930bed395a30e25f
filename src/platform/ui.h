#pragma once
// The user-interface layer: numbered top-level windows with numbered controls, menus, one
// status bar, one notification-area icon, message boxes, and one stream of events.
//
// Two implementations: win32/ui*.cpp (real windows) and headless/ui.cpp (an in-memory model that
// the Linux program and the tests drive; headless/ui_headless.h adds the test hooks).
// Everything is called on the main thread except SetStatusText, SetTrayTip, ShowMessageBox and
// ShowMessageBoxWithoutWaiting, which any thread may call. SetStatusText returns only once the main
// thread has applied the text.
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace ui {

enum class WindowStyle {
  Monitor,   // caption, system menu and close box; no sizing, no min/max boxes
  Settings,  // caption and close box only
};

struct WindowLayout {
  int Number = 0;
  std::string Title;
  int X = 0, Y = 0, Width = 0, Height = 0;  // outer rectangle, screen coordinates
  WindowStyle Style = WindowStyle::Settings;
};

enum class ControlKind { Label, TextField, PasswordField, DropDownList, PushButton, CheckBox };

struct ControlLayout {
  int Id = 0;  // 0 for labels
  ControlKind Kind = ControlKind::Label;
  std::string Text;
  int X = 0, Y = 0, Width = 0, Height = 0;  // client coordinates
};

struct MenuItem {
  int Id = 0;  // 0 with an empty text: a separator
  std::string Text;
};
struct Menu {
  std::string Title;
  std::vector<MenuItem> Items;
};

enum class EventKind { CloseRequest, MenuCommand, ControlEvent, TrayNotification, Quit, Timer };
enum class TrayCode {
  MouseMove,
  LeftDown,
  LeftUp,
  LeftDoubleClick,
  RightDown,
  RightUp,
  RightDoubleClick,
  MiddleDown,
  MiddleUp,
  MiddleDoubleClick,
};
struct Event {
  int Window = 0;
  EventKind Kind = EventKind::CloseRequest;
  int Id = 0;  // menu command id, control id, timer id, or TrayCode for tray notifications
};

enum class BoxIcon { Error, Information };

// Common controls and the one window class (icon resource 1, arrow cursor, 3D-face background).
bool Initialise();

bool CreateTopWindow(const WindowLayout& layout);  // created hidden; false when it cannot be made
void DestroyTopWindow(int window);
bool WindowExists(int window);
void ShowTopWindow(int window);  // normal show, which activates it
void HideTopWindow(int window);
void BringToTop(int window);  // top of the window order, without moving, resizing or forcing focus
bool IsWindowShown(int window);
bool WindowPosition(int window, int& x, int& y);  // outer top-left corner

bool SetMenuBar(int window, const std::vector<Menu>& menus);
bool CreateTrayMenu(const std::vector<MenuItem>& items);
// Takes the pointer position, makes the window the foreground window and tracks the menu there.
// A chosen entry arrives later as a MenuCommand event of that window.
void PopUpTrayMenu(int window);

bool AddControl(int window, const ControlLayout& layout);  // uses ANSI_VAR_FONT
std::string ControlText(int window, int id);
void SetControlText(int window, int id, const std::string& text);
bool IsChecked(int window, int id);
void SetChecked(int window, int id, bool checked);
void EnableControl(int window, int id, bool enabled);
bool IsControlEnabled(int window, int id);
void AddListItem(int window, int id, const std::string& text);
void ClearListItems(int window, int id);  // no item and no selection left
int ListItemCount(int window, int id);
std::string ListItemText(int window, int id, int index);
void SelectListItem(int window, int id, int index);  // -1: no selection
int SelectedListItem(int window, int id);            // -1: no selection

// Status bar along the bottom of window, fields ending at the given right edges.
bool CreateStatusBar(int window, const std::vector<int>& rightEdges);
void SetStatusText(int field, const std::string& text);  // centred; waits until applied
void DestroyStatusBar();

// Icon id 0, image from the first icon in exePath, notifications to window. False when the file
// yields no icon (nothing is added then).
bool AddTrayIcon(int window, const std::string& exePath, const std::string& tip);
void SetTrayTip(const std::string& tip);  // cut after 63 characters; nothing without an icon
// The system's warning image instead of the program's, or the program's again; nothing without
// an icon.
void SetTrayWarning(bool warning);
void RemoveTrayIcon();

// A Timer event of window with this id every intervalMs, on the main thread, until the window
// goes. At most one of them waits in the queue: a tick that finds one there is dropped.
bool StartTimer(int window, int id, uint32_t intervalMs);

// Owned by the foreground window; blocks the calling thread until dismissed.
void ShowMessageBox(const std::string& title, const std::string& text, BoxIcon icon);
// The same box, but owned by no window, and the caller goes on at once: the box waits on a
// thread of its own, and dismissed runs on that thread once the user has closed it (at once if
// the box could not be shown). The caller decides from dismissed whether another box may open.
// No owner, because a box disables its owner for as long as it is open, and the foreground
// window may by then be another program's.
void ShowMessageBoxWithoutWaiting(const std::string& title, const std::string& text, BoxIcon icon,
                                  std::function<void()> dismissed);

// Waits for the next event of any window. Tab moves focus among the active window's controls.
Event WaitEvent();

}  // namespace ui
