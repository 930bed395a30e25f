#include "settings_windows/upload_options_window.h"

#include <array>
#include <mutex>
#include <string>

#include "core/decimal_text.h"
#include "core/settings.h"
#include "core/window_numbers.h"
#include "settings_windows/window_form.h"

namespace {

using ui::ControlKind;

constexpr char kTitle[] = "Cloudrally Option";
constexpr int kOuterWidth = 274;
constexpr int kOuterHeight = 310;
const std::string kInfoLabel = std::string("More infos : ") + kServiceInfoAddress;

// Same layout as the configuration window; the address label is cut off by the window's edge.
const std::array<ui::ControlLayout, 16> kControls = {{
    {0, ControlKind::Label, "Station ID :", 10, 13, 100, 20},
    {kStationIdField, ControlKind::TextField, "", 140, 10, 100, 20},
    {0, ControlKind::Label, "Password :", 10, 39, 100, 20},
    {kPasswordField, ControlKind::PasswordField, "", 140, 36, 100, 20},
    {0, ControlKind::Label, "Server :", 10, 65, 130, 20},
    {kServerHostField, ControlKind::TextField, "", 140, 62, 100, 20},
    {0, ControlKind::Label, "Server Port :", 10, 91, 100, 20},
    {kServerPortField, ControlKind::TextField, "", 140, 88, 100, 20},
    {kUseProxyBox, ControlKind::CheckBox, "Use HTTP proxy", 10, 114, 120, 20},
    {0, ControlKind::Label, "Proxy Host :", 10, 143, 130, 20},
    {kProxyHostField, ControlKind::TextField, "", 140, 140, 100, 20},
    {0, ControlKind::Label, "Proxy Port :", 10, 169, 100, 20},
    {kProxyPortField, ControlKind::TextField, "", 140, 166, 100, 20},
    {0, ControlKind::Label, kInfoLabel, 30, 195, 274, 20},
    {kOkButton, ControlKind::PushButton, "Ok", 10, 228, 120, 26},
    {kUploadCancelButton, ControlKind::PushButton, "Cancel", 135, 228, 120, 26},
}};

constexpr std::array<int, 2> kProxyControls = {kProxyHostField, kProxyPortField};

void Show(int id, const std::string& text) {
  ui::SetControlText(kUploadOptionsWindow, id, text);
}
std::string TextOf(int id) {
  return ui::ControlText(kUploadOptionsWindow, id);
}

}  // namespace

void OpenUploadOptionsWindow() {
  Settings& s = GetSettings();
  const ui::WindowLayout window{kUploadOptionsWindow,     kTitle,      s.SettingsWindowX,
                                s.SettingsWindowY,        kOuterWidth, kOuterHeight,
                                ui::WindowStyle::Settings};
  if (!BuildSettingsWindow(window, kControls)) return;
  {
    std::lock_guard lock(s.TextLock);
    Show(kStationIdField, s.StationId);
    Show(kPasswordField, s.Password);
    Show(kServerHostField, s.ServerHost);
    Show(kProxyHostField, s.ProxyHost);
  }
  Show(kServerPortField, std::to_string(s.ServerPort));
  Show(kProxyPortField, std::to_string(s.ProxyPort));
  ui::SetChecked(kUploadOptionsWindow, kUseProxyBox, s.UseProxy != 0);
  FollowCheckBox(kUploadOptionsWindow, kUseProxyBox, kProxyControls);
  ui::ShowTopWindow(kUploadOptionsWindow);
}

void ApplyUploadOptions() {
  Settings& s = GetSettings();
  // Read the controls first: the acquisition thread waits on the lock while an upload starts.
  std::string stationId = TextOf(kStationIdField);
  std::string password = TextOf(kPasswordField);
  std::string serverHost = TextOf(kServerHostField);
  std::string proxyHost = TextOf(kProxyHostField);
  {
    std::lock_guard lock(s.TextLock);
    s.StationId = std::move(stationId);
    s.Password = std::move(password);
    s.ServerHost = std::move(serverHost);
    s.ProxyHost = std::move(proxyHost);
  }
  s.ServerPort = ParseInteger(TextOf(kServerPortField));
  // The proxy fields are taken even while disabled.
  s.ProxyPort = ParseInteger(TextOf(kProxyPortField));
  s.UseProxy = ui::IsChecked(kUploadOptionsWindow, kUseProxyBox) ? 1 : 0;
}

void HandleUploadOptionsEvent(const ui::Event& event) {
  // An event queued before the window went must not apply the controls of a window that is gone.
  if (!ui::WindowExists(kUploadOptionsWindow)) return;
  if (event.Kind == ui::EventKind::CloseRequest) {
    ui::DestroyTopWindow(kUploadOptionsWindow);
    return;
  }
  if (event.Kind != ui::EventKind::ControlEvent) return;
  switch (event.Id) {
    case kUseProxyBox:
      FollowCheckBox(kUploadOptionsWindow, kUseProxyBox, kProxyControls);
      break;
    case kOkButton:
      ApplyUploadOptions();
      ui::DestroyTopWindow(kUploadOptionsWindow);
      break;
    case kUploadCancelButton:
      ui::DestroyTopWindow(kUploadOptionsWindow);
      break;
    default:
      break;
  }
}
