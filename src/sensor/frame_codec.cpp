#include "sensor/frame_codec.h"
int32_t HexToInt(std::string_view) { return 0; }
std::vector<uint8_t> HexToBytes(std::string_view, int) { return {}; }
uint8_t FrameChecksum(std::string_view, int) { return 0; }
std::string BuildFrame(std::string_view) { return {}; }
void ParseIdentity(std::string_view, StationRecord&) {}
std::string_view Substring(std::string_view, int, int) { return {}; }
