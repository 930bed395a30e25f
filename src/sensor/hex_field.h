#pragma once
#include <cstdint>
#include <string_view>

// A field of `pairs` hex pairs from 1-based position `start`, most significant pair first: the
// value so far shifted left by 8 and OR-ed with the next pair. Pairs past the end of the text
// give what HexToInt gives for a short pair (-816 for an empty one); the shifts wrap in 32 bits
// instead of overflowing, so damaged text never leads to undefined behaviour.
int32_t HexField(std::string_view text, int start, int pairs);
