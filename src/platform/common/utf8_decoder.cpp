#include "platform/common/utf8_decoder.h"

#include <cstdint>

namespace platform {
namespace {

constexpr char16_t kReplacement = u'\uFFFD';

// How many bytes follow the lead byte, or -1 if the byte cannot begin a character (a
// continuation byte, or a lead of an overlong or out-of-range form).
int FollowingBytes(uint8_t lead) {
  if (lead < 0x80) return 0;
  if (lead >= 0xC2 && lead <= 0xDF) return 1;
  if (lead >= 0xE0 && lead <= 0xEF) return 2;
  if (lead >= 0xF0 && lead <= 0xF4) return 3;
  return -1;
}

// The second byte's range rules out overlong forms, surrogates and code points past U+10FFFF.
bool ContinuesAt(uint8_t lead, size_t position, uint8_t byte) {
  if (position == 1) {
    if (lead == 0xE0) return byte >= 0xA0 && byte <= 0xBF;
    if (lead == 0xED) return byte >= 0x80 && byte <= 0x9F;
    if (lead == 0xF0) return byte >= 0x90 && byte <= 0xBF;
    if (lead == 0xF4) return byte >= 0x80 && byte <= 0x8F;
  }
  return byte >= 0x80 && byte <= 0xBF;
}

void AppendCodePoint(uint32_t code, std::u16string& out) {
  if (code < 0x10000) {
    out += static_cast<char16_t>(code);
    return;
  }
  code -= 0x10000;
  out += static_cast<char16_t>(0xD800 + (code >> 10));
  out += static_cast<char16_t>(0xDC00 + (code & 0x3FF));
}

}  // namespace

std::u16string Utf8Decoder::Decode(std::string_view bytes) {
  const std::string text = held_ + std::string(bytes);
  held_.clear();
  std::u16string out;
  out.reserve(text.size());
  size_t i = 0;
  while (i < text.size()) {
    const auto lead = static_cast<uint8_t>(text[i]);
    const int following = FollowingBytes(lead);
    if (following < 0) {
      out += kReplacement;
      ++i;
      continue;
    }
    uint32_t code = following == 0 ? lead : lead & (0x3F >> following);
    size_t length = 1;
    while (length <= static_cast<size_t>(following) && i + length < text.size() &&
           ContinuesAt(lead, length, static_cast<uint8_t>(text[i + length]))) {
      code = (code << 6) | (static_cast<uint8_t>(text[i + length]) & 0x3F);
      ++length;
    }
    if (length == static_cast<size_t>(following) + 1) {
      AppendCodePoint(code, out);
    } else if (i + length == text.size()) {
      // Valid so far and cut off by the end of this write: the rest may come with the next.
      held_ = text.substr(i);
    } else {
      out += kReplacement;
    }
    i += length;
  }
  return out;
}

}  // namespace platform
