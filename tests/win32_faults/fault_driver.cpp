// What the fault tests need beside the main test driver: message boxes that stay open are
// counted (not dismissed), Quit is timed from the moment a test gives the word, and the code
// page of the Wine prefix is read. Verbs run in turn; the first failure prints "FAIL: ..." with
// what the driver saw (the windows there, the target's state, the system's reason) and ends with
// exit code 1.
//
//   code-page                        print the ANSI code page ("code page 1252")
//   desktop NAME [MS]                work in the named Wine virtual desktop from here on
//   window TITLE [MS]                wait for a top-level window; its process becomes the target
//   expect-boxes TITLE N [MS]        wait until exactly N message boxes with that title are open
//   dismiss-box TITLE TEXT [MS]      wait for one such box, compare its text, press its OK
//   foreground [MS]                  open a window of this driver, as another program's, and
//                                    wait until it is the foreground window
//   expect-box-owner TITLE [MS]      wait for such a box; it must be owned by a window of the
//                                    target or by none, and the window of "foreground" must
//                                    stay enabled
//   wait-file PATH [MS]              wait until the file exists (the test's go-ahead)
//   quit MENU_ID [MS]                post the menu command to the window, wait for the target to
//                                    end; print its exit code and the time it took
//   terminate                        end the target at once, as a crash would
//   shortcut COMMAND_LINE [MS]       start a program as a Start-menu shortcut does (no console,
//                                    no standard handles), wait for it to end; fail if a window of
//                                    its own (a message box) shows meanwhile; print its exit code
#include <windows.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

#include "../win32_driver/last_error_text.h"

namespace {

constexpr int kDefaultWaitMs = 30000;
constexpr int kPollMs = 20;
constexpr int kMessageBoxTextId = 0xFFFF;
constexpr char kDialogClass[] = "#32770";

struct Failure : std::runtime_error {
  using std::runtime_error::runtime_error;
};

HWND current = nullptr;
HANDLE target = nullptr;
HWND otherProgram = nullptr;  // the window of "foreground"
std::string desktopName;

int WaitMs(const std::vector<std::string>& args, size_t index) {
  return index < args.size() ? std::atoi(args[index].c_str()) : kDefaultWaitMs;
}

// The window of "foreground" needs its messages handled: a box that takes it for its owner
// disables it, which waits for this thread.
void PumpMessages(DWORD ms) {
  MsgWaitForMultipleObjects(0, nullptr, FALSE, ms, QS_ALLINPUT);
  MSG message;
  while (PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE)) DispatchMessageA(&message);
}

void Eventually(int ms, const std::function<bool(std::string&)>& check) {
  std::string detail;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
  for (;;) {
    if (check(detail)) return;
    if (std::chrono::steady_clock::now() >= deadline) throw Failure(detail);
    PumpMessages(kPollMs);
  }
}

std::string WindowText(HWND hwnd) {
  char buffer[1024] = {};
  SendMessageA(hwnd, WM_GETTEXT, sizeof(buffer), reinterpret_cast<LPARAM>(buffer));
  return buffer;
}

// The titled top-level windows of this desktop, for a failure to say what was there instead.
std::string TopWindows() {
  std::string titles;
  EnumWindows(
      [](HWND window, LPARAM param) -> BOOL {
        char title[256] = "";
        if (GetWindowTextA(window, title, sizeof title) > 0) {
          DWORD pid = 0;
          GetWindowThreadProcessId(window, &pid);
          *reinterpret_cast<std::string*>(param) += std::string(" \"") + title + "\" (process " +
                                                    std::to_string(pid) +
                                                    (IsWindowVisible(window) ? ")" : ", hidden)");
        }
        return TRUE;
      },
      reinterpret_cast<LPARAM>(&titles));
  return titles.empty() ? " none" : titles;
}

