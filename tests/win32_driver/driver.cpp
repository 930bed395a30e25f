// A test driver for the Windows program: finds its windows by title, reads and drives their
// controls by id, and checks what it sees. Each command-line verb runs in turn; the first
// failure prints "FAIL: ..." and ends the driver with exit code 1.
//
// Every verb waits for the state it needs or checks (the window shown, the control there, the
// text as expected), polling up to MS or a generous default: the program under test runs in
// another process and may be slow on a busy machine, so nothing relies on its timing.
//
//   desktop NAME [MS]            work in the named (virtual) desktop from here on
//   window TITLE [MS]            wait for a shown top-level window and make it the current one
//   expect-size W H | expect-pos X Y | expect-shown 0|1
//   expect-menu-bar DUMP         the menu bar, as "Project[Configuration...#1|-|Quit#2]|Help[...]"
//   expect-popup-items DUMP      the items of the open pop-up menu, as "Show Monitor#4|...|-|..."
//   expect-status FIELD TEXT     status-bar field text (the leading tab that centres it included);
//                                $1..$9 in TEXT stand for the groups of the last expect-tray-tip
//   expect-status-edges E1 E2 E3
//   expect-text ID TEXT | expect-enabled ID 0|1 | expect-checked ID 0|1
//   expect-box TITLE TEXT [MS]   wait for a message box, compare its text, press its OK button
//   expect-popup-menu 0|1 [MS]   wait for a pop-up menu to be open (1) or closed (0)
//   expect-focus ID              the control that has the keyboard focus in the program
//   tray CODE                    mouse notification of the tray icon: move, ldown, lup, ldbl,
//                                rdown, rup, rdbl, mdown, mup, mdbl
//   expect-tray-tip REGEX [MS]   the tooltip of the one icon in the notification area matches the
//                                whole of REGEX (ECMAScript, \n for a line break); prints it
//   note-tray-image              remember the icon's image as the notification area shows it
//   expect-tray-image noted|other [MS]   the image shown is the noted one, or another
//   menu ID | close              post a menu command or a close request to the current window
//   click ID                     wait for the button to be shown and enabled, then click it
//   settext ID TEXT | select ID INDEX   wait for the control, set it, and wait until it reads so
//   keys KEY...                  post key presses (escape, return, down, up, tab) to the window
//                                that has the focus; one verb per key whose effect must be
//                                awaited (expect-focus) before the next
//   redraw                       paint the current window and its controls now (for a screenshot)
//   wait-gone TITLE [MS] | expect-exit CODE [MS] | dump
#include <windows.h>
// The headers below need the types of <windows.h>.
#include <commctrl.h>
#include <psapi.h>

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <map>
#include <regex>
#include <stdexcept>
#include <string>
#include <vector>

#include "last_error_text.h"

