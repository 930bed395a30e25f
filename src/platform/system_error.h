#pragma once
// Why a call to the operating system failed: its own code (errno, or GetLastError on Windows) and
// the system's text for it in UTF-8 ("Permission denied", "The process cannot access the file
// because it is being used by another process"), for a message that names the file or device
// and this reason. A platform call that can fail returns a SystemError (nothing else to give) or
// a Result (a value or the error); callers pass the error on rather than turning it into false.
//
//   if (platform::SystemError error = platform::ReplaceFileSafely(path, text); error.Failed())
//     Fail("cannot write " + path + ": " + error.Text);
// It has no conversion to bool on purpose: a call that returned true on success now returns an
// error, and `if (!Call())` must not compile with its meaning turned round.
#include <string>
#include <utility>
#include <variant>

namespace platform {

struct SystemError {
  // errno or GetLastError; 0 for a failure that no system code names (Text says what it is).
  int Code = 0;
  // The system's text for Code, without a final full stop or line end; empty when all went well.
  std::string Text;

  bool Failed() const { return Code != 0 || !Text.empty(); }
};

// The system's text for an errno value (POSIX) or a GetLastError code (Windows), in UTF-8 and in
// the user's language where the system has it. A code the system has no text for gives
// "error N".
std::string SystemErrorText(int code);
// The error of code with its text.
SystemError SystemErrorOf(int code);
// The calling thread's last error: errno on POSIX, GetLastError on Windows. Call it right after
// the failed call, before anything that may change it.
SystemError LastSystemError();
// True when error says that the file or a folder on its path does not exist (ENOENT;
// ERROR_FILE_NOT_FOUND, ERROR_PATH_NOT_FOUND): a file not made yet, as opposed to one that
// cannot be read.
bool IsNotFound(const SystemError& error);
// A failure of the program's own finding ("it is empty"), with no system code.
inline SystemError OwnError(std::string text) {
  return SystemError{0, std::move(text)};
}

// A value, or the error that kept it from being made.
template <typename T>
class Result {
 public:
  Result(T value) : state_(std::in_place_index<0>, std::move(value)) {}
  Result(SystemError error) : state_(std::in_place_index<1>, std::move(error)) {}

  bool Ok() const { return state_.index() == 0; }
  explicit operator bool() const { return Ok(); }
  T& Value() { return std::get<0>(state_); }
  const T& Value() const { return std::get<0>(state_); }
  T& operator*() { return Value(); }
  const T& operator*() const { return Value(); }
  T* operator->() { return &Value(); }
  const T* operator->() const { return &Value(); }
  // Equal to a value only when it holds one, as std::optional compares.
  template <typename U>
  bool operator==(const U& value) const {
    return Ok() && Value() == value;
  }
  // The error; empty when Ok.
  SystemError Error() const { return Ok() ? SystemError{} : std::get<1>(state_); }

 private:
  std::variant<T, SystemError> state_;
};

}  // namespace platform
