#include "platform/files.h"
namespace platform {
std::optional<std::string> ReadWholeFile(const std::string&) { return std::nullopt; }
bool ReplaceFileSafely(const std::string&, std::string_view) { return false; }
void RemoveStaleTemporary(const std::string&) {}
}  // namespace platform
