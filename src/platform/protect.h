#pragma once
// Per-user protection of the upload password in the preferences file.
// Windows: DPAPI (CryptProtectData). POSIX: libsodium secretbox with a random key kept in a 0600
// file, made on first use: the one named by UseSecretKeyFile (platform/key_file.h), else a
// per-user one under $XDG_CONFIG_HOME/barovane/ (or ~/.config/barovane/).
#include <optional>
#include <string>
#include <string_view>

namespace platform {

// The protected form as one line of printable base64 text; nullopt on failure.
std::optional<std::string> ProtectSecret(std::string_view plain);
// The plain text back; nullopt when the text cannot be unprotected (damaged, other user).
std::optional<std::string> UnprotectSecret(std::string_view protectedText);

}  // namespace platform
