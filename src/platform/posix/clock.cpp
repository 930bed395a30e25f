#include "platform/clock.h"
namespace platform {
DateTime ReadLocalTime() { return {}; }
DateTime ReadUtcTime() { return {}; }
void SleepMilliseconds(uint32_t) {}
}  // namespace platform
