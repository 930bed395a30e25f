// The upload request built from settings texts and readings of any kind. Input: the fields
// StationId|Password|ServerHost|ServerPort|ProxyHost|ProxyPort|UseProxy|year|month|day|hour|
// minute|second|temperature|pressure|humidity, numbers as settings numbers, readings as C float
// texts ("nan", "-inf" and hex floats included). A missing field is empty.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "core/decimal_text.h"
#include "fuzz_check.h"
#include "platform/clock.h"
#include "upload/upload_request.h"

namespace {

constexpr char kFieldSeparator = '|';
constexpr size_t kFieldCount = 16;
constexpr std::string_view kRequestStart = "GET http://";
constexpr std::string_view kRequestEnd = " HTTP/1.1";
constexpr std::string_view kUserAgentLine = "User-Agent: Barovane 1.2";
constexpr std::string_view kQueryKeys[] = {"ID",    "PASSWORD", "dateutc",
                                           "tempf", "baromin",  "humidity"};

std::vector<std::string> SplitFields(std::string_view input) {
  std::vector<std::string> fields(kFieldCount);
  for (std::string& field : fields) {
    const size_t end = input.find(kFieldSeparator);
    field = input.substr(0, end);
    input = end == std::string_view::npos ? std::string_view() : input.substr(end + 1);
  }
  return fields;
}

float ReadFloat(const std::string& text) {
  return std::strtof(text.c_str(), nullptr);
}

// The fuzzer's own statement of the host rule, to check the upload against.
bool HostMayBeSent(std::string_view host) {
  if (host.empty()) return false;
  for (const unsigned char c : host) {
    const bool letter = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
    if (!letter && !(c >= '0' && c <= '9') && c != '-' && c != '.' && c != '_') return false;
  }
  return true;
}

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Undoes the escaping of the ID and the password; a malformed escape fails the check.
std::string PercentDecode(std::string_view text) {
  std::string plain;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '%') {
      plain += text[i];
      continue;
    }
    FUZZ_CHECK(i + 2 < text.size() && HexDigit(text[i + 1]) >= 0 && HexDigit(text[i + 2]) >= 0);
    plain += static_cast<char>(16 * HexDigit(text[i + 1]) + HexDigit(text[i + 2]));
    i += 2;
  }
  return plain;
}

std::vector<std::string_view> Split(std::string_view text, std::string_view separator) {
  std::vector<std::string_view> parts;
  for (;;) {
    const size_t end = text.find(separator);
    parts.push_back(text.substr(0, end));
    if (end == std::string_view::npos) return parts;
    text.remove_prefix(end + separator.size());
  }
}

// Exactly the six keys, in order: no value can add a key, a fragment or a space.
void CheckQuery(std::string_view query, const UploadTarget& target) {
  FUZZ_CHECK(query.find_first_of(" #?") == std::string_view::npos);
  const std::vector<std::string_view> pairs = Split(query, "&");
  FUZZ_CHECK(pairs.size() == std::size(kQueryKeys));
  for (size_t i = 0; i < pairs.size(); ++i) {
    const std::vector<std::string_view> keyValue = Split(pairs[i], "=");
    FUZZ_CHECK(keyValue.size() == 2 && keyValue[0] == kQueryKeys[i]);
  }
  FUZZ_CHECK(PercentDecode(Split(pairs[0], "=")[1]) == target.StationId);
  FUZZ_CHECK(PercentDecode(Split(pairs[1], "=")[1]) == target.Password);
}

void CheckRequest(const std::string& request, const UploadTarget& target) {
  size_t crCount = 0, lfCount = 0;
  for (size_t i = 0; i < request.size(); ++i) {
    if (request[i] == '\r') ++crCount;
    if (request[i] != '\n') continue;
    ++lfCount;
    FUZZ_CHECK(i > 0 && request[i - 1] == '\r');
  }
  FUZZ_CHECK(crCount == 4 && lfCount == 4);
  FUZZ_CHECK(request.ends_with("\r\n\r\n"));

  const std::vector<std::string_view> lines = Split(request, "\r\n");
  FUZZ_CHECK(lines.size() == 5 && lines[3].empty() && lines[4].empty());
  const std::string server = target.ServerHost + ":" + std::to_string(target.ServerPort);
  const std::string_view requestLine = lines[0];
  const std::string urlStart = std::string(kRequestStart) + server + "/WeatherUnderground?";
  FUZZ_CHECK(requestLine.starts_with(urlStart) && requestLine.ends_with(kRequestEnd));
  FUZZ_CHECK(lines[1] == "Host: " + server);
  FUZZ_CHECK(lines[2] == kUserAgentLine);
  CheckQuery(requestLine.substr(urlStart.size(),
                                requestLine.size() - urlStart.size() - kRequestEnd.size()),
             target);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::vector<std::string> f =
      SplitFields(std::string_view(reinterpret_cast<const char*>(data), size));
  const UploadTarget target{
      f[0], f[1], f[2], ParseInteger(f[3]), f[4], ParseInteger(f[5]), ParseInteger(f[6])};
  const platform::DateTime utc{ParseInteger(f[7]),  ParseInteger(f[8]),  ParseInteger(f[9]),
                               ParseInteger(f[10]), ParseInteger(f[11]), ParseInteger(f[12])};
  const std::string request =
      BuildUploadRequest(target, utc, ReadFloat(f[13]), ReadFloat(f[14]), ReadFloat(f[15]));
  if (!HostMayBeSent(target.ServerHost)) {
    FUZZ_CHECK(request.empty());
    return 0;
  }
  FUZZ_CHECK(!request.empty());
  CheckRequest(request, target);
  return 0;
}
