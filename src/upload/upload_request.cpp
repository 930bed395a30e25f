#include "upload/upload_request.h"

#include <atomic>
#include <bit>
#include <mutex>
#include <string_view>

#include "core/decimal_text.h"
#include "core/seams.h"
#include "core/settings.h"
#include "platform/sockets.h"
#include "platform/ui.h"
#include "sensor/station_record.h"

namespace {

constexpr char kErrorTitle[] = "Error";
constexpr char kNetworkFailedText[] = "Network can't be initialized.";
constexpr char kServerNotFoundStart[] = "Server ";
constexpr char kServerNotFoundEnd[] = " not found.";

constexpr char kRequestStart[] = "GET http://";
constexpr char kRequestPath[] = "/WeatherUnderground?ID=";
constexpr char kRequestEnd[] = " HTTP/1.1\r\n";
constexpr char kHostHeader[] = "Host: ";
constexpr char kUserAgentLine[] = "User-Agent: Barovane 1.2\r\n";
constexpr char kLineEnd[] = "\r\n";

constexpr int kTempfDecimals = 2;
constexpr int kBarominDecimals = 6;
constexpr int kHumidityDecimals = 2;
// Hectopascals to inches of mercury: the float one unit in the last place below 0.02953, kept
// as its bit pattern so the sent figures stay exactly as they always were.
constexpr float kInchesOfMercuryPerHectopascal = std::bit_cast<float>(0x3CF1E8E5u);

std::atomic<bool> networkStarted{false};
std::atomic<NetworkStarter> networkStarter{nullptr};
// Set while an upload error box is open. The box does not hold the acquisition thread, so a
// night offline would otherwise stack up one box per reading.
std::atomic<bool> errorBoxOpen{false};

bool IsAsciiLetterOrDigit(unsigned char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
}

// "+" stands for the space between date and time in a query string.
std::string DateText(const platform::DateTime& utc) {
  return std::to_string(utc.Year) + "-" + TwoDigits(utc.Month) + "-" + TwoDigits(utc.Day) + "+" +
         TwoDigits(utc.Hour) + ":" + TwoDigits(utc.Minute) + ":" + TwoDigits(utc.Second);
}

std::mutex noticeLock;
std::function<void(const std::string&)> uploadNotice;

// Readings go on while the box waits for the user; further failures open none until it is
// dismissed. The reason, where a notice is set, follows the box's text.
void ShowUploadError(const std::string& text, const std::string& reason = {}) {
  if (GetSettings().GuiEnabled.load() == 0) return;
  if (errorBoxOpen.exchange(true)) return;
  ui::ShowMessageBoxWithoutWaiting(kErrorTitle, text, ui::BoxIcon::Error,
                                   [] { errorBoxOpen.store(false); });
  std::lock_guard<std::mutex> hold(noticeLock);
  if (uploadNotice && !reason.empty()) uploadNotice(reason);
}

bool EnsureNetworkStarted() {
  if (networkStarted.load()) return true;
  const NetworkStarter start = networkStarter.load();
  const bool started = start != nullptr ? start() : platform::StartNetwork();
  networkStarted.store(started);
  return started;
}

}  // namespace

void ShowServerNotFound(const std::string& host, int32_t port, const std::string& why) {
  const std::string target = host + ":" + std::to_string(port);
  ShowUploadError(kServerNotFoundStart + target + kServerNotFoundEnd,
                  why.empty() ? std::string() : "cannot reach " + target + ": " + why);
}

// Only a host name or dotted address may go into the request line and the Host header: any
// other character could end the line, start a path or change where a proxy sends the request.
bool IsPlainHost(std::string_view host) {
  if (host.empty()) return false;
  for (const unsigned char c : host) {
    if (!IsAsciiLetterOrDigit(c) && c != '-' && c != '.' && c != '_') return false;
  }
  return true;
}

// The ID and password are typed by the user; escaping keeps "&", "=", "#", spaces and line
// breaks in them from changing the query or the request.
std::string PercentEncode(std::string_view text) {
  static constexpr char kHexDigits[] = "0123456789ABCDEF";
  std::string encoded;
  encoded.reserve(text.size());
  for (const unsigned char c : text) {
    if (IsAsciiLetterOrDigit(c) || c == '-' || c == '.' || c == '_' || c == '~') {
      encoded += static_cast<char>(c);
    } else {
      encoded += '%';
      encoded += kHexDigits[c >> 4];
      encoded += kHexDigits[c & 0x0F];
    }
  }
  return encoded;
}

