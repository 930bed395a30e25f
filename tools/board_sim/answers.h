#pragma once
// The texts the simulated board sends back, each ending in "Z".
#include <random>
#include <string>

#include "board_model.h"

// Calibration data of the two sensor entries (pressure/temperature, then humidity).
inline constexpr char kPressureSensorData[] = "0590F92E248AE3B0A2";
inline constexpr char kHumiditySensorData[] = "07090186A0989680";

std::string IdentityAnswer();
// sequence is any number; it fills characters that the reader ignores.
std::string MeasurementAnswer(const Counts& counts, int sequence);
// Random bytes of about an answer's length, none of them "Z".
std::string GarbageAnswer(std::mt19937& random);
