#pragma once
// Where the POSIX password protection (platform/protect.h) keeps its key. The Linux program puts
// the key beside its settings, so that the password an administrator saves for the service's
// folder is readable by the service's user.

#include <string>

namespace platform {

// From now on the key is the file at path (0600, made at the first protection). Lines protected
// with the per-user key of earlier versions ($XDG_CONFIG_HOME/barovane/password.key) still open;
// the next save protects them with this key. Without a call, the per-user key is used.
void UseSecretKeyFile(const std::string& path);

}  // namespace platform
