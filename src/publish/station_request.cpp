#include "publish/station_request.h"

#include <cstdint>

#include "upload/upload_request.h"

namespace {

constexpr char kPwsWeatherUrl[] = "https://pwsupdate.pwsweather.com/api/v1/submitwx";
constexpr char kWowUrl[] = "https://wow.metoffice.gov.uk/automaticreading";
// Both services ask the uploading program to name itself.
constexpr char kSoftwareType[] = "Barovane 1.2";

constexpr char kBadAddress[] = "the address is not http(s)://host[:port]/path: ";
constexpr char kNoAddress[] = "no address: a custom destination needs its https:// address";
constexpr char kPlainHttp[] =
    "the password would go unencrypted: use an https:// address, or allow plain HTTP for this "
    "destination";
constexpr char kNoStationId[] = "no station ID";

struct UrlParts {
  bool Secure = false;
  std::string Host;
};

bool IsPathByte(unsigned char c) {
  // RFC 3986 unreserved, sub-delims, ":", "@", "/", "?" and "%" of an escape: nothing that
  // could end the request line or start a fragment.
  static constexpr std::string_view kAllowed = "-._~!$&'()*+,;=:@/?%";
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
         kAllowed.find(static_cast<char>(c)) != std::string_view::npos;
}

std::optional<UrlParts> SplitUrl(std::string_view url) {
  UrlParts parts;
  if (url.rfind("https://", 0) == 0) {
    parts.Secure = true;
    url.remove_prefix(8);
  } else if (url.rfind("http://", 0) == 0) {
    url.remove_prefix(7);
  } else {
    return std::nullopt;
  }
  const size_t pathStart = url.find('/');
  std::string_view authority = url.substr(0, pathStart);
  const std::string_view path =
      pathStart == std::string_view::npos ? std::string_view() : url.substr(pathStart);
  const size_t colon = authority.find(':');
  if (colon != std::string_view::npos) {
    const std::string_view port = authority.substr(colon + 1);
    if (port.empty() || port.size() > 5) return std::nullopt;
    int32_t value = 0;
    for (const char c : port) {
      if (c < '0' || c > '9') return std::nullopt;
      value = value * 10 + (c - '0');
    }
    if (value < 1 || value > 65535) return std::nullopt;
    authority = authority.substr(0, colon);
  }
  if (!IsPlainHost(authority)) return std::nullopt;
  for (const char c : path) {
    if (!IsPathByte(static_cast<unsigned char>(c))) return std::nullopt;
  }
  parts.Host = std::string(authority);
  return parts;
}

// "2002-02-24+14:05:09" as the described upload writes it, or with the colons escaped as the
// services' own pages show it ("2002-02-24+14%3A05%3A09").
std::string DateText(const platform::DateTime& utc, bool escapeColons) {
  const std::string colon = escapeColons ? "%3A" : ":";
  return std::to_string(utc.Year) + "-" + TwoDigits(utc.Month) + "-" + TwoDigits(utc.Day) + "+" +
         TwoDigits(utc.Hour) + colon + TwoDigits(utc.Minute) + colon + TwoDigits(utc.Second);
}

std::string Query(const StationDestination& destination, const StationReading& reading) {
  const UploadFigures figures =
      FiguresForUpload(reading.Temperature, reading.Pressure, reading.Humidity);
  const std::string id = PercentEncode(destination.StationId);
  const std::string password = PercentEncode(destination.Password);
  const std::string weather =
      "&tempf=" + figures.Tempf + "&baromin=" + figures.Baromin + "&humidity=" + figures.Humidity;
  const std::string software = "&softwaretype=" + PercentEncode(kSoftwareType);
  switch (destination.Preset) {
    case StationPreset::PwsWeather:
      return "ID=" + id + "&PASSWORD=" + password + "&dateutc=" + DateText(reading.Utc, true) +
             weather + software + "&action=updateraw";
    case StationPreset::Wow:
      return "siteid=" + id + "&siteAuthenticationKey=" + password +
             "&dateutc=" + DateText(reading.Utc, true) + weather + software;
    case StationPreset::Custom:
      break;
  }
  return "ID=" + id + "&PASSWORD=" + password + "&dateutc=" + DateText(reading.Utc, false) +
         weather;
}

}  // namespace

std::string_view PresetName(StationPreset preset) {
  switch (preset) {
    case StationPreset::PwsWeather:
      return "pwsweather";
    case StationPreset::Wow:
      return "wow";
    case StationPreset::Custom:
      break;
  }
  return "custom";
}

std::optional<StationPreset> PresetFromName(std::string_view name) {
  for (const StationPreset preset :
       {StationPreset::Custom, StationPreset::PwsWeather, StationPreset::Wow}) {
    if (name == PresetName(preset)) return preset;
  }
  return std::nullopt;
}

std::string_view PresetUrl(StationPreset preset) {
  switch (preset) {
    case StationPreset::PwsWeather:
      return kPwsWeatherUrl;
    case StationPreset::Wow:
      return kWowUrl;
    case StationPreset::Custom:
      break;
  }
  return {};
}

std::string DestinationUrl(const StationDestination& destination) {
  return destination.Url.empty() ? std::string(PresetUrl(destination.Preset)) : destination.Url;
}

std::string DestinationProblem(const StationDestination& destination) {
  const std::string url = DestinationUrl(destination);
  if (url.empty()) return kNoAddress;
  const std::optional<UrlParts> parts = SplitUrl(url);
  if (!parts) return kBadAddress + url;
  if (!parts->Secure && !destination.AllowHttp && !destination.Password.empty()) return kPlainHttp;
  if (destination.StationId.empty()) return kNoStationId;
  return {};
}

std::string StationUploadUrl(const StationDestination& destination, const StationReading& reading) {
  if (!DestinationProblem(destination).empty()) return {};
  std::string url = DestinationUrl(destination);
  // An address with a query of its own keeps it; the reading's fields follow.
  const size_t authorityEnd = url.find('/', url.find("//") + 2);
  if (authorityEnd == std::string::npos) url += '/';
  url += url.find('?') == std::string::npos ? '?' : '&';
  return url + Query(destination, reading);
}
