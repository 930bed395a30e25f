#pragma once
// Per-user protection of the upload password in the preferences file.
// Windows: DPAPI (CryptProtectData). POSIX: libsodium secretbox with a random key kept in a 0600
// file, made on first use: the one named by UseSecretKeyFile (platform/key_file.h), else a
// per-user one under $XDG_CONFIG_HOME/barovane/ (or ~/.config/barovane/).
#include <string>
#include <string_view>

#include "platform/system_error.h"

namespace platform {

// The protected form as one line of printable base64 text, or why it cannot be made (the key
// cannot be made or used).
Result<std::string> ProtectSecret(std::string_view plain);
// The plain text back, or why the text cannot be unprotected (damaged, another user's or key).
Result<std::string> UnprotectSecret(std::string_view protectedText);

}  // namespace platform
