#include "platform/http_client.h"

#include <curl/curl.h>
#include <dlfcn.h>

#include <algorithm>
#include <cctype>
#include <memory>
#include <string_view>

namespace platform {
namespace {

constexpr char kRetryAfterName[] = "retry-after:";
// libcurl is loaded at the first request, not at the program's start: with its TLS, Kerberos
// and LDAP libraries it would add about 7 MB of resident memory to every run, also to the many
// that send nothing over it.
constexpr char kCurlLibrary[] = "libcurl.so.4";

// The calls of libcurl used here (the variadic ones take what curl_easy_setopt and
// curl_easy_getinfo take).
struct CurlApi {
  CURLcode (*GlobalInit)(long);
  CURL* (*EasyInit)();
  void (*EasyCleanup)(CURL*);
  void (*EasyReset)(CURL*);
  CURLcode (*EasySetopt)(CURL*, CURLoption, ...);
  CURLcode (*EasyPerform)(CURL*);
  CURLcode (*EasyGetinfo)(CURL*, CURLINFO, ...);
  const char* (*EasyStrerror)(CURLcode);
  CURLU* (*Url)();
  void (*UrlCleanup)(CURLU*);
  CURLUcode (*UrlSet)(CURLU*, CURLUPart, const char*, unsigned int);
  CURLUcode (*UrlGet)(const CURLU*, CURLUPart, char**, unsigned int);
  void (*Free)(void*);
};

template <typename F>
bool Bind(void* library, const char* name, F& into, std::string& missing) {
  into = reinterpret_cast<F>(dlsym(library, name));
  if (into == nullptr && missing.empty()) missing = name;
  return into != nullptr;
}

struct LoadedCurl {
  CurlApi Api{};
  std::string Failure;  // why it could not be loaded; empty when Api is whole
};

const LoadedCurl& Curl() {
  static const LoadedCurl loaded = [] {
    LoadedCurl l;
    void* library = dlopen(kCurlLibrary, RTLD_NOW | RTLD_LOCAL);
    if (library == nullptr) {
      const char* why = dlerror();
      l.Failure = std::string("cannot load the HTTP client ") + kCurlLibrary + ": " +
                  (why != nullptr ? why : "unknown error");
      return l;
    }
    std::string missing;
    CurlApi& a = l.Api;
    Bind(library, "curl_global_init", a.GlobalInit, missing);
    Bind(library, "curl_easy_init", a.EasyInit, missing);
    Bind(library, "curl_easy_cleanup", a.EasyCleanup, missing);
    Bind(library, "curl_easy_reset", a.EasyReset, missing);
    Bind(library, "curl_easy_setopt", a.EasySetopt, missing);
    Bind(library, "curl_easy_perform", a.EasyPerform, missing);
    Bind(library, "curl_easy_getinfo", a.EasyGetinfo, missing);
    Bind(library, "curl_easy_strerror", a.EasyStrerror, missing);
    Bind(library, "curl_url", a.Url, missing);
    Bind(library, "curl_url_cleanup", a.UrlCleanup, missing);
    Bind(library, "curl_url_set", a.UrlSet, missing);
    Bind(library, "curl_url_get", a.UrlGet, missing);
    Bind(library, "curl_free", a.Free, missing);
    if (!missing.empty()) {
      l.Failure = std::string("the HTTP client ") + kCurlLibrary + " has no " + missing +
                  " (too old a libcurl)";
      return l;
    }
    // Once per process, before any other call (libcurl's rule).
    a.GlobalInit(CURL_GLOBAL_DEFAULT);
    return l;
  }();
  return loaded;
}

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

UrlParts HostAndPort(const CurlApi& curl, const std::string& url) {
  UrlParts parts;
  CURLU* handle = curl.Url();
  if (handle == nullptr) return parts;
  if (curl.UrlSet(handle, CURLUPART_URL, url.c_str(), 0) == CURLUE_OK) {
    char* host = nullptr;
    char* port = nullptr;
    if (curl.UrlGet(handle, CURLUPART_HOST, &host, 0) == CURLUE_OK) parts.Host = host;
    if (curl.UrlGet(handle, CURLUPART_PORT, &port, CURLU_DEFAULT_PORT) == CURLUE_OK) {
      parts.Port = port;
    }
    curl.Free(host);
    curl.Free(port);
  }
  curl.UrlCleanup(handle);
  return parts;
}

std::string FailureText(const CurlApi& curl, CURLcode code, const char* detail,
                        const HttpRequest& request) {
  const UrlParts target = HostAndPort(curl, request.Url);
  const std::string proxy = request.ProxyHost + ":" + std::to_string(request.ProxyPort);
  const std::string why = detail[0] != '\0' ? detail : curl.EasyStrerror(code);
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

}  // namespace

HttpReply HttpGet(const HttpRequest& request) {
  Transfer transfer;
  const LoadedCurl& loaded = Curl();
  if (!loaded.Failure.empty()) {
    transfer.Reply.Failure = loaded.Failure;
    return transfer.Reply;
  }
  const CurlApi& api = loaded.Api;
  // One handle per thread, reset for each request: it keeps its connections open for the next
  // request to the same server, and the trust store loaded (reading the system's bundle costs
  // more CPU than a request).
  thread_local std::unique_ptr<CURL, void (*)(CURL*)> curl(api.EasyInit(), api.EasyCleanup);
  if (!curl) {
    transfer.Reply.Failure = "cannot start the HTTP client";
    return transfer.Reply;
  }
  char detail[CURL_ERROR_SIZE] = "";
  CURL* handle = curl.get();
  api.EasyReset(handle);
  api.EasySetopt(handle, CURLOPT_URL, request.Url.c_str());
  api.EasySetopt(handle, CURLOPT_PROTOCOLS_STR, "http,https");
  api.EasySetopt(handle, CURLOPT_HTTPGET, 1L);
  api.EasySetopt(handle, CURLOPT_FOLLOWLOCATION, 0L);
  // Threads of their own call this: no signals for timeouts.
  api.EasySetopt(handle, CURLOPT_NOSIGNAL, 1L);
  api.EasySetopt(handle, CURLOPT_TIMEOUT_MS, static_cast<long>(request.TimeoutMs));
  api.EasySetopt(handle, CURLOPT_ERRORBUFFER, detail);
  api.EasySetopt(handle, CURLOPT_SSL_VERIFYPEER, 1L);
  api.EasySetopt(handle, CURLOPT_SSL_VERIFYHOST, 2L);
  if (!request.ExtraCaFile.empty()) {
    // Replaces the bundle file only; the system's certificate folder stays trusted.
    api.EasySetopt(handle, CURLOPT_CAINFO, request.ExtraCaFile.c_str());
  }
  // An empty proxy also keeps the http_proxy variables of the environment from applying: only
  // the proxy of the settings is used.
  const std::string proxy = request.ProxyHost.empty() ? std::string()
                                                      : "http://" + request.ProxyHost + ":" +
                                                            std::to_string(request.ProxyPort);
  api.EasySetopt(handle, CURLOPT_PROXY, proxy.c_str());
  if (!request.UserAgent.empty()) {
    api.EasySetopt(handle, CURLOPT_USERAGENT, request.UserAgent.c_str());
  }
  if (request.Cancelled) {
    api.EasySetopt(handle, CURLOPT_NOPROGRESS, 0L);
    api.EasySetopt(handle, CURLOPT_XFERINFOFUNCTION, AskCancelled);
    api.EasySetopt(handle, CURLOPT_XFERINFODATA, &request);
  }
  api.EasySetopt(handle, CURLOPT_HEADERFUNCTION, TakeHeader);
  api.EasySetopt(handle, CURLOPT_HEADERDATA, &transfer);
  api.EasySetopt(handle, CURLOPT_WRITEFUNCTION, TakeBody);
  api.EasySetopt(handle, CURLOPT_WRITEDATA, &transfer);

  const CURLcode code = api.EasyPerform(handle);
  if (code != CURLE_OK && !(code == CURLE_WRITE_ERROR && transfer.BodyCut)) {
    api.EasySetopt(handle, CURLOPT_ERRORBUFFER, nullptr);
    transfer.Reply = HttpReply{};
    transfer.Reply.Failure = FailureText(api, code, detail, request);
    return transfer.Reply;
  }
  long status = 0;
  api.EasyGetinfo(handle, CURLINFO_RESPONSE_CODE, &status);
  // The buffer and the transfer die with this call: the handle must not point at them.
  api.EasySetopt(handle, CURLOPT_ERRORBUFFER, nullptr);
  transfer.Reply.Replied = true;
  transfer.Reply.Status = static_cast<int>(status);
  return transfer.Reply;
}

}  // namespace platform
