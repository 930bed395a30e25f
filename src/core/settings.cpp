#include "core/settings.h"

#include <array>
#include <string_view>

#include "core/decimal_text.h"
#include "core/program_files.h"
#include "platform/files.h"
#include "platform/protect.h"

namespace {

constexpr size_t kLineCount = 18;
constexpr char kLineEnd[] = "\r\n";
using Lines = std::array<std::string, kLineCount>;

void SetDefaults(Settings& s) {
  s.PortName = "COM1";
  s.Altitude = 0;
  s.PressureOffset = 0;
  s.TemperatureOffset = 0;
  s.HumidityOffset = 0;
  s.DelayMinutes = 10;
  s.ServerPort = 80;
  s.UseProxy = 0;
  std::lock_guard lock(s.TextLock);
  s.ServerHost = kDefaultServerHost;
}

// A line ends at CR LF, at a lone LF or at the end; past the end every line reads as empty.
Lines SplitLines(const std::string& content) {
  Lines lines;
  size_t pos = 0;
  for (std::string& line : lines) {
    if (pos >= content.size()) break;
    size_t lf = content.find('\n', pos);
    size_t end = lf == std::string::npos ? content.size() : lf;
    if (lf != std::string::npos && end > pos && content[end - 1] == '\r') --end;
    line = content.substr(pos, end - pos);
    pos = lf == std::string::npos ? content.size() : lf + 1;
  }
  return lines;
}

// A plain password is taken as it is; a protected one that cannot be unprotected leaves the
// password empty and is kept aside, so it is neither sent nor lost.
std::string ReadPasswordLine(Settings& s, const std::string& line) {
  s.UnreadablePasswordLine.clear();
  std::string_view marker = kProtectedPasswordMarker;
  const bool protectedForm = line.compare(0, marker.size(), marker) == 0;
  s.PlainPasswordLine = !protectedForm && !line.empty();
  if (!protectedForm) return line;
  if (auto plain = platform::UnprotectSecret(std::string_view(line).substr(marker.size())))
    return *plain;
  s.UnreadablePasswordLine = line;
  return {};
}

// The password is never written in the clear: when protection fails the line stays empty.
std::string WritePasswordLine(const Settings& s, const std::string& password) {
  if (password.empty()) return s.UnreadablePasswordLine;
  auto protectedText = platform::ProtectSecret(password);
  if (!protectedText) return {};
  return kProtectedPasswordMarker + *protectedText;
}

}  // namespace

Settings& GetSettings() {
  static Settings settings;
  return settings;
}
// Resets in place: other threads may hold a reference to the one record.
void ResetSettings() {
  Settings& s = GetSettings();
  SetDefaults(s);
  for (Settings::Int* field : {&s.MonitorX, &s.MonitorY, &s.SettingsWindowX, &s.SettingsWindowY,
                               &s.ProxyPort, &s.UploadEnabled}) {
    *field = 0;
  }
  s.LogEnabled = 1;
  s.TrayEnabled = 1;
  s.GuiEnabled = 1;
  std::lock_guard lock(s.TextLock);
  s.StationId.clear();
  s.Password.clear();
  s.ProxyHost.clear();
  s.UnreadablePasswordLine.clear();
  s.PlainPasswordLine = false;
}

void ApplyPreferences(const std::string& content) {
  Settings& s = GetSettings();
  SetDefaults(s);
  Lines lines = SplitLines(content);
  auto number = [&lines](size_t line) { return ParseInteger(lines[line - 1]); };
  s.PortName = lines[0];
  s.Altitude = number(2);
  s.PressureOffset = number(3);
  s.TemperatureOffset = number(4);
  s.HumidityOffset = number(5);
  s.DelayMinutes = number(6);
  s.MonitorX = number(7);
  s.MonitorY = number(8);
  s.SettingsWindowX = number(9);
  s.SettingsWindowY = number(10);
  std::string password = ReadPasswordLine(s, lines[11]);
  {
    std::lock_guard lock(s.TextLock);
    s.StationId = lines[10];
    s.Password = std::move(password);
    s.ServerHost = lines[12];
    s.ProxyHost = lines[14];
  }
  s.ServerPort = number(14);
  s.ProxyPort = number(16);
  s.UseProxy = number(17);
  s.UploadEnabled = number(18);
}

std::string FormatPreferences(WindowPoint monitor, WindowPoint configuration) {
  Settings& s = GetSettings();
  std::string stationId, password, serverHost, proxyHost;
  {
    std::lock_guard lock(s.TextLock);
    stationId = s.StationId;
    password = s.Password;
    serverHost = s.ServerHost;
    proxyHost = s.ProxyHost;
  }
  auto decimal = [](int32_t value) { return std::to_string(value); };
  const Lines lines = {
      s.PortName,
      decimal(s.Altitude),
      decimal(s.PressureOffset),
      decimal(s.TemperatureOffset),
      decimal(s.HumidityOffset),
      decimal(s.DelayMinutes),
      decimal(monitor.X),
      decimal(monitor.Y),
      decimal(configuration.X),
      decimal(configuration.Y),
      stationId,
      WritePasswordLine(s, password),
      serverHost,
      decimal(s.ServerPort),
      proxyHost,
      decimal(s.ProxyPort),
      decimal(s.UseProxy),
      decimal(s.UploadEnabled),
  };
  std::string content;
  for (const std::string& line : lines) content += line + kLineEnd;
  return content;
}

platform::SystemError LoadPreferences() {
  SetDefaults(GetSettings());
  std::string path = ProgramFile(kPreferencesFileName);
  platform::RemoveStaleTemporary(path);
  auto content = platform::ReadProgramFile(path);
  if (content) {
    ApplyPreferences(*content);
    return {};
  }
  return platform::IsNotFound(content.Error()) ? platform::SystemError{} : content.Error();
}

platform::SystemError WritePreferences(WindowPoint monitor, WindowPoint configuration) {
  Settings& s = GetSettings();
  {
    // A password set by the user replaces the unreadable line for good.
    std::lock_guard lock(s.TextLock);
    if (!s.Password.empty()) s.UnreadablePasswordLine.clear();
  }
  // On failure the old file stays whole and the settings keep their values.
  return platform::ReplaceFileSafely(ProgramFile(kPreferencesFileName),
                                     FormatPreferences(monitor, configuration));
}
