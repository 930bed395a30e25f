#pragma once
// Number texts shared by the log line, the readout, the upload and the settings.
#include <cstdint>
#include <string>
#include <string_view>

// Fixed-point with six decimals (value widened to double, rounded to nearest at the sixth; an
// exact tie goes to the even digit), trailing zeros and a bare point dropped, then cut (not
// rounded) to maxDecimals (a negative count counts as 0). Whole numbers carry no point.
// The sign follows the value, not the rounded text: a negative value that rounds to zero at
// the sixth decimal gives "-0" (-1e-9 -> "-0.000000" -> "-0"), and -0.04 with one decimal gives
// "-0.0"; negative zero itself is not negative and gives "0". Non-finite values give "nan",
// "inf" and "-inf". Exact for every float, FLT_MAX and denormals included.
std::string FormatDecimal(float value, int maxDecimals);

// Optional "-" then decimal digits; the empty text gives 0. Any other text is not refused: the
// digits right after the optional "-" are taken up to the first other character (none gives 0,
// so "abc", "-", " 5" and "+5" give 0, "12ab" gives 12), and a value beyond the 32-bit range
// saturates to INT32_MIN or INT32_MAX.
int32_t ParseInteger(std::string_view text);
