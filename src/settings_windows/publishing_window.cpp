#include "settings_windows/publishing_window.h"

#include <algorithm>
#include <array>
#include <iterator>
#include <vector>

#include "core/publishing_settings.h"
#include "core/settings.h"
#include "core/window_numbers.h"
#include "publish/destinations.h"
#include "publish/reading_publishers.h"
#include "settings_windows/window_form.h"

namespace {

using ui::ControlKind;

constexpr int kOuterWidth = 560;
constexpr int kOuterHeight = 396;
constexpr int kRight = 280;  // the weather networks' column

// MQTT on the left, the weather networks on the right, the buttons below both.
const std::array<ui::ControlLayout, 35> kControls = {{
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
    {kResendMissedBox, ControlKind::CheckBox, "Resend readings missed during an outage", kRight, 10,
     260, 20},
    {0, ControlKind::Label, "Destination :", kRight, 39, 100, 20},
    {kDestinationList, ControlKind::DropDownList, "", kRight + 100, 36, 160, 120},
    {0, ControlKind::Label, "Name :", kRight, 65, 100, 20},
    {kDestinationNameField, ControlKind::TextField, "", kRight + 100, 62, 160, 20},
    {0, ControlKind::Label, "Preset :", kRight, 91, 100, 20},
    {kDestinationPresetList, ControlKind::DropDownList, "", kRight + 100, 88, 160, 90},
    {0, ControlKind::Label, "Address :", kRight, 117, 100, 20},
    {kDestinationUrlField, ControlKind::TextField, "", kRight + 100, 114, 160, 20},
    {0, ControlKind::Label, "Station ID :", kRight, 143, 100, 20},
    {kDestinationStationField, ControlKind::TextField, "", kRight + 100, 140, 160, 20},
    {0, ControlKind::Label, "Password / key :", kRight, 169, 100, 20},
    {kDestinationPasswordField, ControlKind::PasswordField, "", kRight + 100, 166, 160, 20},
    {0, ControlKind::Label, "Interval (s) :", kRight, 195, 100, 20},
    {kDestinationIntervalField, ControlKind::TextField, "", kRight + 100, 192, 160, 20},
    {0, ControlKind::Label, "Max. age (days) :", kRight, 221, 100, 20},
    {kDestinationMaxAgeField, ControlKind::TextField, "", kRight + 100, 218, 160, 20},
    {kDestinationEnabledBox, ControlKind::CheckBox, "Enabled", kRight, 244, 100, 20},
    {kDestinationAllowHttpBox, ControlKind::CheckBox, "Allow plain HTTP", kRight + 100, 244, 160,
     20},
    {kDestinationStateLabel, ControlKind::Label, "", kRight, 270, 260, 36},
    {kDestinationRemoveButton, ControlKind::PushButton, "Remove", kRight, 310, 125, 26},
    {kDestinationRefreshButton, ControlKind::PushButton, "Refresh state", kRight + 135, 310, 125,
     26},
    {kPublishingOkButton, ControlKind::PushButton, "Ok", 10, 310, 120, 26},
    {kPublishingCancelButton, ControlKind::PushButton, "Cancel", 135, 310, 120, 26},
}};

// A destination as the window holds it: the fields' texts until "Ok" checks them.
struct Draft {
  DestinationSettings Saved;  // as read (its unreadable password kept)
  std::string Name, Preset = kPresetNames[0], Url, StationId, Password,
                    Interval = std::to_string(kDefaultIntervalSeconds),
                    MaxAge = std::to_string(kDefaultMaxAgeDays);
  bool Enabled = true, AllowHttp = false;
};

struct Editing {
  std::vector<Draft> Drafts;
  size_t Shown = 0;  // Drafts.size(): the new one
};

Editing& Edit() {
  static Editing editing;
  return editing;
}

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

Draft DraftOf(const DestinationSettings& d) {
  Draft draft;
  draft.Saved = d;
  draft.Name = d.Name;
  draft.Preset = d.Preset;
  draft.Url = d.Url;
  draft.StationId = d.StationId;
  draft.Password = d.Password;
  draft.Interval = std::to_string(d.IntervalSeconds);
  draft.MaxAge = std::to_string(d.MaxAgeDays);
  draft.Enabled = d.Enabled;
  draft.AllowHttp = d.AllowHttp;
  return draft;
}

std::string DestinationText(int id) {
  return ui::ControlText(kPublishingWindow, id);
}

// What the running program knows of it, else what Ok would do.
std::string StateOf(const Draft& draft) {
  for (const publish::DestinationView& view : publish::Statuses())
    if (view.Name == draft.Name && !draft.Name.empty()) return "State: " + view.StatusText;
  if (!draft.Enabled) return "State: disabled";
  return "State: not sending yet (starts with Ok)";
}

void ShowDraft(size_t index) {
  Editing& e = Edit();
  e.Shown = index;
  const Draft draft = index < e.Drafts.size() ? e.Drafts[index] : Draft{};
  ui::SetControlText(kPublishingWindow, kDestinationNameField, draft.Name);
  int preset = 0;
  for (int i = 0; i < static_cast<int>(std::size(kPresetNames)); ++i)
    if (draft.Preset == kPresetNames[i]) preset = i;
  ui::SelectListItem(kPublishingWindow, kDestinationPresetList, preset);
  ui::SetControlText(kPublishingWindow, kDestinationUrlField, draft.Url);
  ui::SetControlText(kPublishingWindow, kDestinationStationField, draft.StationId);
  ui::SetControlText(kPublishingWindow, kDestinationPasswordField, draft.Password);
  ui::SetControlText(kPublishingWindow, kDestinationIntervalField, draft.Interval);
  ui::SetControlText(kPublishingWindow, kDestinationMaxAgeField, draft.MaxAge);
  ui::SetChecked(kPublishingWindow, kDestinationEnabledBox, draft.Enabled);
  ui::SetChecked(kPublishingWindow, kDestinationAllowHttpBox, draft.AllowHttp);
  ui::EnableControl(kPublishingWindow, kDestinationRemoveButton, index < e.Drafts.size());
  ui::SetControlText(kPublishingWindow, kDestinationStateLabel,
                     index < e.Drafts.size() ? StateOf(draft)
                                             : "A new destination: fill in "
                                               "its name and press Ok.");
}

void FillDestinationList(size_t select) {
  Editing& e = Edit();
  ui::ClearListItems(kPublishingWindow, kDestinationList);
  for (const Draft& draft : e.Drafts)
    ui::AddListItem(kPublishingWindow, kDestinationList, draft.Name);
  ui::AddListItem(kPublishingWindow, kDestinationList, kNewDestinationItem);
  ui::SelectListItem(kPublishingWindow, kDestinationList, static_cast<int>(select));
  ShowDraft(select);
}

// The fields into the destination shown; a new one with a name joins the list (true then).
bool TakeDestinationFields() {
  Editing& e = Edit();
  Draft draft = e.Shown < e.Drafts.size() ? e.Drafts[e.Shown] : Draft{};
  draft.Name = DestinationText(kDestinationNameField);
  const int preset = ui::SelectedListItem(kPublishingWindow, kDestinationPresetList);
  draft.Preset = kPresetNames[preset < 0 ? 0 : preset];
  draft.Url = DestinationText(kDestinationUrlField);
  draft.StationId = DestinationText(kDestinationStationField);
  draft.Password = DestinationText(kDestinationPasswordField);
  draft.Interval = DestinationText(kDestinationIntervalField);
  draft.MaxAge = DestinationText(kDestinationMaxAgeField);
  draft.Enabled = ui::IsChecked(kPublishingWindow, kDestinationEnabledBox);
  draft.AllowHttp = ui::IsChecked(kPublishingWindow, kDestinationAllowHttpBox);
  if (e.Shown < e.Drafts.size()) {
    e.Drafts[e.Shown] = draft;
    return false;
  }
  if (draft.Name.empty()) return false;
  e.Drafts.push_back(draft);
  return true;
}

std::optional<int64_t> NumberOf(const std::string& text) {
  if (text.empty() || text.size() > 9) return std::nullopt;
  for (char c : text)
    if (c < '0' || c > '9') return std::nullopt;
  return std::stoll(text);
}

// Each draft checked into the settings, or the first reason it cannot be saved.
std::optional<std::string> CheckedDestinations(std::vector<DestinationSettings>& out) {
  for (const Draft& draft : Edit().Drafts) {
    const std::string where = "Destination " + draft.Name + ": ";
    DestinationSettings d = draft.Saved;
    if (auto problem = CheckDestinationName(draft.Name)) return "Destination name: " + *problem;
    for (const DestinationSettings& earlier : out)
      if (earlier.Name == draft.Name) return where + "the name is taken twice";
    d.Name = draft.Name;
    d.Preset = draft.Preset;
    if (auto problem = CheckDestinationUrl(draft.Url)) return where + "Address: " + *problem;
    if (draft.Url.empty() && d.Preset == kPresetNames[0])
      return where + "Address: a custom destination needs its address";
    d.Url = draft.Url;
    if (auto problem = CheckOneLine(draft.StationId)) return where + "Station ID: " + *problem;
    d.StationId = draft.StationId;
    if (auto problem = CheckOneLine(draft.Password)) return where + "Password: " + *problem;
    // An unreadable password shows as empty; left empty, it stays as it was.
    if (!draft.Password.empty() || d.UnreadablePassword.empty()) d.Password = draft.Password;
    if (!d.Password.empty()) d.UnreadablePassword.clear();
    const std::optional<int64_t> interval = NumberOf(draft.Interval);
    if (auto problem = CheckIntervalSeconds(interval.value_or(0)))
      return where + "Interval: " + *problem;
    d.IntervalSeconds = static_cast<int32_t>(*interval);
    const std::optional<int64_t> age = NumberOf(draft.MaxAge);
    if (auto problem = CheckMaxAgeDays(age.value_or(-1))) return where + "Max. age: " + *problem;
    d.MaxAgeDays = static_cast<int32_t>(*age);
    d.Enabled = draft.Enabled;
    d.AllowHttp = draft.AllowHttp;
    if (auto problem = CheckDestinationTogether(d)) return where + *problem;
    out.push_back(d);
  }
  return std::nullopt;
}

void OnDestinationChosen() {
  Editing& e = Edit();
  const int chosen = ui::SelectedListItem(kPublishingWindow, kDestinationList);
  if (chosen < 0 || static_cast<size_t>(chosen) == e.Shown) return;
  const bool added = TakeDestinationFields();
  // A new one that joined the list moves "(new destination)" one down.
  const size_t index = added && static_cast<size_t>(chosen) == e.Drafts.size() - 1
                           ? e.Drafts.size()
                           : static_cast<size_t>(chosen);
  if (added) {
    FillDestinationList(index);
  } else {
    ShowDraft(index);
  }
}

void RemoveShownDestination() {
  Editing& e = Edit();
  if (e.Shown >= e.Drafts.size()) return;
  e.Drafts.erase(e.Drafts.begin() + static_cast<ptrdiff_t>(e.Shown));
  FillDestinationList(e.Drafts.empty() ? 0 : std::min(e.Shown, e.Drafts.size() - 1));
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
  const PublishingSettings& settings = GetPublishingSettings();
  ui::SetChecked(kPublishingWindow, kResendMissedBox, settings.ResendMissed);
  for (const char* preset : kPresetNames)
    ui::AddListItem(kPublishingWindow, kDestinationPresetList, preset);
  Edit() = {};
  for (const DestinationSettings& d : settings.Destinations) Edit().Drafts.push_back(DraftOf(d));
  FillDestinationList(0);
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
  if (TakeDestinationFields()) FillDestinationList(Edit().Drafts.size() - 1);
  std::vector<DestinationSettings> destinations;
  if (auto problem = CheckedDestinations(destinations)) return problem;
  const PublishingSettings before = GetPublishingSettings();
  GetPublishingSettings().Mqtt = mqtt;
  GetPublishingSettings().ResendMissed = ui::IsChecked(kPublishingWindow, kResendMissedBox);
  GetPublishingSettings().Destinations = destinations;
  if (auto error = WritePublishingSettings()) {
    GetPublishingSettings() = before;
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
    case kDestinationList:
      OnDestinationChosen();
      break;
    case kDestinationRemoveButton:
      RemoveShownDestination();
      break;
    case kDestinationRefreshButton:
      if (Edit().Shown < Edit().Drafts.size())
        ui::SetControlText(kPublishingWindow, kDestinationStateLabel,
                           StateOf(Edit().Drafts[Edit().Shown]));
      break;
    default:
      break;
  }
}
