#pragma once
// One HTTP GET per reading, directly or through a proxy.
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "platform/clock.h"

struct UploadTarget {
  std::string StationId, Password, ServerHost;
  int32_t ServerPort = 0;
  std::string ProxyHost;
  int32_t ProxyPort = 0;
  int32_t UseProxy = 0;
};

std::string TwoDigits(int n);
// Letters, digits, "-", ".", "_" and "~" stay; every other byte becomes %XX.
std::string PercentEncode(std::string_view text);
// The reading's figures as the upload writes them: degrees Fahrenheit (2 decimals), inches of
// mercury (6 decimals), percent (2 decimals). Further destinations send the same figures.
struct UploadFigures {
  std::string Tempf, Baromin, Humidity;
};
UploadFigures FiguresForUpload(float temperature, float pressure, float humidity);
// Letters, digits, "-", "." and "_" only, and not empty: the hosts a request may name.
bool IsPlainHost(std::string_view host);
// The request bytes; empty when ServerHost is not a plain host name or dotted address.
std::string BuildUploadRequest(const UploadTarget& target, const platform::DateTime& utc,
                               float temperature, float pressure, float humidity);
// A failure shows its error box (while GuiEnabled is set) without waiting for it; while that
// box is open, further failures show none.
void UploadReading(const std::string& stationId, const std::string& password,
                   const std::string& serverHost, int32_t serverPort, const std::string& proxyHost,
                   int32_t proxyPort, int32_t useProxy);
// The upload's "Server HOST:PORT not found." box, under the rule of UploadReading's boxes; the
// reason, when known, goes to the upload notice after it.
void ShowServerNotFound(const std::string& host, int32_t port, const std::string& why = {});
// Copies the seven settings under the lock and uploads the station's reading.
void UploadCurrentReading();
// Where the reason of a failure that showed its box goes, on a line of its own after the box's
// text (the Linux program's standard error: "cannot reach 127.0.0.1:9: Connection refused").
// Unset, the box is all there is, as the Windows program has always shown it.
void SetUploadNotice(std::function<void(const std::string&)> notice);
// Releases the network layer if the upload started it (Shutdown).
void ReleaseNetwork();

// Tests: replaces the network start (nullptr puts platform::StartNetwork back), so that a
// failing start can be shown.
using NetworkStarter = bool (*)();
void SetNetworkStarter(NetworkStarter start);