UploadFigures FiguresForUpload(float temperature, float pressure, float humidity) {
  const float tempf = static_cast<float>(static_cast<double>(temperature) * 9.0 / 5.0 + 32.0);
  const float baromin = static_cast<float>(static_cast<double>(pressure) *
                                           static_cast<double>(kInchesOfMercuryPerHectopascal));
  return UploadFigures{FormatDecimal(tempf, kTempfDecimals),
                       FormatDecimal(baromin, kBarominDecimals),
                       FormatDecimal(humidity, kHumidityDecimals)};
}

std::string TwoDigits(int n) {
  const std::string digits = std::to_string(n);
  return n < 10 ? "0" + digits : digits;
}

std::string BuildUploadRequest(const UploadTarget& target, const platform::DateTime& utc,
                               float temperature, float pressure, float humidity) {
  if (!IsPlainHost(target.ServerHost)) return {};
  const UploadFigures figures = FiguresForUpload(temperature, pressure, humidity);
  const std::string server = target.ServerHost + ":" + std::to_string(target.ServerPort);
  return kRequestStart + server + kRequestPath + PercentEncode(target.StationId) +
         "&PASSWORD=" + PercentEncode(target.Password) + "&dateutc=" + DateText(utc) +
         "&tempf=" + figures.Tempf + "&baromin=" + figures.Baromin +
         "&humidity=" + figures.Humidity + kRequestEnd + kHostHeader + server + kLineEnd +
         kUserAgentLine + kLineEnd;
}

void UploadReading(const std::string& stationId, const std::string& password,
                   const std::string& serverHost, int32_t serverPort, const std::string& proxyHost,
                   int32_t proxyPort, int32_t useProxy) {
  const UploadTarget target{stationId, password,  serverHost, serverPort,
                            proxyHost, proxyPort, useProxy};
  if (!EnsureNetworkStarted()) {
    ShowUploadError(kNetworkFailedText);
    return;
  }
  const bool viaProxy = target.UseProxy != 0;
  const std::string& host = viaProxy ? target.ProxyHost : target.ServerHost;
  const int32_t port = viaProxy ? target.ProxyPort : target.ServerPort;
  // A server host that cannot be written into the request fails like an unreachable server.
  if (!IsPlainHost(target.ServerHost)) {
    ShowServerNotFound(host, port);
    return;
  }
  platform::SocketError error;
  const platform::SocketHandle connection =
      platform::ConnectTcp(host, static_cast<uint16_t>(port), &error);
  if (connection == platform::kNoSocket) {
    ShowServerNotFound(host, port, error.Text);
    return;
  }
  // The clock is read once the connection is open: the time of sending.
  const StationRecord& station = GetStation();
  const std::string request = BuildUploadRequest(target, GetSeams().UtcTime(), station.Temperature,
                                                 station.Pressure, station.Humidity);
  platform::SendOnce(connection, request);  // fire and forget: the answer is never read
  platform::CloseSocket(connection);
}

void UploadCurrentReading() {
  Settings& settings = GetSettings();
  std::string stationId, password, serverHost, proxyHost;
  {
    std::lock_guard<std::mutex> hold(settings.TextLock);
    stationId = settings.StationId;
    password = settings.Password;
    serverHost = settings.ServerHost;
    proxyHost = settings.ProxyHost;
  }
  UploadReading(stationId, password, serverHost, settings.ServerPort.load(), proxyHost,
                settings.ProxyPort.load(), settings.UseProxy.load());
}

void ReleaseNetwork() {
  if (networkStarted.exchange(false)) platform::StopNetwork();
}

void SetUploadNotice(std::function<void(const std::string&)> notice) {
  std::lock_guard<std::mutex> hold(noticeLock);
  uploadNotice = std::move(notice);
}

void SetNetworkStarter(NetworkStarter start) {
  networkStarter.store(start);
}
