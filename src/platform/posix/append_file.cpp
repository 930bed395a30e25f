#include "platform/files.h"
namespace platform {
std::unique_ptr<AppendFile> OpenAppendFile(const std::string&) { return nullptr; }
}  // namespace platform
