#include "core/decimal_text.h"

#include <gtest/gtest.h>

#include <bit>
#include <cfloat>
#include <cstdint>
#include <limits>

namespace {

struct DecimalCase {
  float Value;
  int MaxDecimals;
  const char* Expected;
};

float StoredAsFloat(double value) {
  return static_cast<float>(value);
}

const float kCalibrationK = std::bit_cast<float>(uint32_t{0x3CF1E8E5});

TEST(FormatDecimal, FollowsTheFourSteps) {
  const DecimalCase cases[] = {
      // Two decimals: the upload request.
      {12.0f, 2, "12"},
      {12.5f, 2, "12.5"},
      {70.466003f, 2, "70.46"},
      {12.304999f, 2, "12.30"},  // the cut keeps its zero
      {StoredAsFloat(-3.25 * 9 / 5 + 32), 2, "26.15"},
      // One decimal: the log line and the readout. Cut, never rounded up.
      {45.099335f, 1, "45.0"},
      {99.96f, 1, "99.9"},
      {-4.9936519f, 1, "-4.9"},
      {-0.04f, 1, "-0.0"},
      {971.04462f, 1, "971.0"},
      {1022.8674f, 1, "1022.8"},
      {20.0f, 1, "20"},
      {100.0f, 1, "100"},
      // Six decimals: rounding happens at the sixth only.
      {StoredAsFloat(1000.0 * kCalibrationK), 6, "29.529999"},
      {1.5f, 6, "1.5"},
      {0.0078125f, 6, "0.007812"},            // exact tie: to the even digit
      {123456.7890625f, 6, "123456.789062"},  // exact tie again
      {0.0000006f, 6, "0.000001"},
      // No decimals: the point goes with them.
      {12.5f, 0, "12"},
      {-2.75f, 0, "-2"},
      {3.5f, -1, "3"},
  };
  for (const DecimalCase& c : cases)
    EXPECT_EQ(FormatDecimal(c.Value, c.MaxDecimals), c.Expected)
        << c.Value << " with " << c.MaxDecimals;
}

TEST(FormatDecimal, ExtremesAndZeros) {
  const char* const kFltMax = "340282346638528859811704183484516925440";
  EXPECT_EQ(FormatDecimal(FLT_MAX, 1), kFltMax);
  EXPECT_EQ(FormatDecimal(FLT_MAX, 6), kFltMax);
  EXPECT_EQ(FormatDecimal(-FLT_MAX, 2), std::string("-") + kFltMax);
  EXPECT_EQ(FormatDecimal(1e-45f, 1), "0");  // the smallest denormal
  EXPECT_EQ(FormatDecimal(FLT_MIN, 6), "0");
  EXPECT_EQ(FormatDecimal(0.0f, 1), "0");
  EXPECT_EQ(FormatDecimal(-0.0f, 1), "0");    // negative zero is not negative
  EXPECT_EQ(FormatDecimal(-1e-9f, 6), "-0");  // negative, rounds to zero
  EXPECT_EQ(FormatDecimal(-1e-45f, 2), "-0");
}

TEST(FormatDecimal, NonFiniteValues) {
  EXPECT_EQ(FormatDecimal(std::numeric_limits<float>::quiet_NaN(), 1), "nan");
  EXPECT_EQ(FormatDecimal(-std::numeric_limits<float>::quiet_NaN(), 1), "nan");
  EXPECT_EQ(FormatDecimal(std::numeric_limits<float>::infinity(), 2), "inf");
  EXPECT_EQ(FormatDecimal(-std::numeric_limits<float>::infinity(), 6), "-inf");
}

TEST(ParseInteger, DigitsSignAndOtherText) {
  const struct {
    const char* Text;
    int32_t Expected;
  } cases[] = {
      {"", 0},
      {"0", 0},
      {"42", 42},
      {"-25", -25},
      {"007", 7},
      {"-0", 0},
      {"2147483647", INT32_MAX},
      {"-2147483648", INT32_MIN},
      // Other text: the leading digits, saturated.
      {"2147483648", INT32_MAX},
      {"-2147483649", INT32_MIN},
      {"99999999999999999999999999", INT32_MAX},
      {"-99999999999999999999999999", INT32_MIN},
      {"12ab", 12},
      {"12 ", 12},
      {"abc", 0},
      {"-", 0},
      {"--5", 0},
      {"+5", 0},
      {" 5", 0},
  };
  for (const auto& c : cases) EXPECT_EQ(ParseInteger(c.Text), c.Expected) << '"' << c.Text << '"';
}

}  // namespace