namespace {

// Must match the tray callback message of the program's window procedure.
constexpr UINT kTrayCallbackMessage = WM_APP + 1;
// Generous: a busy machine can hold up a Wine process for many seconds.
constexpr int kDefaultWaitMs = 30000;
constexpr int kPollMs = 50;
constexpr int kMessageBoxTextId = 0xFFFF;

struct Failure : std::runtime_error {
  using std::runtime_error::runtime_error;
};

struct Driver {
  HWND Current = nullptr;
  HANDLE Process = nullptr;
  std::smatch TipMatch;  // of TipText, for $1..$9
  std::string TipText;
  std::string NotedTrayImage;
};
Driver g;

using Args = std::vector<std::string>;

int Number(const std::string& text) {
  return std::atoi(text.c_str());
}
int WaitArg(const Args& args, size_t index) {
  return index < args.size() ? Number(args[index]) : kDefaultWaitMs;
}

// Polls check until it holds or ms have passed; the last detail goes into the failure. A check
// that fails on the way (no such control yet) counts as not yet.
void Eventually(int ms, const std::function<bool(std::string&)>& check) {
  std::string detail;
  DWORD start = GetTickCount();
  for (;;) {
    try {
      if (check(detail)) return;
    } catch (const Failure& notYet) {
      detail = notYet.what();
    }
    if (GetTickCount() - start >= static_cast<DWORD>(ms)) throw Failure(detail);
    Sleep(kPollMs);
  }
}

HWND Current() {
  if (g.Current == nullptr) throw Failure("no current window (no window verb before)");
  if (!IsWindow(g.Current)) throw Failure("the current window is gone");
  return g.Current;
}

HWND Control(int id) {
  HWND control = GetDlgItem(Current(), id);
  if (control == nullptr) throw Failure("no control " + std::to_string(id));
  return control;
}

std::string WindowText(HWND hwnd) {
  char buffer[1024] = {};
  SendMessageA(hwnd, WM_GETTEXT, sizeof(buffer), reinterpret_cast<LPARAM>(buffer));
  return buffer;
}

void OpenTargetProcess(HWND window) {
  if (g.Process != nullptr) return;
  DWORD pid = 0;
  GetWindowThreadProcessId(window, &pid);
  g.Process = OpenProcess(SYNCHRONIZE | PROCESS_QUERY_INFORMATION | PROCESS_CREATE_THREAD |
                              PROCESS_VM_OPERATION | PROCESS_VM_READ | PROCESS_VM_WRITE,
                          FALSE, pid);
  if (g.Process == nullptr)
    throw Failure("window \"" + WindowText(window) + "\" found, but its process " +
                  std::to_string(pid) + " cannot be opened: " + LastErrorText());
}

// Status-bar messages carry pointers that Windows does not copy between processes: the buffer
// has to live in the program's own memory.
template <typename Fill>
std::string ReadRemote(size_t size, Fill fill) {
  if (g.Process == nullptr) throw Failure("target process not open");
  void* remote = VirtualAllocEx(g.Process, nullptr, size, MEM_COMMIT | MEM_RESERVE, PAGE_READWRITE);
  if (remote == nullptr) throw Failure("VirtualAllocEx failed");
  fill(remote);
  std::string bytes(size, '\0');
  SIZE_T got = 0;
  ReadProcessMemory(g.Process, remote, bytes.data(), size, &got);
  VirtualFreeEx(g.Process, remote, 0, MEM_RELEASE);
  bytes.resize(got);
  return bytes;
}

HWND StatusBar() {
  HWND bar = FindWindowExA(Current(), nullptr, STATUSCLASSNAMEA, nullptr);
  if (bar == nullptr) throw Failure("no status bar");
  return bar;
}

std::string StatusText(int field) {
  HWND bar = StatusBar();
  std::string raw = ReadRemote(1024, [&](void* remote) {
    SendMessageA(bar, SB_GETTEXTA, static_cast<WPARAM>(field), reinterpret_cast<LPARAM>(remote));
  });
  return raw.substr(0, raw.find('\0'));
}

// Runs the exported function of menu_probe.dll (beside this driver) inside the program: it
// writes the dump of one menu into a block of the program's memory.
uintptr_t RemoteDumpFunction() {
  static uintptr_t function = 0;
  if (function != 0) return function;
  char path[MAX_PATH] = {};
  GetModuleFileNameA(nullptr, path, sizeof(path));
  std::string dll = path;
  dll = dll.substr(0, dll.find_last_of("\\/") + 1) + "menu_probe.dll";
  HMODULE local = LoadLibraryA(dll.c_str());
  if (local == nullptr) throw Failure("cannot load " + dll);
  void* remotePath =
      VirtualAllocEx(g.Process, nullptr, dll.size() + 1, MEM_COMMIT | MEM_RESERVE, PAGE_READWRITE);
  WriteProcessMemory(g.Process, remotePath, dll.c_str(), dll.size() + 1, nullptr);
  // kernel32 sits at the same address in every process of the session.
  auto loadLibrary = reinterpret_cast<LPTHREAD_START_ROUTINE>(
      reinterpret_cast<void*>(GetProcAddress(GetModuleHandleA("kernel32.dll"), "LoadLibraryA")));
  HANDLE thread = CreateRemoteThread(g.Process, nullptr, 0, loadLibrary, remotePath, 0, nullptr);
  if (thread == nullptr) throw Failure("CreateRemoteThread failed");
  WaitForSingleObject(thread, INFINITE);
  CloseHandle(thread);
  HMODULE modules[512];
  DWORD needed = 0;
  EnumProcessModules(g.Process, modules, sizeof(modules), &needed);
  for (DWORD i = 0; i < needed / sizeof(HMODULE) && i < 512; ++i) {
    char name[MAX_PATH] = {};
    GetModuleBaseNameA(g.Process, modules[i], name, sizeof(name));
    if (lstrcmpiA(name, "menu_probe.dll") == 0) {
      auto offset =
          reinterpret_cast<uintptr_t>(reinterpret_cast<void*>(GetProcAddress(local, "DumpMenu"))) -
          reinterpret_cast<uintptr_t>(local);
      function = reinterpret_cast<uintptr_t>(modules[i]) + offset;
      return function;
    }
  }
  throw Failure("menu_probe.dll not loaded in the program");
}

std::string MenuDump(HMENU menu) {
  auto function = reinterpret_cast<LPTHREAD_START_ROUTINE>(RemoteDumpFunction());
  std::string block = ReadRemote(8 + 4096, [&](void* remote) {
    uint64_t handle = reinterpret_cast<uintptr_t>(menu);
    WriteProcessMemory(g.Process, remote, &handle, sizeof(handle), nullptr);
    HANDLE thread = CreateRemoteThread(g.Process, nullptr, 0, function, remote, 0, nullptr);
    if (thread == nullptr) throw Failure("CreateRemoteThread failed");
    WaitForSingleObject(thread, INFINITE);
    CloseHandle(thread);
  });
  return block.substr(8, block.find('\0', 8) - 8);
}

void Expect(bool ok, const std::string& what) {
  if (!ok) throw Failure(what);
}

// Windows of a Wine virtual desktop are found only from a thread of that desktop.
void VerbDesktop(const Args& a) {
  HDESK desktop = nullptr;
  Eventually(WaitArg(a, 2), [&](std::string& detail) {
    desktop = OpenDesktopA(a[1].c_str(), 0, FALSE, GENERIC_ALL);
    if (desktop == nullptr) detail = "no desktop " + a[1] + ": " + LastErrorText();
    return desktop != nullptr;
  });
  if (!SetThreadDesktop(desktop))
    throw Failure("cannot work in desktop " + a[1] + ": " + LastErrorText());
}

// The window exists (hidden) before its controls are added; it is shown once they are there.
HWND ShownWindow(const char* className, const std::string& title) {
  HWND window = nullptr;
  while ((window = FindWindowExA(nullptr, window, className, title.c_str())) != nullptr)
    if (IsWindowVisible(window)) return window;
  return nullptr;
}

// The titles of the shown top-level windows, for a failure to say what was there instead.
std::string ShownTitles() {
  std::string titles;
  EnumWindows(
      [](HWND window, LPARAM param) -> BOOL {
        char title[256] = "";
        if (IsWindowVisible(window) && GetWindowTextA(window, title, sizeof title) > 0)
          *reinterpret_cast<std::string*>(param) += std::string(" \"") + title + "\"";
        return TRUE;
      },
      reinterpret_cast<LPARAM>(&titles));
  return titles.empty() ? " none" : titles;
}

void VerbWindow(const Args& a) {
  Eventually(WaitArg(a, 2), [&](std::string& detail) {
    g.Current = ShownWindow(nullptr, a[1]);
    if (g.Current == nullptr) detail = "no shown window \"" + a[1] + "\"; shown:" + ShownTitles();
    return g.Current != nullptr;
  });
  OpenTargetProcess(g.Current);
}

void VerbExpectRect(const Args& a, bool size) {
  Eventually(kDefaultWaitMs, [&](std::string& detail) {
    RECT r{};
    GetWindowRect(Current(), &r);
    int first = size ? r.right - r.left : r.left, second = size ? r.bottom - r.top : r.top;
    detail = a[0] + ": got " + std::to_string(first) + " " + std::to_string(second);
    return first == Number(a[1]) && second == Number(a[2]);
  });
}

void VerbExpectShown(const Args& a) {
  Eventually(kDefaultWaitMs, [&](std::string& detail) {
    detail = "shown is " + std::to_string(IsWindowVisible(Current()) ? 1 : 0);
    return (IsWindowVisible(Current()) ? 1 : 0) == Number(a[1]);
  });
}

void VerbExpectMenuBar(const Args& a) {
  Eventually(kDefaultWaitMs, [&](std::string& detail) {
    HMENU bar = GetMenu(Current());
    Expect(bar != nullptr, "no menu bar");
    std::string dump = MenuDump(bar);
    detail = "menu bar \"" + dump + "\"";
    return dump == a[1];
  });
}

// The items of the pop-up menu that is open now.
void VerbExpectPopUpItems(const Args& a) {
  Eventually(kDefaultWaitMs, [&](std::string& detail) {
    HWND popup = FindWindowA("#32768", nullptr);
    Expect(popup != nullptr && IsWindowVisible(popup), "no pop-up menu");
    auto menu = reinterpret_cast<HMENU>(SendMessageA(popup, MN_GETHMENU, 0, 0));
    Expect(menu != nullptr, "pop-up menu without a menu");
    std::string dump = MenuDump(menu);
    detail = "pop-up menu \"" + dump + "\"";
    return dump == a[1];
  });
}

// $1..$9 replaced by the groups of the last tooltip matched.
std::string WithTipGroups(const std::string& text) {
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '$' && i + 1 < text.size() && text[i + 1] >= '1' && text[i + 1] <= '9') {
      size_t group = static_cast<size_t>(text[++i] - '0');
      Expect(group < g.TipMatch.size(), "no group $" + std::to_string(group));
      out += g.TipMatch[group].str();
    } else {
      out += text[i];
    }
  }
  return out;
}

