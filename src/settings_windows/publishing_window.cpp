#include "settings_windows/publishing_window.h"

#include <array>

#include "core/publishing_settings.h"
#include "core/settings.h"
#include "core/window_numbers.h"
#include "publish/reading_publishers.h"
#include "settings_windows/window_form.h"

namespace {

using ui::ControlKind;

constexpr int kOuterWidth = 274;
constexpr int kOuterHeight = 236;

// The rows of the upload options window.
const std::array<ui::ControlLayout, 13> kControls = {{
    {kMqttEnabledBox, ControlKind::CheckBox, "Enabled", 10, 10, 120, 20},
    {0, ControlKind::Label, "Broker host :", 10, 39, 130, 20},
    {kMqttHostField, ControlKind::TextField, "", 140, 36, 100, 20},
    {0, ControlKind::Label, "Broker port :", 10, 65, 130, 20},
    {kMqttPortField, ControlKind::TextField, "", 140, 62, 100, 20},
    {0, ControlKind::Label, "User :", 10, 91, 130, 20},
    {kMqttUserField, ControlKind::TextField, "", 140, 88, 100, 20},
    {0, ControlKind::Label, "Password :", 10, 117, 130, 20},
    {kMqttPasswordField, ControlKind::PasswordField, "", 140, 114, 100, 20},
    {0, ControlKind::Label, "Node name :", 10, 143, 130, 20},
    {kMqttNodeField, ControlKind::TextField, "", 140, 140, 100, 20},
    {kPublishingOkButton, ControlKind::PushButton, "Ok", 10, 176, 120, 26},
    {kPublishingCancelButton, ControlKind::PushButton, "Cancel", 135, 176, 120, 26},
}};

constexpr std::array<int, 5> kMqttFields = {kMqttHostField, kMqttPortField, kMqttUserField,
                                            kMqttPasswordField, kMqttNodeField};

std::string TextOf(int id) {
  return ui::ControlText(kPublishingWindow, id);
}

std::optional<int32_t> PortOf(const std::string& text) {
  if (text.empty() || text.size() > 5) return std::nullopt;
  for (char c : text)
    if (c < '0' || c > '9') return std::nullopt;
  const int32_t port = std::stoi(text);
  if (CheckMqttPort(port)) return std::nullopt;
  return port;
}

}  // namespace

void OpenPublishingWindow() {
  Settings& s = GetSettings();
  const ui::WindowLayout window{kPublishingWindow,        kPublishingTitle, s.SettingsWindowX,
                                s.SettingsWindowY,        kOuterWidth,      kOuterHeight,
                                ui::WindowStyle::Settings};
  if (!BuildSettingsWindow(window, kControls)) return;
  const MqttSettings& mqtt = GetPublishingSettings().Mqtt;
  ui::SetControlText(kPublishingWindow, kMqttHostField, mqtt.Host);
  ui::SetControlText(kPublishingWindow, kMqttPortField, std::to_string(mqtt.Port));
  ui::SetControlText(kPublishingWindow, kMqttUserField, mqtt.User);
  ui::SetControlText(kPublishingWindow, kMqttPasswordField, mqtt.Password);
  ui::SetControlText(kPublishingWindow, kMqttNodeField, mqtt.Node);
  ui::SetChecked(kPublishingWindow, kMqttEnabledBox, mqtt.Enabled);
  FollowCheckBox(kPublishingWindow, kMqttEnabledBox, kMqttFields);
  ui::ShowTopWindow(kPublishingWindow);
}

std::optional<std::string> SavePublishing() {
  MqttSettings mqtt = GetPublishingSettings().Mqtt;
  mqtt.Enabled = ui::IsChecked(kPublishingWindow, kMqttEnabledBox);
  mqtt.Host = TextOf(kMqttHostField);
  mqtt.User = TextOf(kMqttUserField);
  mqtt.Node = TextOf(kMqttNodeField);
  const std::string password = TextOf(kMqttPasswordField);
  if (auto problem = CheckMqttHost(mqtt.Host)) return "Broker host: " + *problem;
  if (mqtt.Enabled && mqtt.Host.empty()) return "Broker host: a host name is needed";
  auto port = PortOf(TextOf(kMqttPortField));
  if (!port) return "Broker port: a port number from 1 to 65535 is needed";
  mqtt.Port = *port;
  if (auto problem = CheckOneLine(mqtt.User)) return "User: " + *problem;
  if (auto problem = CheckOneLine(password)) return "Password: " + *problem;
  if (auto problem = CheckMqttNode(mqtt.Node)) return "Node name: " + *problem;
  // An unreadable password shows as empty; left empty, it stays as it was.
  if (!password.empty() || mqtt.UnreadablePassword.empty()) mqtt.Password = password;
  if (!mqtt.Password.empty()) mqtt.UnreadablePassword.clear();
  const MqttSettings before = GetPublishingSettings().Mqtt;
  GetPublishingSettings().Mqtt = mqtt;
  if (auto error = WritePublishingSettings()) {
    GetPublishingSettings().Mqtt = before;
    return error;
  }
  publish::RestartPublishers();
  return std::nullopt;
}

void HandlePublishingEvent(const ui::Event& event) {
  if (!ui::WindowExists(kPublishingWindow)) return;
  if (event.Kind == ui::EventKind::CloseRequest) {
    ui::DestroyTopWindow(kPublishingWindow);
    return;
  }
  if (event.Kind != ui::EventKind::ControlEvent) return;
  switch (event.Id) {
    case kMqttEnabledBox:
      FollowCheckBox(kPublishingWindow, kMqttEnabledBox, kMqttFields);
      break;
    case kPublishingOkButton:
      if (auto problem = SavePublishing()) {
        ui::ShowMessageBox(kPublishingTitle, *problem, ui::BoxIcon::Error);
        break;
      }
      ui::DestroyTopWindow(kPublishingWindow);
      break;
    case kPublishingCancelButton:
      ui::DestroyTopWindow(kPublishingWindow);
      break;
    default:
      break;
  }
}
