#pragma once
// The station-upload GET of the further destinations: the query of the described upload (ID,
// PASSWORD, dateutc, tempf, baromin, humidity) at an address of the user's, or the fields of
// a preset service. The described upload itself is built in upload/ and never changes.
#include <optional>
#include <string>
#include <string_view>

#include "platform/clock.h"

enum class StationPreset { Custom, PwsWeather, Wow };

struct StationDestination {
  StationPreset Preset = StationPreset::Custom;
  // "https://host[:port]/path"; empty takes the preset's own address.
  std::string Url;
  std::string StationId, Password;
  // The user allows the password over plain HTTP for this destination.
  bool AllowHttp = false;
};

struct StationReading {
  platform::DateTime Utc;
  float Temperature = 0, Pressure = 0, Humidity = 0;
};

// "custom", "pwsweather", "wow": the names in the settings and on the command line.
std::string_view PresetName(StationPreset preset);
std::optional<StationPreset> PresetFromName(std::string_view name);
// The service's upload address; empty for custom.
std::string_view PresetUrl(StationPreset preset);

// The address in use: the destination's own, else its preset's.
std::string DestinationUrl(const StationDestination& destination);
// Why the destination cannot send (a text for its status), or empty when it can.
std::string DestinationProblem(const StationDestination& destination);
// The whole address of the GET for one reading; empty when DestinationProblem is not.
std::string StationUploadUrl(const StationDestination& destination, const StationReading& reading);