void VerbExpectStatus(const Args& a) {
  const std::string want = WithTipGroups(a[2]);
  Eventually(kDefaultWaitMs, [&](std::string& detail) {
    std::string text = StatusText(Number(a[1]));
    detail = "status field " + a[1] + " is \"" + text + "\", not \"" + want + "\"";
    return text == want;
  });
}

void VerbExpectStatusEdges(const Args& a) {
  std::string want;
  for (size_t i = 1; i < a.size(); ++i) want += a[i] + " ";
  Eventually(kDefaultWaitMs, [&](std::string& detail) {
    HWND bar = StatusBar();
    std::string raw = ReadRemote(16 * sizeof(int), [&](void* remote) {
      SendMessageA(bar, SB_GETPARTS, 16, reinterpret_cast<LPARAM>(remote));
    });
    LRESULT parts = SendMessageA(bar, SB_GETPARTS, 0, 0);
    std::string got;
    for (LRESULT i = 0; i < parts && i < 16; ++i)
      got += std::to_string(reinterpret_cast<const int*>(raw.data())[i]) + " ";
    detail = "status edges \"" + got + "\"";
    return got == want;
  });
}

void VerbExpectControl(const Args& a) {
  Eventually(kDefaultWaitMs, [&](std::string& detail) {
    HWND control = Control(Number(a[1]));
    std::string got;
    if (a[0] == "expect-text") got = WindowText(control);
    if (a[0] == "expect-enabled") got = IsWindowEnabled(control) ? "1" : "0";
    if (a[0] == "expect-checked")
      got = SendMessageA(control, BM_GETCHECK, 0, 0) == BST_CHECKED ? "1" : "0";
    detail = a[0] + " " + a[1] + ": got \"" + got + "\"";
    return got == a[2];
  });
}

