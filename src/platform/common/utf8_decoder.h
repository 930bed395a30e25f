#pragma once
// UTF-8 to UTF-16 for a console that takes UTF-16 (WriteConsoleW), one write at a time. A
// character whose bytes are split between two writes is held back until the rest arrives, so it
// is neither lost nor shown as two replacement marks. Bytes that are not UTF-8 each become U+FFFD
// (a sequence cut short by a byte that cannot continue it counts as one), as the Unicode
// standard recommends and MultiByteToWideChar does.
#include <string>
#include <string_view>

namespace platform {

class Utf8Decoder {
 public:
  // The UTF-16 of every character completed by bytes (with what an earlier call held back).
  std::u16string Decode(std::string_view bytes);

 private:
  std::string held_;
};

}  // namespace platform
