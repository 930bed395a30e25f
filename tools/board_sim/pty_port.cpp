/*
 * Creates a pseudo-terminal, publishes its device under an optional symlink, and releases both on
 * destruction. Open must succeed before Link, which points at the device path that Open stores. If
 * Open fails halfway, the descriptors it already has stay in the members for the destructor to
 * close.
 */
#include "pty_port.h"

#include <fcntl.h>
#include <stdlib.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace {

// Reads errno, so call it before anything else can change that.
std::string Failed(const char* what) {
  return std::string(what) + ": " + std::strerror(errno);
}

void MakeRaw(int fd) {
  termios settings{};
  if (tcgetattr(fd, &settings) != 0) return;
  cfmakeraw(&settings);
  tcsetattr(fd, TCSANOW, &settings);
}

}  // namespace

PtyPort::~PtyPort() {
  if (!linkPath_.empty()) {
    // Remove the link only while it still names this run's device.
    char target[4096];
    // readlink adds no terminator, so n gives the length of the target.
    ssize_t n = readlink(linkPath_.c_str(), target, sizeof target - 1);
    if (n >= 0 && std::string(target, static_cast<size_t>(n)) == devicePath_)
      unlink(linkPath_.c_str());
  }
  if (keepAlive_ >= 0) close(keepAlive_);
  if (master_ >= 0) close(master_);
}

std::string PtyPort::Open() {
  master_ = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (master_ < 0) return Failed("posix_openpt");
  // The device end can be opened only after these two calls.
  if (grantpt(master_) != 0 || unlockpt(master_) != 0) return Failed("grantpt");
  const char* name = ptsname(master_);
  if (name == nullptr) return Failed("ptsname");
  devicePath_ = name;
  keepAlive_ = open(name, O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (keepAlive_ < 0) return Failed(name);
  // Until the program sets its own line mode, nothing must echo the board's answers back.
  MakeRaw(keepAlive_);
  MakeRaw(master_);
  fcntl(master_, F_SETFL, fcntl(master_, F_GETFL) | O_NONBLOCK);
  return {};
}

std::string PtyPort::Link(const std::string& linkPath) {
  struct stat info {};
  // lstat looks at the link itself, so a dangling symlink is found and replaced too.
  if (lstat(linkPath.c_str(), &info) == 0) {
    if (!S_ISLNK(info.st_mode)) return linkPath + ": exists and is no symlink";
    unlink(linkPath.c_str());
  }
  if (symlink(devicePath_.c_str(), linkPath.c_str()) != 0) return Failed("symlink");
  // Stored only after success, so the destructor leaves alone a path that was refused.
  linkPath_ = linkPath;
  return {};
}

int PtyPort::UnreadBytes() const {
  int count = 0;
  if (ioctl(keepAlive_, FIONREAD, &count) != 0) return 0;
  return count;
}