std::vector<HWND> OpenBoxes(const std::string& title) {
  std::vector<HWND> boxes;
  for (HWND box = FindWindowExA(nullptr, nullptr, kDialogClass, title.c_str()); box != nullptr;
       box = FindWindowExA(nullptr, box, kDialogClass, title.c_str())) {
    if (IsWindowVisible(box)) boxes.push_back(box);
  }
  return boxes;
}

void CodePage(const std::vector<std::string>&) {
  std::printf("code page %u\n", GetACP());
}

// Windows of a virtual desktop are found only from a thread of that desktop.
void UseDesktop(const std::vector<std::string>& a) {
  HDESK desktop = nullptr;
  Eventually(WaitMs(a, 2), [&](std::string& detail) {
    desktop = OpenDesktopA(a[1].c_str(), 0, FALSE, GENERIC_ALL);
    if (desktop == nullptr) detail = "no desktop " + a[1] + ": " + LastErrorText();
    return desktop != nullptr;
  });
  if (!SetThreadDesktop(desktop))
    throw Failure("cannot work in desktop " + a[1] + ": " + LastErrorText());
  desktopName = a[1];
}

void Terminate(const std::vector<std::string>&) {
  if (target == nullptr) throw Failure("no target process (no window verb before)");
  if (!TerminateProcess(target, 1)) throw Failure("cannot end the target: " + LastErrorText());
  WaitForSingleObject(target, INFINITE);
}

void FindTarget(const std::vector<std::string>& a) {
  const int ms = WaitMs(a, 2);
  Eventually(ms, [&](std::string& detail) {
    current = FindWindowA(nullptr, a[1].c_str());
    if (current == nullptr)
      detail = "no window \"" + a[1] + "\" after " + std::to_string(ms) +
               " ms; windows there:" + TopWindows();
    return current != nullptr;
  });
  DWORD pid = 0;
  GetWindowThreadProcessId(current, &pid);
  if (target == nullptr)
    target = OpenProcess(SYNCHRONIZE | PROCESS_QUERY_INFORMATION | PROCESS_TERMINATE, FALSE, pid);
  if (target == nullptr)
    throw Failure("window \"" + a[1] + "\" found, but its process " + std::to_string(pid) +
                  " cannot be opened: " + LastErrorText());
}

void ExpectBoxes(const std::vector<std::string>& a) {
  const size_t wanted = static_cast<size_t>(std::atoi(a[2].c_str()));
  Eventually(WaitMs(a, 3), [&](std::string& detail) {
    const size_t open = OpenBoxes(a[1]).size();
    detail = std::to_string(open) + " boxes \"" + a[1] + "\" open, not " + a[2] +
             "; windows there:" + TopWindows();
    return open == wanted;
  });
}

void DismissBox(const std::vector<std::string>& a) {
  HWND box = nullptr;
  Eventually(WaitMs(a, 3), [&](std::string& detail) {
    detail = "no message box \"" + a[1] + "\"; windows there:" + TopWindows();
    const std::vector<HWND> boxes = OpenBoxes(a[1]);
    box = boxes.empty() ? nullptr : boxes.front();
    return box != nullptr;
  });
  const std::string text = WindowText(GetDlgItem(box, kMessageBoxTextId));
  PostMessageA(box, WM_COMMAND, IDOK, 0);
  if (text != a[2]) throw Failure("box text \"" + text + "\", not \"" + a[2] + "\"");
  Eventually(WaitMs(a, 3), [&](std::string& detail) {
    detail = "message box stays open";
    return !IsWindow(box);
  });
}

void Foreground(const std::vector<std::string>& a) {
  WNDCLASSA windowClass{};
  windowClass.lpfnWndProc = DefWindowProcA;
  windowClass.hInstance = GetModuleHandleA(nullptr);
  windowClass.lpszClassName = "BarovaneTestOtherProgram";
  RegisterClassA(&windowClass);
  otherProgram =
      CreateWindowExA(0, windowClass.lpszClassName, "Another program", WS_OVERLAPPEDWINDOW, 300,
                      300, 300, 200, nullptr, nullptr, windowClass.hInstance, nullptr);
  if (otherProgram == nullptr) throw Failure("cannot open a window");
  ShowWindow(otherProgram, SW_SHOW);
  Eventually(WaitMs(a, 1), [&](std::string& detail) {
    detail = "the window did not become the foreground window";
    SetForegroundWindow(otherProgram);
    return GetForegroundWindow() == otherProgram;
  });
}

