#pragma once
// Number texts shared by the log line, the readout, the upload and the settings.
#include <cstdint>
#include <string>
#include <string_view>

// Fixed-point with six decimals (value widened to double, rounded at the sixth), trailing zeros
// and a bare point dropped, then cut (not rounded) to maxDecimals. Non-finite values give
// "nan", "inf" and "-inf".
std::string FormatDecimal(float value, int maxDecimals);

// Optional "-" then decimal digits; the empty text gives 0. Other text: see decimal_text.cpp.
int32_t ParseInteger(std::string_view text);
