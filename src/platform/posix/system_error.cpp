#include "platform/system_error.h"

#include <cerrno>
#include <cstring>

namespace platform {
namespace {

// strerror_r comes in two kinds: the XSI one fills the buffer and returns 0, the GNU one returns
// the text (which may or may not be the buffer).
[[maybe_unused]] const char* TextOf(int result, const char* buffer) {
  return result == 0 ? buffer : nullptr;
}
[[maybe_unused]] const char* TextOf(const char* result, const char*) {
  return result;
}

}  // namespace

std::string SystemErrorText(int code) {
  char buffer[256] = {};
  const char* text = TextOf(::strerror_r(code, buffer, sizeof buffer), buffer);
  if (text == nullptr || *text == '\0') return "error " + std::to_string(code);
  return text;
}

SystemError SystemErrorOf(int code) {
  return SystemError{code, SystemErrorText(code)};
}

bool IsNotFound(const SystemError& error) {
  return error.Code == ENOENT;
}

SystemError LastSystemError() {
  return SystemErrorOf(errno);
}

}  // namespace platform
