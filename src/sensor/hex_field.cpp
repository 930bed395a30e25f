#include "sensor/hex_field.h"

#include "sensor/frame_codec.h"

int32_t HexField(std::string_view text, int start, int pairs) {
  uint32_t value = 0;
  for (int i = 0; i < pairs; ++i) {
    uint32_t pair = static_cast<uint32_t>(HexToInt(Substring(text, start + 2 * i, 2)));
    value = (value << 8) | pair;
  }
  return static_cast<int32_t>(value);
}