void VerbExpectBox(const Args& a) {
  HWND box = nullptr;
  // The box is found once shown with its text: a dialog exists before its controls do.
  Eventually(WaitArg(a, 3), [&](std::string& detail) {
    box = ShownWindow("#32770", a[1]);
    Expect(box != nullptr, "no message box \"" + a[1] + "\"");
    HWND text = GetDlgItem(box, kMessageBoxTextId);
    Expect(text != nullptr, "message box without its text");
    detail = "box text \"" + WindowText(text) + "\"";
    return WindowText(text) == a[2];
  });
  PostMessageA(box, WM_COMMAND, IDOK, 0);
  Eventually(kDefaultWaitMs, [&](std::string& detail) {
    detail = "message box stays open";
    return !IsWindow(box);
  });
}

void VerbExpectPopUpMenu(const Args& a) {
  Eventually(WaitArg(a, 2), [&](std::string& detail) {
    HWND menu = FindWindowA("#32768", nullptr);
    bool open = menu != nullptr && IsWindowVisible(menu);
    detail = open ? "a pop-up menu is open" : "no pop-up menu";
    return open == (Number(a[1]) != 0);
  });
}

void VerbTray(const Args& a) {
  static const std::map<std::string, UINT> kCodes = {
      {"move", WM_MOUSEMOVE},     {"ldown", WM_LBUTTONDOWN}, {"lup", WM_LBUTTONUP},
      {"ldbl", WM_LBUTTONDBLCLK}, {"rdown", WM_RBUTTONDOWN}, {"rup", WM_RBUTTONUP},
      {"rdbl", WM_RBUTTONDBLCLK}, {"mdown", WM_MBUTTONDOWN}, {"mup", WM_MBUTTONUP},
      {"mdbl", WM_MBUTTONDBLCLK}};
  auto code = kCodes.find(a[1]);
  Expect(code != kCodes.end(), "unknown tray code " + a[1]);
  PostMessageA(Current(), kTrayCallbackMessage, 0, static_cast<LPARAM>(code->second));
}

