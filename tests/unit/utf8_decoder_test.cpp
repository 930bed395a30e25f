#include "platform/common/utf8_decoder.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// A path outside every single-byte code page, with a character beyond U+FFFF (a surrogate pair).
constexpr char kMixed[] =
    "C:\\Users\\\xC5\x81ukasz \xCE\xA9\xCE\xBC\xCE\xAD\xCE\xB3\xCE\xB1 \xD0\xAE\xD0\xBB\xD0\xB8"
    "\xD1\x8F \xE2\x82\xAC \xF0\x9F\x8C\xA7\r\n";
const std::u16string kMixedUtf16 =
    u"C:\\Users\\\u0141ukasz \u03A9\u03BC\u03AD\u03B3\u03B1 \u042E\u043B\u0438\u044F "
    u"\u20AC \U0001F327\r\n";

std::u16string DecodeInPieces(const std::vector<std::string>& pieces) {
  platform::Utf8Decoder decoder;
  std::u16string out;
  for (const std::string& piece : pieces) out += decoder.Decode(piece);
  return out;
}

TEST(Utf8Decoder, TextSplitAnywhereComesOutWhole) {
  const std::string text = kMixed;
  EXPECT_EQ(DecodeInPieces({text}), kMixedUtf16);
  for (size_t cut = 0; cut <= text.size(); ++cut)
    EXPECT_EQ(DecodeInPieces({text.substr(0, cut), text.substr(cut)}), kMixedUtf16)
        << "cut after byte " << cut;
  std::vector<std::string> bytes;
  for (char c : text) bytes.emplace_back(1, c);
  EXPECT_EQ(DecodeInPieces(bytes), kMixedUtf16);
}

TEST(Utf8Decoder, HoldsBackOnlyAnIncompleteCharacter) {
  platform::Utf8Decoder decoder;
  EXPECT_EQ(decoder.Decode("a\xF0\x9F"), u"a");
  EXPECT_EQ(decoder.Decode("\x8C"), u"");
  EXPECT_EQ(decoder.Decode("\xA7z"), u"\U0001F327z");
}

TEST(Utf8Decoder, BytesThatAreNotUtf8BecomeReplacementMarks) {
  struct Case {
    const char* Name;
    std::vector<std::string> Pieces;
    std::u16string Expected;
  };
  const Case cases[] = {
      {"lone continuation byte", {"a\x80z"}, u"a\uFFFDz"},
      {"byte that is never UTF-8", {"\xFF\xF5z"}, u"\uFFFD\uFFFDz"},
      {"overlong two-byte form", {"\xC0\xAF"}, u"\uFFFD\uFFFD"},
      {"overlong three-byte form", {"\xE0\x80\xAF"}, u"\uFFFD\uFFFD\uFFFD"},
      {"encoded surrogate", {"\xED\xA0\x80"}, u"\uFFFD\uFFFD\uFFFD"},
      {"past U+10FFFF", {"\xF4\x90\x80\x80"}, u"\uFFFD\uFFFD\uFFFD\uFFFD"},
      {"sequence cut short by a letter", {"\xE2\x82z"}, u"\uFFFDz"},
      {"held-back start that the next write does not continue", {"\xE2\x82", "z"}, u"\uFFFDz"},
      {"held-back start followed by a new character", {"\xC5", "\xC5\x81"}, u"\uFFFD\u0141"},
  };
  for (const Case& c : cases) EXPECT_EQ(DecodeInPieces(c.Pieces), c.Expected) << c.Name;
}

}  // namespace
