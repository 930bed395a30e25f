#include "core/fatal.h"

#include <atomic>

#include "core/seams.h"
#include "platform/process.h"
#include "platform/ui.h"

namespace {

constexpr char kFatalTitle[] = "Erreur";
constexpr int kExitCode = 0;

std::atomic<int> fatalExitCode{kExitCode};

std::function<void()>& Hook() {
  static std::function<void()> hook;
  return hook;
}

[[noreturn]] void EndProgram(int code) {
  if (Hook()) Hook()();
  GetSeams().Exit(code);
  // Only a replaced Exit can come back here; the process must still end, and with that code.
  platform::ExitProcessNow(code);
}

}  // namespace

void SetShutdownHook(std::function<void()> hook) {
  Hook() = std::move(hook);
}

void SetFatalExitCode(int code) {
  fatalExitCode = code;
}

void FatalCheck(int result, const char* callName) {
  if (result != 0) return;
  ui::ShowMessageBox(kFatalTitle, callName, ui::BoxIcon::Error);
  EndProgram(fatalExitCode);
}

void Shutdown() {
  EndProgram(kExitCode);
}

void ShutdownFailed(int code) {
  EndProgram(code);
}
