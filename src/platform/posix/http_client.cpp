#include "platform/http_client.h"

#include <curl/curl.h>

#include <algorithm>
#include <cctype>
#include <memory>
#include <mutex>
#include <string_view>

namespace platform {
namespace {

constexpr char kRetryAfterName[] = "retry-after:";

struct Transfer {
  HttpReply Reply;
  // Set when the body's start is kept and the rest was refused on purpose.
  bool BodyCut = false;
};

bool StartsWithNoCase(std::string_view text, std::string_view prefix) {
  if (text.size() < prefix.size()) return false;
  for (size_t i = 0; i < prefix.size(); ++i) {
    if (std::tolower(static_cast<unsigned char>(text[i])) != prefix[i]) return false;
  }
  return true;
}

std::string_view Trimmed(std::string_view text) {
  while (!text.empty() && std::isspace(static_cast<unsigned char>(text.front()))) {
    text.remove_prefix(1);
  }
  while (!text.empty() && std::isspace(static_cast<unsigned char>(text.back()))) {
    text.remove_suffix(1);
  }
  return text;
}

size_t TakeHeader(char* data, size_t size, size_t count, void* user) {
  auto* transfer = static_cast<Transfer*>(user);
  const std::string_view line(data, size * count);
  // A proxy's answer to CONNECT comes first with headers of its own: each status line starts
  // the headers afresh.
  if (line.rfind("HTTP/", 0) == 0) transfer->Reply.RetryAfter.clear();
  if (StartsWithNoCase(line, kRetryAfterName)) {
    transfer->Reply.RetryAfter = std::string(Trimmed(line.substr(sizeof kRetryAfterName - 1)));
  }
  return size * count;
}

// Only the body's start matters; the rest is refused so a huge reply costs nothing.
size_t TakeBody(char* data, size_t size, size_t count, void* user) {
  auto* transfer = static_cast<Transfer*>(user);
  std::string& start = transfer->Reply.BodyStart;
  const size_t room = kHttpBodyStartBytes - start.size();
  start.append(data, std::min(room, size * count));
  if (start.size() >= kHttpBodyStartBytes) {
    transfer->BodyCut = true;
    return 0;
  }
  return size * count;
}

int AskCancelled(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
  const auto* request = static_cast<const HttpRequest*>(user);
  return request->Cancelled() ? 1 : 0;
}

struct UrlParts {
  std::string Host, Port;
};

UrlParts HostAndPort(const std::string& url) {
  UrlParts parts;
  CURLU* handle = curl_url();
  if (handle == nullptr) return parts;
  if (curl_url_set(handle, CURLUPART_URL, url.c_str(), 0) == CURLUE_OK) {
    char* host = nullptr;
    char* port = nullptr;
    if (curl_url_get(handle, CURLUPART_HOST, &host, 0) == CURLUE_OK) parts.Host = host;
    if (curl_url_get(handle, CURLUPART_PORT, &port, CURLU_DEFAULT_PORT) == CURLUE_OK) {
      parts.Port = port;
    }
    curl_free(host);
    curl_free(port);
  }
  curl_url_cleanup(handle);
  return parts;
}

std::string FailureText(CURLcode code, const char* detail, const HttpRequest& request) {
  const UrlParts target = HostAndPort(request.Url);
  const std::string proxy = request.ProxyHost + ":" + std::to_string(request.ProxyPort);
  const std::string why = detail[0] != '\0' ? detail : curl_easy_strerror(code);
  switch (code) {
    case CURLE_PEER_FAILED_VERIFICATION:
    case CURLE_SSL_CACERT_BADFILE:
    case CURLE_SSL_ISSUER_ERROR:
      return "certificate verification failed for " + target.Host + ": " + why;
    case CURLE_SSL_CONNECT_ERROR:
      return "secure connection to " + target.Host + ":" + target.Port + " failed: " + why;
    case CURLE_COULDNT_RESOLVE_HOST:
      return "cannot find host " + target.Host + ": " + why;
    case CURLE_COULDNT_RESOLVE_PROXY:
      return "cannot find proxy " + request.ProxyHost + ": " + why;
    case CURLE_COULDNT_CONNECT:
      if (!request.ProxyHost.empty()) return "cannot connect through proxy " + proxy + ": " + why;
      return "cannot connect to " + target.Host + ":" + target.Port + ": " + why;
    case CURLE_OPERATION_TIMEDOUT:
      return "no reply from " + target.Host + ":" + target.Port + " within " +
             std::to_string(request.TimeoutMs / 1000) + " s: " + why;
    case CURLE_URL_MALFORMAT:
    case CURLE_UNSUPPORTED_PROTOCOL:
      return "not a usable http or https address: " + request.Url;
    default:
      if (!request.ProxyHost.empty()) return "request through proxy " + proxy + " failed: " + why;
      return "request to " + target.Host + ":" + target.Port + " failed: " + why;
  }
}

void StartCurl() {
  static std::once_flag started;
  std::call_once(started, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

}  // namespace

HttpReply HttpGet(const HttpRequest& request) {
  StartCurl();
  Transfer transfer;
  // One handle per thread, reset for each request: it keeps its connections open for the next
  // request to the same server, and the trust store loaded (reading the system's bundle costs
  // more CPU than a request).
  thread_local std::unique_ptr<CURL, decltype(&curl_easy_cleanup)> curl(curl_easy_init(),
                                                                        curl_easy_cleanup);
  if (!curl) {
    transfer.Reply.Failure = "cannot start the HTTP client";
    return transfer.Reply;
  }
  char detail[CURL_ERROR_SIZE] = "";
  CURL* handle = curl.get();
  curl_easy_reset(handle);
  curl_easy_setopt(handle, CURLOPT_URL, request.Url.c_str());
  curl_easy_setopt(handle, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(handle, CURLOPT_HTTPGET, 1L);
  curl_easy_setopt(handle, CURLOPT_FOLLOWLOCATION, 0L);
  // Threads of their own call this: no signals for timeouts.
  curl_easy_setopt(handle, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(handle, CURLOPT_TIMEOUT_MS, static_cast<long>(request.TimeoutMs));
  curl_easy_setopt(handle, CURLOPT_ERRORBUFFER, detail);
  curl_easy_setopt(handle, CURLOPT_SSL_VERIFYPEER, 1L);
  curl_easy_setopt(handle, CURLOPT_SSL_VERIFYHOST, 2L);
  if (!request.ExtraCaFile.empty()) {
    // Replaces the bundle file only; the system's certificate folder stays trusted.
    curl_easy_setopt(handle, CURLOPT_CAINFO, request.ExtraCaFile.c_str());
  }
  // An empty proxy also keeps the http_proxy variables of the environment from applying: only
  // the proxy of the settings is used.
  const std::string proxy = request.ProxyHost.empty() ? std::string()
                                                      : "http://" + request.ProxyHost + ":" +
                                                            std::to_string(request.ProxyPort);
  curl_easy_setopt(handle, CURLOPT_PROXY, proxy.c_str());
  if (!request.UserAgent.empty()) {
    curl_easy_setopt(handle, CURLOPT_USERAGENT, request.UserAgent.c_str());
  }
  if (request.Cancelled) {
    curl_easy_setopt(handle, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(handle, CURLOPT_XFERINFOFUNCTION, AskCancelled);
    curl_easy_setopt(handle, CURLOPT_XFERINFODATA, &request);
  }
  curl_easy_setopt(handle, CURLOPT_HEADERFUNCTION, TakeHeader);
  curl_easy_setopt(handle, CURLOPT_HEADERDATA, &transfer);
  curl_easy_setopt(handle, CURLOPT_WRITEFUNCTION, TakeBody);
  curl_easy_setopt(handle, CURLOPT_WRITEDATA, &transfer);

  const CURLcode code = curl_easy_perform(handle);
  if (code != CURLE_OK && !(code == CURLE_WRITE_ERROR && transfer.BodyCut)) {
    curl_easy_setopt(handle, CURLOPT_ERRORBUFFER, nullptr);
    transfer.Reply = HttpReply{};
    transfer.Reply.Failure = FailureText(code, detail, request);
    return transfer.Reply;
  }
  long status = 0;
  curl_easy_getinfo(handle, CURLINFO_RESPONSE_CODE, &status);
  // The buffer and the transfer die with this call: the handle must not point at them.
  curl_easy_setopt(handle, CURLOPT_ERRORBUFFER, nullptr);
  transfer.Reply.Replied = true;
  transfer.Reply.Status = static_cast<int>(status);
  return transfer.Reply;
}

}  // namespace platform
