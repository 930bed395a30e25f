#pragma once
// Where the POSIX password protection (platform/protect.h) keeps its key. The Linux program puts
// the key beside its settings, so that the password an administrator saves for the service's
// folder is readable by the service's user.
//
// A key is used only when it is a regular file (not a link) of the right size that nobody but
// its owner may read or write: as ssh treats a private key, one that others could read is
// refused, so the password it protects is then read as not set.

#include <string>

#include "platform/system_error.h"

namespace platform {

// From now on the key is the file at path (0600, made at the first protection). Lines protected
// with the per-user key of earlier versions ($XDG_CONFIG_HOME/barovane/password.key) still open;
// the next save protects them with this key. Without a call, the per-user key is used.
void UseSecretKeyFile(const std::string& path);

enum class KeyState {
  Usable,
  Missing,     // made at the first protection
  Damaged,     // wrong size (an empty file), not a regular file, a link
  TooOpen,     // others may read or write it
  Unreadable,  // it cannot be opened (permissions, I/O error)
};
struct KeyCheck {
  KeyState State = KeyState::Missing;
  std::string Path;
  std::string Reason;  // why it cannot be used, as "it is empty"; empty when usable or missing
};
// The state of the key that protects from now on.
KeyCheck CheckSecretKey();

// Puts a new random key in place of the current one (whatever it holds), 0600. Lines protected
// with the old key cannot be read any more. The reason on failure (the old key is then left as
// it was).
SystemError ReplaceSecretKey();

}  // namespace platform
