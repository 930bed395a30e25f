/*
 * Checks that a reset station has no sensors and zero temperature.
 */
#include <gtest/gtest.h>

#include "sensor/station_record.h"

TEST(StationRecord, StartsEmpty) {
  ResetStation();
  EXPECT_EQ(GetStation().SensorCount, 0);
  EXPECT_EQ(GetStation().Temperature, 0.0f);
}
