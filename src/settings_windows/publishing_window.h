#pragma once
// The publishing window (number 3): the MQTT broker that Home Assistant listens to. "Ok" checks
// the fields, saves Barovane.toml and restarts publishing with them; "Cancel" leaves the file as
// it was.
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

// Builds and shows the window filled from Barovane.toml's settings; an open one is replaced.
void OpenPublishingWindow();
// Takes the controls into the settings when they pass the checks and saves the file; otherwise
// the reason (the settings and the file are then unchanged).
std::optional<std::string> SavePublishing();
// Acts on one event of window 3.
void HandlePublishingEvent(const ui::Event& event);