// Wine's notification area (explorer's Shell_TrayWnd) keeps each icon's tip in a tooltip window
// of its own, owned by the area, with one tool (the area, id 0). Its messages carry pointers, so
// the request lives in explorer's memory.
HWND TrayTooltip() {
  HWND tray = FindWindowA("Shell_TrayWnd", nullptr);
  Expect(tray != nullptr, "no notification area");
  HWND found = nullptr;
  for (HWND tip = nullptr; (tip = FindWindowExA(nullptr, tip, TOOLTIPS_CLASSA, nullptr));) {
    if (GetWindow(tip, GW_OWNER) != tray) continue;
    Expect(found == nullptr, "more than one icon in the notification area");
    found = tip;
  }
  Expect(found != nullptr, "no icon in the notification area");
  return found;
}

std::string TrayTipText() {
  HWND tooltip = TrayTooltip();
  DWORD pid = 0;
  GetWindowThreadProcessId(tooltip, &pid);
  HANDLE explorer =
      OpenProcess(PROCESS_VM_OPERATION | PROCESS_VM_READ | PROCESS_VM_WRITE, FALSE, pid);
  Expect(explorer != nullptr, "cannot open the notification area's process");
  constexpr size_t kTextChars = 1024;  // INFOTIPSIZE: TTM_GETTEXT takes no size
  const size_t size = sizeof(TTTOOLINFOW) + kTextChars * sizeof(WCHAR);
  auto* remote = static_cast<char*>(
      VirtualAllocEx(explorer, nullptr, size, MEM_COMMIT | MEM_RESERVE, PAGE_READWRITE));
  std::wstring text(kTextChars, L'\0');
  if (remote != nullptr) {
    TTTOOLINFOW tool{};
    tool.cbSize = sizeof(tool);
    tool.hwnd = GetWindow(tooltip, GW_OWNER);
    tool.lpszText = reinterpret_cast<LPWSTR>(remote + sizeof(tool));
    WriteProcessMemory(explorer, remote, &tool, sizeof(tool), nullptr);
    SendMessageW(tooltip, TTM_GETTEXTW, kTextChars, reinterpret_cast<LPARAM>(remote));
    ReadProcessMemory(explorer, remote + sizeof(tool), text.data(), kTextChars * sizeof(WCHAR),
                      nullptr);
    VirtualFreeEx(explorer, remote, 0, MEM_RELEASE);
  }
  CloseHandle(explorer);
  Expect(remote != nullptr, "VirtualAllocEx in the notification area's process failed");
  text.resize(text.find(L'\0'));
  std::string ansi(text.size() * 2 + 1, '\0');
  ansi.resize(static_cast<size_t>(WideCharToMultiByte(
      CP_ACP, 0, text.c_str(), -1, ansi.data(), static_cast<int>(ansi.size()), nullptr, nullptr)));
  if (!ansi.empty()) ansi.pop_back();
  return ansi;
}

std::string Escaped(const std::string& text) {
  std::string out;
  for (char c : text) out += c == '\n' ? std::string("\\n") : std::string(1, c);
  return out;
}

void VerbExpectTrayTip(const Args& a) {
  const std::regex pattern(a[1]);
  Eventually(WaitArg(a, 2), [&](std::string& detail) {
    g.TipText = TrayTipText();
    detail = "tray tip \"" + Escaped(g.TipText) + "\"";
    return std::regex_match(g.TipText, g.TipMatch, pattern);
  });
  std::printf("tray tip \"%s\"\n", Escaped(g.TipText).c_str());
}

