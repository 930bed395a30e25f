#pragma once
// The simulated board's calibration and the weather it pretends to measure.
//
// The forward conversions (raw counts to readings) are this simulator's own plain
// double-precision code, kept apart from the program's decoding on purpose: tests compare what
// the program logs with what the simulator meant, so a fault in either side shows up.
#include <string>

struct Readings {
  double Temperature = 0;  // degrees Celsius
  double Pressure = 0;     // hPa reduced to sea level
  double Humidity = 0;     // percent
};

struct Counts {
  int D1 = 0;  // pressure count
  int D2 = 0;  // temperature count
  int N = 0;   // humidity count
};

class BoardModel {
 public:
  // pressureData and humidityData are the hex data of sensor entries 0 and 1.
  BoardModel(const std::string& pressureData, const std::string& humidityData,
             double altitudeMetres);

  Readings Decode(const Counts& counts) const;
  // The counts whose decoded readings come closest to the wanted ones.
  Counts Encode(const Readings& wanted) const;

 private:
  struct Temperature {
    double Celsius;
    double Delta;  // dT, which the pressure compensation needs too
  };
  Temperature DecodeTemperature(int d2) const;
  double DecodePressure(int d1, double delta) const;
  double DecodeHumidity(int n, double celsius) const;

  int C1_, C2_, C3_, C4_, C5_, C6_;
  int Exponent_, ReferenceR_, ParallelR_;
  double SeaLevelFactor_;
};

// Slow drifts around a mild day; seconds is the time since the simulator started.
Readings DriftingWeather(double seconds);
