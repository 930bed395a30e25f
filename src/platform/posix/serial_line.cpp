#include "platform/serial_line.h"
namespace platform {
std::unique_ptr<SerialLine> OpenSerialLine(const std::string&) { return nullptr; }
}  // namespace platform