// The icon's square, as the notification area drew it on the screen: icons are drawn from the
// right-hand end, each in a small-icon square with a border of 2.
std::string TrayImagePixels() {
  HWND tray = FindWindowA("Shell_TrayWnd", nullptr);
  Expect(tray != nullptr && IsWindowVisible(tray), "no notification area shown");
  RECT client{};
  GetClientRect(tray, &client);
  const int cx = GetSystemMetrics(SM_CXSMICON) + 4, cy = GetSystemMetrics(SM_CYSMICON) + 4;
  POINT origin{client.right - cx, 0};
  ClientToScreen(tray, &origin);
  HDC screen = GetDC(nullptr);
  HDC memory = CreateCompatibleDC(screen);
  HBITMAP bitmap = CreateCompatibleBitmap(screen, cx, cy);
  HGDIOBJ old = SelectObject(memory, bitmap);
  BitBlt(memory, 0, 0, cx, cy, screen, origin.x, origin.y, SRCCOPY);
  SelectObject(memory, old);
  BITMAPINFO info{};
  info.bmiHeader.biSize = sizeof(info.bmiHeader);
  info.bmiHeader.biWidth = cx;
  info.bmiHeader.biHeight = -cy;
  info.bmiHeader.biPlanes = 1;
  info.bmiHeader.biBitCount = 32;
  info.bmiHeader.biCompression = BI_RGB;
  std::string pixels(static_cast<size_t>(cx * cy * 4), '\0');
  GetDIBits(memory, bitmap, 0, static_cast<UINT>(cy), pixels.data(), &info, DIB_RGB_COLORS);
  DeleteObject(bitmap);
  DeleteDC(memory);
  ReleaseDC(nullptr, screen);
  return pixels;
}

// An empty square is all one colour; an icon is not.
bool IconDrawn(const std::string& pixels) {
  for (size_t i = 4; i + 4 <= pixels.size(); i += 4)
    if (pixels.compare(i, 4, pixels, 0, 4) != 0) return true;
  return false;
}

void VerbNoteTrayImage(const Args&) {
  Eventually(kDefaultWaitMs, [&](std::string& detail) {
    g.NotedTrayImage = TrayImagePixels();
    detail = "no icon drawn in the notification area";
    return IconDrawn(g.NotedTrayImage);
  });
}

void VerbExpectTrayImage(const Args& a) {
  Expect(!g.NotedTrayImage.empty(), "no tray image noted");
  Expect(a[1] == "noted" || a[1] == "other", "expect-tray-image noted|other");
  const bool noted = a[1] == "noted";
  Eventually(WaitArg(a, 2), [&](std::string& detail) {
    const std::string pixels = TrayImagePixels();
    const bool same = pixels == g.NotedTrayImage;
    detail = same ? "the tray image is the noted one"
                  : (IconDrawn(pixels) ? "the tray image is another" : "no tray image drawn");
    return noted ? same : !same && IconDrawn(pixels);
  });
}

// The window that has the keyboard focus in the program's thread, or nullptr.
HWND TargetFocus() {
  GUITHREADINFO info{};
  info.cbSize = sizeof(info);
  if (!GetGUIThreadInfo(GetWindowThreadProcessId(Current(), nullptr), &info)) return nullptr;
  return info.hwndFocus;
}

void VerbExpectFocus(const Args& a) {
  Eventually(kDefaultWaitMs, [&](std::string& detail) {
    HWND focus = TargetFocus();
    int id = focus ? GetDlgCtrlID(focus) : -1;
    detail = "focus on id " + std::to_string(id);
    return id == Number(a[1]);
  });
}

void VerbKeys(const Args& a) {
  static const std::map<std::string, WPARAM> kKeys = {{"escape", VK_ESCAPE},
                                                      {"return", VK_RETURN},
                                                      {"down", VK_DOWN},
                                                      {"up", VK_UP},
                                                      {"tab", VK_TAB}};
  // Keys go to an open pop-up menu, or else to the current window once the program has made it
  // the active one (showing a window activates it a moment later).
  Eventually(kDefaultWaitMs, [&](std::string& detail) {
    HWND popup = FindWindowA("#32768", nullptr);
    if (popup != nullptr && IsWindowVisible(popup)) return true;
    GUITHREADINFO info{};
    info.cbSize = sizeof(info);
    GetGUIThreadInfo(GetWindowThreadProcessId(Current(), nullptr), &info);
    detail = "the current window is not the active one";
    return info.hwndActive == Current();
  });
  HWND focus = TargetFocus();
  HWND target = focus ? focus : Current();
  for (size_t i = 1; i < a.size(); ++i) {
    auto key = kKeys.find(a[i]);
    Expect(key != kKeys.end(), "unknown key " + a[i]);
    PostMessageA(target, WM_KEYDOWN, key->second, 1);
    PostMessageA(target, WM_KEYUP, key->second, 1 | (3u << 30));
  }
}

