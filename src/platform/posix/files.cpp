#include "platform/files.h"
namespace platform {
std::optional<std::string> ReadWholeFile(const std::string&) { return std::nullopt; }
bool ReplaceFileSafely(const std::string&, std::string_view) { return false; }
void RemoveStaleTemporary(const std::string&) {}
std::unique_ptr<AppendFile> OpenAppendFile(const std::string&) { return nullptr; }
}  // namespace platform
