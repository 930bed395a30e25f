#include "platform/http_client.h"

#include <windows.h>
#include <winhttp.h>

#include <algorithm>
#include <string>

#include "platform/win32/wide_text.h"

namespace platform {
namespace {

using win32::Utf8FromWide;
using win32::WideFromUtf8;

// Closes a WinHTTP handle on every path.
struct Handle {
  HINTERNET Value = nullptr;
  explicit Handle(HINTERNET value) : Value(value) {}
  Handle(const Handle&) = delete;
  Handle& operator=(const Handle&) = delete;
  ~Handle() {
    if (Value != nullptr) WinHttpCloseHandle(Value);
  }
  explicit operator bool() const { return Value != nullptr; }
};

// What the secure-failure callback learnt about a refused certificate.
struct SecureFailure {
  DWORD Flags = 0;
};

void CALLBACK OnStatus(HINTERNET, DWORD_PTR context, DWORD status, LPVOID info, DWORD length) {
  if (status != WINHTTP_CALLBACK_STATUS_SECURE_FAILURE || context == 0 || info == nullptr ||
      length < sizeof(DWORD)) {
    return;
  }
  reinterpret_cast<SecureFailure*>(context)->Flags = *static_cast<DWORD*>(info);
}

std::string SystemText(DWORD code) {
  wchar_t* buffer = nullptr;
  const DWORD flags = FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_IGNORE_INSERTS |
                      FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_FROM_HMODULE;
  const DWORD length = FormatMessageW(flags, GetModuleHandleW(L"winhttp.dll"), code, 0,
                                      reinterpret_cast<wchar_t*>(&buffer), 0, nullptr);
  std::string text = length > 0 ? Utf8FromWide(std::wstring_view(buffer, length)) : std::string();
  if (buffer != nullptr) LocalFree(buffer);
  while (!text.empty() &&
         (text.back() == '\n' || text.back() == '\r' || text.back() == ' ' || text.back() == '.')) {
    text.pop_back();
  }
  if (!text.empty()) return text;
  // Some WinHTTPs (Wine's) have no texts for their own codes.
  switch (code) {
    case ERROR_WINHTTP_CANNOT_CONNECT:
      return "connection refused or unreachable";
    case ERROR_WINHTTP_CONNECTION_ERROR:
      return "connection reset";
    case ERROR_WINHTTP_INVALID_SERVER_RESPONSE:
      return "the server's answer is not HTTP";
    default:
      return "WinHTTP error " + std::to_string(code);
  }
}

std::string CertificateProblem(DWORD flags) {
  if (flags & WINHTTP_CALLBACK_STATUS_FLAG_INVALID_CA) return "issued by an untrusted authority";
  if (flags & WINHTTP_CALLBACK_STATUS_FLAG_CERT_CN_INVALID) return "made out for another host";
  if (flags & WINHTTP_CALLBACK_STATUS_FLAG_CERT_DATE_INVALID) return "expired or not yet valid";
  if (flags & WINHTTP_CALLBACK_STATUS_FLAG_CERT_REVOKED) return "revoked";
  if (flags & WINHTTP_CALLBACK_STATUS_FLAG_CERT_REV_FAILED) return "revocation not checkable";
  if (flags & WINHTTP_CALLBACK_STATUS_FLAG_INVALID_CERT) return "invalid certificate";
  return "refused by the system";
}

struct Target {
  std::wstring Host, PathAndQuery;
  INTERNET_PORT Port = 0;
  bool Secure = false;
};

bool CrackUrl(const std::string& url, Target& target) {
  const std::wstring wide = WideFromUtf8(url);
  URL_COMPONENTS parts{};
  parts.dwStructSize = sizeof parts;
  parts.dwHostNameLength = static_cast<DWORD>(-1);
  parts.dwUrlPathLength = static_cast<DWORD>(-1);
  parts.dwExtraInfoLength = static_cast<DWORD>(-1);
  if (!WinHttpCrackUrl(wide.c_str(), static_cast<DWORD>(wide.size()), 0, &parts)) return false;
  if (parts.nScheme != INTERNET_SCHEME_HTTP && parts.nScheme != INTERNET_SCHEME_HTTPS) return false;
  target.Host.assign(parts.lpszHostName, parts.dwHostNameLength);
  target.PathAndQuery.assign(parts.lpszUrlPath, parts.dwUrlPathLength);
  if (parts.lpszExtraInfo != nullptr) {
    target.PathAndQuery.append(parts.lpszExtraInfo, parts.dwExtraInfoLength);
  }
  if (target.PathAndQuery.empty()) target.PathAndQuery = L"/";
  target.Port = parts.nPort;
  target.Secure = parts.nScheme == INTERNET_SCHEME_HTTPS;
  return !target.Host.empty();
}

std::string FailureText(DWORD code, const Target& target, const HttpRequest& request,
                        const SecureFailure& secure) {
  const std::string host = Utf8FromWide(target.Host);
  const std::string where = host + ":" + std::to_string(target.Port);
  const std::string proxy = request.ProxyHost + ":" + std::to_string(request.ProxyPort);
  switch (code) {
    case ERROR_WINHTTP_SECURE_FAILURE:
    case ERROR_WINHTTP_SECURE_INVALID_CA:
    case ERROR_WINHTTP_SECURE_CERT_CN_INVALID:
    case ERROR_WINHTTP_SECURE_CERT_DATE_INVALID:
    case ERROR_WINHTTP_SECURE_INVALID_CERT:
      return "certificate verification failed for " + host + ": " +
             CertificateProblem(secure.Flags);
    case ERROR_WINHTTP_NAME_NOT_RESOLVED:
      if (!request.ProxyHost.empty()) return "cannot find proxy " + request.ProxyHost;
      return "cannot find host " + host;
    case ERROR_WINHTTP_CANNOT_CONNECT:
      if (!request.ProxyHost.empty()) {
        return "cannot connect through proxy " + proxy + ": " + SystemText(code);
      }
      return "cannot connect to " + where + ": " + SystemText(code);
    case ERROR_WINHTTP_TIMEOUT:
    case WSAETIMEDOUT:  // what Wine's WinHTTP reports instead
      return "no reply from " + where + " within " + std::to_string(request.TimeoutMs / 1000) +
             " s";
    default:
      if (!request.ProxyHost.empty()) {
        return "request through proxy " + proxy + " failed: " + SystemText(code);
      }
      return "request to " + where + " failed: " + SystemText(code);
  }
}

std::string RetryAfter(HINTERNET request) {
  wchar_t value[128];
  DWORD size = sizeof value;
  if (!WinHttpQueryHeaders(request, WINHTTP_QUERY_CUSTOM, L"Retry-After", value, &size,
                           WINHTTP_NO_HEADER_INDEX)) {
    return {};
  }
  std::string text = Utf8FromWide(std::wstring_view(value, size / sizeof(wchar_t)));
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.pop_back();
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.erase(0, 1);
  return text;
}

std::string BodyStart(HINTERNET request) {
  std::string start;
  char buffer[kHttpBodyStartBytes];
  while (start.size() < kHttpBodyStartBytes) {
    DWORD got = 0;
    const DWORD want = static_cast<DWORD>(kHttpBodyStartBytes - start.size());
    if (!WinHttpReadData(request, buffer, want, &got) || got == 0) break;
    start.append(buffer, got);
  }
  return start;
}

}  // namespace

HttpReply HttpGet(const HttpRequest& request) {
  HttpReply reply;
  Target target;
  if (!CrackUrl(request.Url, target)) {
    reply.Failure = "not a usable http or https address: " + request.Url;
    return reply;
  }
  if (!request.ExtraCaFile.empty()) {
    reply.Failure = "an extra certificate file is not supported by WinHTTP";
    return reply;
  }
  const std::wstring agent = WideFromUtf8(request.UserAgent);
  const std::wstring proxy =
      WideFromUtf8(request.ProxyHost + ":" + std::to_string(request.ProxyPort));
  // Only the proxy of the settings: never the system's, so both programs behave alike.
  const bool viaProxy = !request.ProxyHost.empty();
  Handle session(WinHttpOpen(
      agent.c_str(), viaProxy ? WINHTTP_ACCESS_TYPE_NAMED_PROXY : WINHTTP_ACCESS_TYPE_NO_PROXY,
      viaProxy ? proxy.c_str() : WINHTTP_NO_PROXY_NAME, WINHTTP_NO_PROXY_BYPASS, 0));
  SecureFailure secure;
  if (!session) {
    reply.Failure = FailureText(GetLastError(), target, request, secure);
    return reply;
  }
  const int timeout = request.TimeoutMs;
  WinHttpSetTimeouts(session.Value, timeout, timeout, timeout, timeout);
  WinHttpSetStatusCallback(session.Value, OnStatus, WINHTTP_CALLBACK_FLAG_SECURE_FAILURE, 0);

  Handle connection(WinHttpConnect(session.Value, target.Host.c_str(), target.Port, 0));
  Handle call(connection
                  ? WinHttpOpenRequest(connection.Value, L"GET", target.PathAndQuery.c_str(),
                                       nullptr, WINHTTP_NO_REFERER, WINHTTP_DEFAULT_ACCEPT_TYPES,
                                       target.Secure ? WINHTTP_FLAG_SECURE : 0)
                  : nullptr);
  if (call) {
    // Set on the request as well: not every WinHTTP passes the session's timeouts down.
    WinHttpSetTimeouts(call.Value, timeout, timeout, timeout, timeout);
    DWORD responseTimeout = static_cast<DWORD>(timeout);
    WinHttpSetOption(call.Value, WINHTTP_OPTION_RECEIVE_RESPONSE_TIMEOUT, &responseTimeout,
                     sizeof responseTimeout);
    // Redirects are answers to judge, not to follow.
    DWORD policy = WINHTTP_OPTION_REDIRECT_POLICY_NEVER;
    WinHttpSetOption(call.Value, WINHTTP_OPTION_REDIRECT_POLICY, &policy, sizeof policy);
  }
  const bool answered =
      call &&
      WinHttpSendRequest(call.Value, WINHTTP_NO_ADDITIONAL_HEADERS, 0, WINHTTP_NO_REQUEST_DATA, 0,
                         0, reinterpret_cast<DWORD_PTR>(&secure)) &&
      WinHttpReceiveResponse(call.Value, nullptr);
  if (!answered) {
    reply.Failure = FailureText(GetLastError(), target, request, secure);
    return reply;
  }
  DWORD status = 0;
  DWORD size = sizeof status;
  WinHttpQueryHeaders(call.Value, WINHTTP_QUERY_STATUS_CODE | WINHTTP_QUERY_FLAG_NUMBER,
                      WINHTTP_HEADER_NAME_BY_INDEX, &status, &size, WINHTTP_NO_HEADER_INDEX);
  reply.Replied = true;
  reply.Status = static_cast<int>(status);
  reply.RetryAfter = RetryAfter(call.Value);
  reply.BodyStart = BodyStart(call.Value);
  return reply;
}

}  // namespace platform
