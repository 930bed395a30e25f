#pragma once
// The publishing window (number 3): the MQTT broker that Home Assistant listens to, and the
// weather networks: the upload's resend option and the further destinations, chosen one at a
// time in a list (add, edit, remove, enable) with the chosen one's state. "Ok" checks the
// fields, saves Barovane.toml and restarts publishing with them; "Cancel" leaves the file as it
// was.
#include <optional>
#include <string>

#include "platform/ui.h"

inline constexpr char kPublishingTitle[] = "Publishing";

// Control ids the event loop and the tests refer to.
inline constexpr int kMqttEnabledBox = 31;
inline constexpr int kMqttHostField = 32;
inline constexpr int kMqttPortField = 33;
inline constexpr int kMqttUserField = 34;
inline constexpr int kMqttPasswordField = 35;
inline constexpr int kMqttNodeField = 36;
inline constexpr int kPublishingOkButton = 37;
inline constexpr int kPublishingCancelButton = 38;
inline constexpr int kResendMissedBox = 40;
inline constexpr int kDestinationList = 41;  // the destinations, then "(new destination)"
inline constexpr int kDestinationNameField = 42;
inline constexpr int kDestinationPresetList = 43;  // custom, pwsweather, wow
inline constexpr int kDestinationUrlField = 44;
inline constexpr int kDestinationStationField = 45;
inline constexpr int kDestinationPasswordField = 46;
inline constexpr int kDestinationIntervalField = 47;
inline constexpr int kDestinationMaxAgeField = 48;
inline constexpr int kDestinationEnabledBox = 49;
inline constexpr int kDestinationAllowHttpBox = 50;
inline constexpr int kDestinationRemoveButton = 51;
inline constexpr int kDestinationStateLabel = 52;
inline constexpr int kDestinationRefreshButton = 53;
inline constexpr char kNewDestinationItem[] = "(new destination)";

// Builds and shows the window filled from Barovane.toml's settings; an open one is replaced.
void OpenPublishingWindow();
// Takes the controls into the settings when they pass the checks and saves the file; otherwise
// the reason (the settings and the file are then unchanged).
std::optional<std::string> SavePublishing();
// Acts on one event of window 3.
void HandlePublishingEvent(const ui::Event& event);
