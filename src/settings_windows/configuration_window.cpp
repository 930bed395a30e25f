#include "settings_windows/configuration_window.h"

#include <array>
#include <cctype>
#include <string>
#include <string_view>

#include "core/decimal_text.h"
#include "core/settings.h"
#include "core/window_numbers.h"
#include "settings_windows/upload_options_window.h"
#include "settings_windows/window_form.h"

namespace {

using ui::ControlKind;

constexpr char kTitle[] = "Configuration";
constexpr int kOuterWidth = 274;
constexpr int kOuterHeight = 260;
constexpr int kPortCount = 8;
constexpr char kPortPrefix[] = "COM";

// Rows of 20 pixels, 26 apart (36 after the check box); labels sit 3 pixels lower.
const std::array<ui::ControlLayout, 17> kControls = {{
    {0, ControlKind::Label, "ComPort :", 10, 13, 100, 20},
    {kPortList, ControlKind::DropDownList, "", 70, 10, 100, 400},
    {kAddPortButton, ControlKind::PushButton, "Add Port", 180, 10, 60, 22},
    {0, ControlKind::Label, "Altitude :", 10, 39, 100, 20},
    {kAltitudeField, ControlKind::TextField, "", 70, 36, 100, 20},
    {0, ControlKind::Label, "Offset Pressure :", 10, 65, 100, 20},
    {kPressureOffsetField, ControlKind::TextField, "", 140, 62, 100, 20},
    {0, ControlKind::Label, "Offset Temperature :", 10, 91, 130, 20},
    {kTemperatureOffsetField, ControlKind::TextField, "", 140, 88, 100, 20},
    {0, ControlKind::Label, "Offset Humidity :", 10, 117, 100, 20},
    {kHumidityOffsetField, ControlKind::TextField, "", 140, 114, 100, 20},
    {0, ControlKind::Label, "Delay in Minutes :", 10, 143, 130, 20},
    {kDelayField, ControlKind::TextField, "", 140, 140, 100, 20},
    {kUploadEnabledBox, ControlKind::CheckBox, "Enable Cloudrally", 10, 166, 120, 20},
    {kOptionButton, ControlKind::PushButton, "Option", 140, 166, 100, 22},
    {kSaveButton, ControlKind::PushButton, "Save", 10, 202, 120, 26},
    {kCancelButton, ControlKind::PushButton, "Cancel", 135, 202, 120, 26},
}};

constexpr std::array<int, 1> kUploadControls = {kOptionButton};

bool StartsWithIgnoringCase(std::string_view text, std::string_view prefix) {
  if (prefix.size() > text.size()) return false;
  for (size_t i = 0; i < prefix.size(); ++i) {
    if (std::tolower(static_cast<unsigned char>(text[i])) !=
        std::tolower(static_cast<unsigned char>(prefix[i])))
      return false;
  }
  return true;
}

// The first port whose name begins with portName; an empty name selects nothing.
void FillPortList(const std::string& portName) {
  int selected = -1;
  for (int i = 0; i < kPortCount; ++i) {
    std::string item = kPortPrefix + std::to_string(i + 1);
    ui::AddListItem(kConfigurationWindow, kPortList, item);
    if (selected < 0 && !portName.empty() && StartsWithIgnoringCase(item, portName)) selected = i;
  }
  ui::SelectListItem(kConfigurationWindow, kPortList, selected);
}

void ShowNumber(int id, int32_t value) {
  ui::SetControlText(kConfigurationWindow, id, std::to_string(value));
}

int32_t NumberOf(int id) {
  return ParseInteger(ui::ControlText(kConfigurationWindow, id));
}

// The live outer top-left corner, or the stored one when the window cannot tell.
WindowPoint LivePosition(int window, int32_t storedX, int32_t storedY) {
  int x = storedX, y = storedY;
  if (!ui::WindowPosition(window, x, y)) return {storedX, storedY};
  return {x, y};
}

}  // namespace

void OpenConfigurationWindow() {
  Settings& s = GetSettings();
  const ui::WindowLayout window{kConfigurationWindow,     kTitle,      s.SettingsWindowX,
                                s.SettingsWindowY,        kOuterWidth, kOuterHeight,
                                ui::WindowStyle::Settings};
  if (!BuildSettingsWindow(window, kControls)) return;
  FillPortList(s.PortName);
  ui::EnableControl(kConfigurationWindow, kAddPortButton, false);
  ShowNumber(kAltitudeField, s.Altitude);
  ShowNumber(kPressureOffsetField, s.PressureOffset);
  ShowNumber(kTemperatureOffsetField, s.TemperatureOffset);
  ShowNumber(kHumidityOffsetField, s.HumidityOffset);
  ShowNumber(kDelayField, s.DelayMinutes);
  ui::SetChecked(kConfigurationWindow, kUploadEnabledBox, s.UploadEnabled != 0);
  FollowCheckBox(kConfigurationWindow, kUploadEnabledBox, kUploadControls);
  ui::ShowTopWindow(kConfigurationWindow);
}

void SaveConfiguration() {
  Settings& s = GetSettings();
  const int selected = ui::SelectedListItem(kConfigurationWindow, kPortList);
  s.PortName =
      selected < 0 ? std::string() : ui::ListItemText(kConfigurationWindow, kPortList, selected);
  s.Altitude = NumberOf(kAltitudeField);
  s.PressureOffset = NumberOf(kPressureOffsetField);
  s.TemperatureOffset = NumberOf(kTemperatureOffsetField);
  s.HumidityOffset = NumberOf(kHumidityOffsetField);
  s.DelayMinutes = NumberOf(kDelayField);
  s.UploadEnabled = ui::IsChecked(kConfigurationWindow, kUploadEnabledBox) ? 1 : 0;
  WritePreferences(LivePosition(kMonitorWindow, s.MonitorX, s.MonitorY),
                   LivePosition(kConfigurationWindow, s.SettingsWindowX, s.SettingsWindowY));
}

void HandleConfigurationEvent(const ui::Event& event) {
  // An event queued before the window went (a second click on "Save") must not save the
  // empty controls of a window that no longer exists.
  if (!ui::WindowExists(kConfigurationWindow)) return;
  if (event.Kind == ui::EventKind::CloseRequest) {
    ui::DestroyTopWindow(kConfigurationWindow);
    return;
  }
  if (event.Kind != ui::EventKind::ControlEvent) return;
  switch (event.Id) {
    case kUploadEnabledBox:
      FollowCheckBox(kConfigurationWindow, kUploadEnabledBox, kUploadControls);
      break;
    case kOptionButton:
      OpenUploadOptionsWindow();
      break;
    case kCancelButton:
      ui::DestroyTopWindow(kConfigurationWindow);
      break;
    case kSaveButton:
      SaveConfiguration();
      ui::DestroyTopWindow(kConfigurationWindow);
      break;
    default:
      break;
  }
}