// A control that is there and, for a click, shown and enabled (a click on a disabled button
// would be lost).
HWND ReadyControl(int id, bool forClick) {
  HWND control = nullptr;
  Eventually(kDefaultWaitMs, [&](std::string& detail) {
    control = Control(id);
    detail = "control " + std::to_string(id) + " not shown and enabled";
    return !forClick || (IsWindowVisible(control) && IsWindowEnabled(control));
  });
  return control;
}

void VerbClick(const Args& a) {
  PostMessageA(ReadyControl(Number(a[1]), true), BM_CLICK, 0, 0);
}

void VerbSetText(const Args& a) {
  HWND control = ReadyControl(Number(a[1]), false);
  SendMessageA(control, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(a[2].c_str()));
  Eventually(kDefaultWaitMs, [&](std::string& detail) {
    detail = "control " + a[1] + " reads \"" + WindowText(control) + "\"";
    return WindowText(control) == a[2];
  });
}

void VerbSelect(const Args& a) {
  HWND control = ReadyControl(Number(a[1]), false);
  SendMessageA(control, CB_SETCURSEL, Number(a[2]), 0);
  // As a user's choice: the owner hears of the change.
  SendMessageA(GetParent(control), WM_COMMAND, MAKEWPARAM(Number(a[1]), CBN_SELCHANGE),
               reinterpret_cast<LPARAM>(control));
  Eventually(kDefaultWaitMs, [&](std::string& detail) {
    LRESULT selected = SendMessageA(control, CB_GETCURSEL, 0, 0);
    detail = "control " + a[1] + " has item " + std::to_string(selected) + " selected";
    return selected == Number(a[2]);
  });
}

// Paints the window and its controls before returning: RDW_UPDATENOW sends WM_PAINT, which
// waits for the program's thread to handle it.
void VerbRedraw(const Args&) {
  Expect(RedrawWindow(Current(), nullptr, nullptr,
                      RDW_INVALIDATE | RDW_ERASE | RDW_ALLCHILDREN | RDW_UPDATENOW | RDW_ERASENOW),
         "RedrawWindow failed");
}

void VerbWaitGone(const Args& a) {
  Eventually(WaitArg(a, 2), [&](std::string& detail) {
    detail = "window \"" + a[1] + "\" still there; shown:" + ShownTitles();
    return FindWindowA(nullptr, a[1].c_str()) == nullptr;
  });
}

void VerbExpectExit(const Args& a) {
  Expect(g.Process != nullptr, "no target process (no window verb before)");
  const int ms = WaitArg(a, 2);
  const DWORD waited = WaitForSingleObject(g.Process, static_cast<DWORD>(ms));
  Expect(waited != WAIT_FAILED, "cannot wait for the target process: " + LastErrorText());
  Expect(waited == WAIT_OBJECT_0,
         "the process " + std::to_string(GetProcessId(g.Process)) + " still runs after " +
             std::to_string(ms) + " ms; " +
             (IsWindow(g.Current) ? "its window is there" : "its window is gone") +
             "; shown:" + ShownTitles());
  DWORD code = 0;
  GetExitCodeProcess(g.Process, &code);
  Expect(code == static_cast<DWORD>(Number(a[1])),
         "exit code " + std::to_string(code) + ", not " + a[1]);
}

// A posted message that cannot be queued (the window gone) would be lost without a word.
void Post(UINT message, WPARAM wParam) {
  HWND window = Current();
  if (!PostMessageA(window, message, wParam, 0))
    throw Failure("cannot post to \"" + WindowText(window) + "\": " + LastErrorText());
}

