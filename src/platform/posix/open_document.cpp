#include "platform/open_document.h"

#include <spawn.h>
#include <sys/wait.h>

#include <cerrno>

extern char** environ;

namespace platform {

// xdg-open picks the desktop's default program. The path is one argument word, never shell text.
SystemError OpenWithDefaultProgram(const std::string& path) {
  // A name starting with "-" would read as an option of xdg-open.
  std::string argument = !path.empty() && path[0] == '-' ? "./" + path : path;
  char program[] = "xdg-open";
  char* argv[] = {program, argument.data(), nullptr};
  pid_t child = 0;
  int failed = ::posix_spawnp(&child, program, nullptr, nullptr, argv, environ);
  if (failed != 0) return SystemError{failed, "xdg-open: " + SystemErrorText(failed)};
  int status = 0;
  while (::waitpid(child, &status, 0) < 0) {
    if (errno != EINTR) return SystemError{errno, "xdg-open: " + SystemErrorText(errno)};
  }
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return OwnError("xdg-open could not open it");
  return {};
}

}  // namespace platform
