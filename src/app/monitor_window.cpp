#include "app/monitor_window.h"

#include <string>
#include <vector>

#include "acquisition/acquisition.h"
#include "core/program_files.h"
#include "core/settings.h"
#include "measure/reading_age.h"
#include "sensor/station_record.h"
#include "settings_windows/configuration_window.h"
#include "settings_windows/publishing_window.h"
#include "settings_windows/upload_options_window.h"

namespace {

constexpr char kMonitorTitle[] = "Barovane 1.2 - Monitor";
constexpr int kMonitorWidth = 216;
constexpr int kMonitorHeight = 65;
constexpr char kProgramFileName[] = "Barovane.exe";
constexpr char kStartStatusText[] = "...";
constexpr char kStartTrayTip[] = "Temperature: ... (-) Pressure: ... (-) Hygrometry: ...";
const std::vector<int> kStatusFieldEdges = {70, 140, 210};
// How often the age of the last reading is looked at; the shortest overdue age is 15 s.
constexpr int kReadingAgeTimer = 1;
constexpr uint32_t kReadingAgeCheckMs = 1000;

enum MenuCommand {
  kCmdConfiguration = 1,
  kCmdQuit = 2,
  kCmdAbout = 3,
  kCmdShowMonitor = 4,
  kCmdPublishing = 5
};

constexpr char kAboutTitle[] = "Information";
constexpr char kAboutProgram[] = "Barovane 1.2";
constexpr char kAboutCredit1[] = "A weather station monitor";
constexpr char kAboutCredit2[] = "Temperature, pressure and humidity, logged and uploaded";
constexpr char kAboutCredit3[] = "Made by the Barovane developers";

std::vector<ui::Menu> MenuBar() {
  return {
      {"Project",
       {{kCmdConfiguration, "Configuration..."},
        {kCmdPublishing, "Publishing..."},
        {0, ""},
        {kCmdQuit, "Quit"}}},
      {"Help", {{kCmdAbout, "About..."}}},
  };
}

std::vector<ui::MenuItem> TrayMenu() {
  return {{kCmdShowMonitor, "Show Monitor"},
          {kCmdConfiguration, "Configuration"},
          {0, ""},
          {kCmdAbout, "About"},
          {0, ""},
          {kCmdQuit, "Quit"}};
}

void AddStatusBar() {
  if (!ui::CreateStatusBar(kMonitorWindow, kStatusFieldEdges)) return;
  for (int field = 0; field < static_cast<int>(kStatusFieldEdges.size()); ++field)
    ui::SetStatusText(field, kStartStatusText);
}

void HandleTrayNotification(ui::TrayCode code) {
  switch (code) {
    case ui::TrayCode::MouseMove:
      return;
    case ui::TrayCode::LeftUp:
    case ui::TrayCode::LeftDoubleClick:
      ShowMonitorWindow();
      GetSettings().GuiEnabled = 1;
      return;
    default:
      ui::PopUpTrayMenu(kMonitorWindow);
      return;
  }
}

// True when the command asks to quit.
bool HandleMenuCommand(int id) {
  switch (id) {
    case kCmdConfiguration:
      OpenConfigurationWindow();
      return false;
    case kCmdPublishing:
      OpenPublishingWindow();
      return false;
    case kCmdQuit:
      return true;
    case kCmdAbout:
      ShowAboutBox();
      return false;
    case kCmdShowMonitor:
      ShowMonitorWindow();
      return false;
    default:
      return false;
  }
}

bool HandleMonitorEvent(const ui::Event& event) {
  switch (event.Kind) {
    case ui::EventKind::CloseRequest:
      ui::HideTopWindow(kMonitorWindow);
      GetSettings().GuiEnabled = 0;
      return false;
    case ui::EventKind::TrayNotification:
      HandleTrayNotification(static_cast<ui::TrayCode>(event.Id));
      return false;
    case ui::EventKind::MenuCommand:
      return HandleMenuCommand(event.Id);
    case ui::EventKind::Timer:
      if (event.Id == kReadingAgeTimer)
        CheckReadingAge(ExpectedReadingInterval(GetSettings().DelayMinutes));
      return false;
    default:
      return false;
  }
}

}  // namespace

bool CreateMonitorWindow() {
  Settings& settings = GetSettings();
  ui::WindowLayout layout{kMonitorWindow,           kMonitorTitle, settings.MonitorX.load(),
                          settings.MonitorY.load(), kMonitorWidth, kMonitorHeight,
                          ui::WindowStyle::Monitor};
  if (!ui::CreateTopWindow(layout)) return false;
  // Each of these may fail; the window then goes on without it.
  ui::SetMenuBar(kMonitorWindow, MenuBar());
  ui::CreateTrayMenu(TrayMenu());
  AddStatusBar();
  if (settings.TrayEnabled != 0 &&
      ui::AddTrayIcon(kMonitorWindow, ProgramFile(kProgramFileName), kStartTrayTip)) {
    StartReadingAgeWatch(BoardStartMilliseconds());
    ui::StartTimer(kMonitorWindow, kReadingAgeTimer, kReadingAgeCheckMs);
  }
  if (settings.GuiEnabled != 0) ui::ShowTopWindow(kMonitorWindow);
  // Set whatever the switch said, so that a program started hidden still reports upload errors.
  settings.GuiEnabled = 1;
  return true;
}

void ShowMonitorWindow() {
  ui::ShowTopWindow(kMonitorWindow);
  ui::BringToTop(kMonitorWindow);
}

std::string AboutText() {
  const StationRecord& station = GetStation();
  return std::string(kAboutProgram) + "\n" + kAboutCredit1 + "\n" + kAboutCredit2 + "\n\n" +
         "Firmware: " + std::to_string(station.Firmware.load()) + "\n" +
         "PartNumber: " + std::to_string(station.PartNumber.load()) + "\n\n" +
         "Sensors: " + std::to_string(station.SensorCount.load()) + "\n\n" + kAboutCredit3;
}

void ShowAboutBox() {
  ui::ShowMessageBox(kAboutTitle, AboutText(), ui::BoxIcon::Information);
}

bool HandleEvent(const ui::Event& event) {
  if (event.Kind == ui::EventKind::Quit) return true;
  switch (event.Window) {
    case kConfigurationWindow:
      HandleConfigurationEvent(event);
      return false;
    case kMonitorWindow:
      return HandleMonitorEvent(event);
    case kUploadOptionsWindow:
      HandleUploadOptionsEvent(event);
      return false;
    case kPublishingWindow:
      HandlePublishingEvent(event);
      return false;
    default:
      return false;
  }
}

void RunEventLoop() {
  bool quitRequested = false;
  while (!quitRequested) quitRequested = HandleEvent(ui::WaitEvent());
}