BOOL CALLBACK PrintControl(HWND control, LPARAM) {
  char cls[64] = {};
  GetClassNameA(control, cls, sizeof(cls));
  RECT r{};
  GetWindowRect(control, &r);
  MapWindowPoints(nullptr, GetParent(control), reinterpret_cast<POINT*>(&r), 2);
  std::printf("id=%d class=%s text=\"%s\" rect=%ld,%ld,%ld,%ld enabled=%d visible=%d style=%08lx\n",
              GetDlgCtrlID(control), cls, WindowText(control).c_str(), r.left, r.top,
              r.right - r.left, r.bottom - r.top, IsWindowEnabled(control) ? 1 : 0,
              IsWindowVisible(control) ? 1 : 0, GetWindowLongA(control, GWL_STYLE));
  return TRUE;
}

void VerbDump(const Args&) {
  RECT r{};
  GetWindowRect(Current(), &r);
  std::printf("window \"%s\" rect=%ld,%ld,%ld,%ld\n", WindowText(Current()).c_str(), r.left, r.top,
              r.right - r.left, r.bottom - r.top);
  EnumChildWindows(Current(), PrintControl, 0);
}

struct Verb {
  size_t Arguments;  // at least
  std::function<void(const Args&)> Run;
};

const std::map<std::string, Verb>& Verbs() {
  static const std::map<std::string, Verb> verbs = {
      {"desktop", {1, VerbDesktop}},
      {"window", {1, VerbWindow}},
      {"expect-size", {2, [](const Args& a) { VerbExpectRect(a, true); }}},
      {"expect-pos", {2, [](const Args& a) { VerbExpectRect(a, false); }}},
      {"expect-shown", {1, VerbExpectShown}},
      {"expect-menu-bar", {1, VerbExpectMenuBar}},
      {"expect-popup-items", {1, VerbExpectPopUpItems}},
      {"expect-status", {2, VerbExpectStatus}},
      {"expect-status-edges", {1, VerbExpectStatusEdges}},
      {"expect-text", {2, VerbExpectControl}},
      {"expect-enabled", {2, VerbExpectControl}},
      {"expect-checked", {2, VerbExpectControl}},
      {"expect-box", {2, VerbExpectBox}},
      {"expect-popup-menu", {1, VerbExpectPopUpMenu}},
      {"expect-focus", {1, VerbExpectFocus}},
      {"tray", {1, VerbTray}},
      {"expect-tray-tip", {1, VerbExpectTrayTip}},
      {"note-tray-image", {0, VerbNoteTrayImage}},
      {"expect-tray-image", {1, VerbExpectTrayImage}},
      {"menu", {1, [](const Args& a) { Post(WM_COMMAND, Number(a[1])); }}},
      {"close", {0, [](const Args&) { Post(WM_CLOSE, 0); }}},
      {"click", {1, VerbClick}},
      {"settext", {2, VerbSetText}},
      {"select", {2, VerbSelect}},
      {"redraw", {0, VerbRedraw}},
      {"keys", {1, VerbKeys}},
      {"wait-gone", {1, VerbWaitGone}},
      {"expect-exit", {1, VerbExpectExit}},
      {"dump", {0, VerbDump}},
  };
  return verbs;
}

// Splits the command line into verbs: each verb takes the words up to the next verb name.
std::vector<Args> Split(int argc, char** argv) {
  std::vector<Args> steps;
  for (int i = 1; i < argc; ++i) {
    std::string word = argv[i];
    bool isVerb = Verbs().count(word) != 0;
    bool wanted = !steps.empty() && steps.back().size() <= Verbs().at(steps.back()[0]).Arguments;
    if (isVerb && !wanted)
      steps.push_back({word});
    else if (!steps.empty())
      steps.back().push_back(word);
    else
      throw Failure("unknown verb " + word);
  }
  return steps;
}

}  // namespace

int main(int argc, char** argv) {
  try {
    for (const Args& step : Split(argc, argv)) {
      std::string line;
      for (const std::string& word : step) line += word + " ";
      std::printf("> %s\n", line.c_str());
      std::fflush(stdout);
      if (step.size() - 1 < Verbs().at(step[0]).Arguments) throw Failure("too few arguments");
      Verbs().at(step[0]).Run(step);
    }
  } catch (const std::exception& failure) {
    std::printf("FAIL: %s\n", failure.what());
    std::fflush(stdout);
    return 1;
  }
  std::printf("OK\n");
  return 0;
}
