#pragma once
// One HTTP or HTTPS GET through the system's own client: libcurl on Linux, WinHTTP on Windows.
// Used by the further upload destinations; the described upload keeps its own plain request.
//
// Call order: HttpGet may be called from any thread at any time, several at once; it sets up
// what it needs on first use and blocks until the reply, a failure or the timeout. On Linux
// each thread keeps its connections open for its next request to the same server with the
// same certificate settings; WinHTTP opens and closes one per request.
// Ownership: the request and the reply are plain values; the reply owns its texts.
// Failures: a request that gets no HTTP reply (no connection, name not found, certificate
// refused, timeout, proxy refusing) returns Replied == false and a Failure text meant for the
// user, naming the host (or the proxy) and the reason, for example
//   "certificate verification failed for example.org: unable to get local issuer certificate"
//   "cannot connect to 127.0.0.1:8443: Connection refused"
// Any HTTP status, 4xx and 5xx included, is a reply: the caller judges it.
#include <cstdint>
#include <functional>
#include <string>

namespace platform {

struct HttpRequest {
  // "http://host[:port]/path?query" or "https://...". The caller percent-encodes the query.
  std::string Url;
  // For the whole request, connection and TLS handshake included.
  int TimeoutMs = 30000;
  // An HTTP proxy (CONNECT for https); empty host means a direct connection.
  std::string ProxyHost;
  uint16_t ProxyPort = 0;
  std::string UserAgent;
  // Tests only: a PEM file of certificate authorities trusted besides the system's store.
  // (WinHTTP cannot take a file; on Windows this is unsupported and the request fails.)
  std::string ExtraCaFile;
  // When set, asked now and then (libcurl: about once a second) while the request waits; true
  // ends the request as a failure, so that a program's end does not wait for a dead server.
  // (WinHTTP's blocking calls do not ask: there the timeout bounds the wait.)
  std::function<bool()> Cancelled;
};

struct HttpReply {
  bool Replied = false;
  int Status = 0;
  // The Retry-After header as sent (seconds or an HTTP date); empty when absent.
  std::string RetryAfter;
  // The first kHttpBodyStartBytes bytes of the body: enough to tell "success" from "ERROR...".
  std::string BodyStart;
  // Why there is no reply (only when Replied is false).
  std::string Failure;
};

inline constexpr size_t kHttpBodyStartBytes = 512;

HttpReply HttpGet(const HttpRequest& request);

}  // namespace platform
