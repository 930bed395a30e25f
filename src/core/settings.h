#pragma once
// The one record of everything the user can set, plus the three run flags.
#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>

#include "platform/system_error.h"

inline constexpr char kDefaultServerHost[] = "upload.cloudrally.example";
inline constexpr char kPreferencesFileName[] = "Barovane.prefs";
// Starts a protected password line; base64 never contains braces, so the reader tells the
// protected form from a plain password.
inline constexpr char kProtectedPasswordMarker[] = "{BVP1}";

struct Settings {
  // Ints and flags are read by the acquisition thread while the main thread may write them:
  // each is one whole 32-bit value.
  using Int = std::atomic<int32_t>;

  std::string PortName = "COM1";  // read only at start-up
  Int Altitude{0};
  Int PressureOffset{0};
  Int TemperatureOffset{0};
  Int HumidityOffset{0};
  Int DelayMinutes{10};
  Int MonitorX{0}, MonitorY{0};
  Int SettingsWindowX{0}, SettingsWindowY{0};
  // The four texts below are replaced and copied only under TextLock.
  std::string StationId;
  std::string Password;
  std::string ServerHost = kDefaultServerHost;
  Int ServerPort{80};
  std::string ProxyHost;
  Int ProxyPort{0};
  Int UseProxy{0};
  Int UploadEnabled{0};
  Int LogEnabled{1};
  Int TrayEnabled{1};
  Int GuiEnabled{1};
  // A protected password line that could not be unprotected (other user or machine, damage).
  // Password stays empty then; the line is written back unchanged while Password is empty, and
  // dropped once a password is set. Main thread only.
  std::string UnreadablePasswordLine;
  // Line 12 held a plain password (it is protected at the next save). Main thread only.
  bool PlainPasswordLine = false;
  std::mutex TextLock;
};

Settings& GetSettings();
// Back to the state at process start (tests).
void ResetSettings();

struct WindowPoint {
  int32_t X = 0, Y = 0;
};

// Sets the stored fields to their defaults, then replaces them from the preferences file in
// the program folder when it can be read.
// The reason when the file exists but cannot be read (the defaults then stand); a missing file
// is no failure.
platform::SystemError LoadPreferences();
// Writes the 18 lines crash-safely; the positions come from the live windows. The reason when the
// file could not be replaced (the old one is then whole); the settings windows do not report it.
platform::SystemError WritePreferences(WindowPoint monitor, WindowPoint configuration);

// The file's bytes for the current settings (password line already in protected form).
std::string FormatPreferences(WindowPoint monitor, WindowPoint configuration);
// Applies file bytes to the stored fields (defaults first).
void ApplyPreferences(const std::string& content);
