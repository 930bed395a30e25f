#include "core/fatal.h"

#include "core/seams.h"
#include "platform/process.h"
#include "platform/ui.h"

namespace {

constexpr char kFatalTitle[] = "Erreur";
constexpr int kExitCode = 0;

std::function<void()>& Hook() {
  static std::function<void()> hook;
  return hook;
}

}  // namespace

void SetShutdownHook(std::function<void()> hook) {
  Hook() = std::move(hook);
}

void FatalCheck(int result, const char* callName) {
  if (result != 0) return;
  ui::ShowMessageBox(kFatalTitle, callName, ui::BoxIcon::Error);
  Shutdown();
}

void Shutdown() {
  if (Hook()) Hook()();
  GetSeams().Exit(kExitCode);
  // Only a replaced Exit can come back here; the process must still end, and with code 0.
  platform::ExitProcessNow(kExitCode);
}
