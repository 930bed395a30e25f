#include "platform/protect.h"
namespace platform {
std::optional<std::string> ProtectSecret(std::string_view) { return std::nullopt; }
std::optional<std::string> UnprotectSecret(std::string_view) { return std::nullopt; }
}  // namespace platform
