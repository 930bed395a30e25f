// What one reading costs the acquisition thread beyond the serial wait: both decodings, the log
// line text and the upload request text.
#include <benchmark/benchmark.h>

#include "measure/humidity.h"
#include "measure/log_file.h"
#include "measure/pressure_temperature.h"
#include "publish/home_assistant.h"
#include "sensor/station_record.h"
#include "upload/upload_request.h"

namespace {

void OneReading(benchmark::State& state) {
  StationRecord& station = GetStation();
  station.Sensors[0].DataHex = "0590F92E248AE3B0A2";
  station.Sensors[1].DataHex = "07090186A0989680";
  station.Altitude = 150.0f;
  const std::string answer = "M01004D1C75EA00012C";
  const platform::DateTime time{2002, 2, 24, 9, 5, 9};
  UploadTarget target;
  target.StationId = "TEST01";
  target.ServerHost = "192.0.2.10";
  target.ServerPort = 80;
  for (auto _ : state) {
    DecodePressureTemperature(answer, station);
    DecodeHumidity(answer, station);
    std::string line = FormatLogLine(time, station.Temperature, station.Pressure, station.Humidity);
    std::string request =
        BuildUploadRequest(target, time, station.Temperature, station.Pressure, station.Humidity);
    benchmark::DoNotOptimize(line);
    benchmark::DoNotOptimize(request);
  }
}
BENCHMARK(OneReading);

// What publishing adds on the acquisition thread: the state message's text (the queueing is a
// move under a lock).
void StateMessage(benchmark::State& state) {
  const platform::DateTime utc{2026, 12, 16, 13, 5, 0};
  for (auto _ : state) {
    std::string payload = publish::StatePayload(utc, 20.1f, 1013.2f, 55.0f);
    benchmark::DoNotOptimize(payload);
  }
}
BENCHMARK(StateMessage);

}  // namespace

BENCHMARK_MAIN();
