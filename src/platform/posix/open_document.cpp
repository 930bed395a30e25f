#include "platform/open_document.h"

#include <spawn.h>
#include <sys/wait.h>

#include <cerrno>
#include <cstring>

extern char** environ;

namespace platform {

// xdg-open picks the desktop's default program. The path is one argument word, never shell text.
bool OpenWithDefaultProgram(const std::string& path, std::string* error) {
  // A name starting with "-" would read as an option of xdg-open.
  std::string argument = !path.empty() && path[0] == '-' ? "./" + path : path;
  char program[] = "xdg-open";
  char* argv[] = {program, argument.data(), nullptr};
  pid_t child = 0;
  int failed = ::posix_spawnp(&child, program, nullptr, nullptr, argv, environ);
  if (failed != 0) {
    *error = std::string("xdg-open: ") + std::strerror(failed);
    return false;
  }
  int status = 0;
  while (::waitpid(child, &status, 0) < 0) {
    if (errno != EINTR) {
      *error = std::string("xdg-open: ") + std::strerror(errno);
      return false;
    }
  }
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    *error = "xdg-open could not open it";
    return false;
  }
  return true;
}

}  // namespace platform