// The owner as the failure names it: its title and whose it is.
std::string OwnerText(HWND owner) {
  DWORD pid = 0;
  GetWindowThreadProcessId(owner, &pid);
  std::string text = "\"";
  text += WindowText(owner);
  text += "\" of process ";
  text += std::to_string(pid);
  if (owner == otherProgram) text += " (the other program's window)";
  return text;
}

void ExpectBoxOwner(const std::vector<std::string>& a) {
  if (target == nullptr) throw Failure("no target process");
  HWND box = nullptr;
  Eventually(WaitMs(a, 2), [&](std::string& detail) {
    detail = "no message box \"" + a[1] + "\"";
    const std::vector<HWND> boxes = OpenBoxes(a[1]);
    box = boxes.empty() ? nullptr : boxes.front();
    return box != nullptr;
  });
  HWND owner = GetWindow(box, GW_OWNER);
  DWORD ownerProcess = 0;
  if (owner != nullptr) GetWindowThreadProcessId(owner, &ownerProcess);
  if (owner != nullptr && ownerProcess != GetProcessId(target))
    throw Failure("the box is owned by " + OwnerText(owner));
  if (otherProgram != nullptr && !IsWindowEnabled(otherProgram))
    throw Failure("the box disabled the other program's window");
  std::printf("box owner %s\n", owner == nullptr ? "none" : OwnerText(owner).c_str());
}

void WaitFile(const std::vector<std::string>& a) {
  Eventually(WaitMs(a, 2), [&](std::string& detail) {
    detail = "no file " + a[1];
    return GetFileAttributesA(a[1].c_str()) != INVALID_FILE_ATTRIBUTES;
  });
}

struct WindowOfProcess {
  DWORD Process;
  HWND Found;
};

BOOL CALLBACK FindWindowOfProcess(HWND hwnd, LPARAM data) {
  auto* search = reinterpret_cast<WindowOfProcess*>(data);
  DWORD pid = 0;
  GetWindowThreadProcessId(hwnd, &pid);
  if (pid != search->Process || !IsWindowVisible(hwnd)) return TRUE;
  search->Found = hwnd;
  return FALSE;
}

// A message box names its title in the window text and its message in the static control.
std::string Describe(HWND window) {
  std::string text = "\"";
  text += WindowText(window);
  text += "\": \"";
  text += WindowText(GetDlgItem(window, kMessageBoxTextId));
  text += "\"";
  return text;
}

void Shortcut(const std::vector<std::string>& a) {
  // The shell has no console for the program to borrow.
  FreeConsole();
  STARTUPINFOA startup = {};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.lpDesktop = desktopName.empty() ? nullptr : desktopName.data();
  PROCESS_INFORMATION process = {};
  std::string commandLine = a[1];
  if (!CreateProcessA(nullptr, commandLine.data(), nullptr, nullptr, FALSE, DETACHED_PROCESS,
                      nullptr, nullptr, &startup, &process))
    throw Failure("cannot start " + a[1] + ": " + LastErrorText());
  CloseHandle(process.hThread);
  WindowOfProcess search = {process.dwProcessId, nullptr};
  Eventually(WaitMs(a, 2), [&](std::string& detail) {
    detail = "program still running";
    EnumWindows(FindWindowOfProcess, reinterpret_cast<LPARAM>(&search));
    return search.Found != nullptr || WaitForSingleObject(process.hProcess, 0) == WAIT_OBJECT_0;
  });
  if (search.Found != nullptr) {
    const std::string shown = Describe(search.Found);
    TerminateProcess(process.hProcess, 1);
    CloseHandle(process.hProcess);
    throw Failure("the program showed " + shown);
  }
  DWORD code = 0;
  GetExitCodeProcess(process.hProcess, &code);
  CloseHandle(process.hProcess);
  std::printf("exit code %lu\n", code);
}

