#pragma once
// Per-user protection of the upload password in the preferences file.
// Windows: DPAPI (CryptProtectData). POSIX: libsodium secretbox with a random per-user key kept
// in a 0600 file under $XDG_CONFIG_HOME/barovane/ (or ~/.config/barovane/), made on first use.
#include <optional>
#include <string>
#include <string_view>

namespace platform {

// The protected form as one line of printable base64 text; nullopt on failure.
std::optional<std::string> ProtectSecret(std::string_view plain);
// The plain text back; nullopt when the text cannot be unprotected (damaged, other user).
std::optional<std::string> UnprotectSecret(std::string_view protectedText);

}  // namespace platform