// What the target window and process look like now, for a Quit that did not end it.
std::string TargetState() {
  std::string state;
  if (!IsWindow(current)) {
    state = "its window is gone";
  } else {
    state = std::string("its window is there (") + (IsWindowVisible(current) ? "shown" : "hidden") +
            ", " + (GetMenu(current) != nullptr ? "with" : "without") + " a menu bar, " +
            (IsHungAppWindow(current) ? "not answering messages" : "answering messages") + ")";
  }
  DWORD code = 0;
  if (GetExitCodeProcess(target, &code) && code != STILL_ACTIVE)
    state += "; exit code " + std::to_string(code);
  return state + "; windows there:" + TopWindows();
}

void Quit(const std::vector<std::string>& a) {
  if (current == nullptr || target == nullptr) throw Failure("no target (no window verb before)");
  const int ms = WaitMs(a, 2);
  const auto start = std::chrono::steady_clock::now();
  if (!PostMessageA(current, WM_COMMAND, static_cast<WPARAM>(std::atoi(a[1].c_str())), 0))
    throw Failure("cannot post menu command " + a[1] + ": " + LastErrorText() + "; " +
                  TargetState());
  const DWORD waited = WaitForSingleObject(target, static_cast<DWORD>(ms));
  if (waited == WAIT_FAILED)
    throw Failure("cannot wait for the target process: " + LastErrorText());
  if (waited != WAIT_OBJECT_0)
    throw Failure("menu command " + a[1] + " posted, but the process " +
                  std::to_string(GetProcessId(target)) + " still runs after " + std::to_string(ms) +
                  " ms; " + TargetState());
  const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(
                        std::chrono::steady_clock::now() - start)
                        .count();
  DWORD code = 0;
  GetExitCodeProcess(target, &code);
  std::printf("exit code %lu after %lld ms\n", code, static_cast<long long>(took));
}

struct Verb {
  const char* Name;
  size_t Arguments;
  void (*Run)(const std::vector<std::string>&);
};
constexpr Verb kVerbs[] = {
    {"code-page", 0, CodePage},
    {"desktop", 1, UseDesktop},
    {"terminate", 0, Terminate},
    {"window", 1, FindTarget},
    {"expect-boxes", 2, ExpectBoxes},
    {"dismiss-box", 2, DismissBox},
    {"wait-file", 1, WaitFile},
    {"quit", 1, Quit},
    {"shortcut", 1, Shortcut},
    {"foreground", 0, Foreground},
    {"expect-box-owner", 1, ExpectBoxOwner},
};

const Verb* FindVerb(const std::string& word) {
  for (const Verb& verb : kVerbs)
    if (word == verb.Name) return &verb;
  return nullptr;
}

}  // namespace

int main(int argc, char** argv) {
  try {
    // Each verb takes its arguments and, optionally, one wait in milliseconds.
    std::vector<std::vector<std::string>> steps;
    for (int i = 1; i < argc; ++i) {
      const Verb* verb = FindVerb(argv[i]);
      const bool wanted =
          !steps.empty() && steps.back().size() <= FindVerb(steps.back()[0])->Arguments;
      if (verb != nullptr && !wanted)
        steps.push_back({argv[i]});
      else if (!steps.empty())
        steps.back().push_back(argv[i]);
      else
        throw Failure(std::string("unknown verb ") + argv[i]);
    }
    for (const std::vector<std::string>& step : steps) {
      if (step.size() - 1 < FindVerb(step[0])->Arguments) throw Failure("too few arguments");
      std::printf("> %s\n", step[0].c_str());
      std::fflush(stdout);
      FindVerb(step[0])->Run(step);
      std::fflush(stdout);
    }
  } catch (const std::exception& failure) {
    std::printf("FAIL: %s\n", failure.what());
    std::fflush(stdout);
    return 1;
  }
  std::printf("OK\n");
  return 0;
}
