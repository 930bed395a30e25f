// Catch-up after an outage, as a destination does it: a log of missed readings (a week at five
// minutes), sent oldest first to a local server with no pause between requests, the place
// saved crash-safe after each. Then the steady state: CPU per live reading with one and with
// three destinations. Prints figures; scripts/bench-catch-up starts the server.
//
//   catch_up_bench URL [CA-FILE] [READINGS]
#include <sys/resource.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "measure/log_file.h"
#include "platform/file_reader.h"
#include "platform/files.h"
#include "platform/http_client.h"
#include "platform/time_zone.h"
#include "publish/catch_up.h"
#include "publish/place_store.h"
#include "publish/station_request.h"
#include "publish/utc_time.h"

namespace {

constexpr int64_t kReadingEverySeconds = 300;

int64_t NowMs() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(
             std::chrono::system_clock::now().time_since_epoch())
      .count();
}

double CpuSeconds() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
         static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

long PeakKilobytes() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_maxrss;
}

struct Bench {
  std::string Folder, LogPath;
  std::string Url, CaFile;
  std::unique_ptr<PlaceStore> Places;
  int Requests = 0, Refused = 0;

  CatchUpWorld World(const std::string& name) {
    CatchUpWorld world;
    world.NowMs = NowMs;
    world.EpochFromLocal = platform::EpochFromLocal;
    world.LocalFromEpoch = platform::LocalFromEpoch;
    world.OpenLog = [this]() -> std::unique_ptr<platform::FileReader> {
      auto log = platform::OpenFileReader(LogPath);
      return log ? std::move(*log) : nullptr;
    };
    world.Send = [this](const StationReading& reading) {
      StationDestination destination{StationPreset::Custom, Url, "BENCH", "secret", true};
      platform::HttpRequest request;
      request.Url = StationUploadUrl(destination, reading);
      request.ExtraCaFile = CaFile;
      request.UserAgent = "Barovane 1.2";
      platform::HttpReply reply = platform::HttpGet(request);
      ++Requests;
      if (!reply.Replied || reply.Status != 200) ++Refused;
      return reply;
    };
    world.SavePlace = [this, name](const LogPlace& place) {
      return Places->Save(name, place).Text;
    };
    world.Notice = [](const std::string& text) { std::fprintf(stderr, "%s\n", text.c_str()); };
    return world;
  }

  // Readings every five minutes up to now, in the log's own format and local time.
  void WriteLog(int readings) {
    std::string log;
    const int64_t now = NowMs() / 1000;
    for (int i = readings - 1; i >= 0; --i) {
      const int64_t at = now - i * kReadingEverySeconds;
      log += FormatLogLine(platform::LocalFromEpoch(at), 20.0f + static_cast<float>(i % 50) / 10,
                           1013.2f, 55.0f);
    }
    platform::ReplaceFileSafely(LogPath, log);
  }
};

void RunUntilIdle(CatchUp& destination) {
  for (;;) {
    const int64_t wait = destination.Step();
    if (wait == CatchUp::kIdle) return;
    if (wait > 0) std::this_thread::sleep_for(std::chrono::milliseconds(wait));
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: catch_up_bench URL [CA-FILE] [READINGS]\n");
    return 2;
  }
  Bench bench;
  bench.Url = argv[1];
  bench.CaFile = argc > 2 ? argv[2] : "";
  const int readings = argc > 3 ? std::atoi(argv[3]) : 2000;
  bench.Folder = (std::filesystem::temp_directory_path() /
                  ("barovane-catch-up-bench-" + std::to_string(NowMs())))
                     .string();
  std::filesystem::create_directories(bench.Folder);
  bench.LogPath = bench.Folder + "/" + kLogFileName;
  bench.Places = std::make_unique<PlaceStore>(bench.Folder + "/" + kPlacesFileName);
  bench.WriteLog(readings);

  // The outage: the destination knew the log from its start and missed all of it.
  const long memoryBefore = PeakKilobytes();
  const double cpuBefore = CpuSeconds();
  const int64_t started = NowMs();
  CatchUp missed("bench", {0, 7}, LogPlace{}, bench.World("bench"));
  RunUntilIdle(missed);
  const double seconds = static_cast<double>(NowMs() - started) / 1000;
  const double cpu = CpuSeconds() - cpuBefore;
  std::printf("catch-up of %d missed readings to %s\n", readings, bench.Url.c_str());
  std::printf("  requests %d (refused %d), place now at byte %lld of %lld\n", bench.Requests,
              bench.Refused, static_cast<long long>(missed.Place().End),
              static_cast<long long>(std::filesystem::file_size(bench.LogPath)));
  std::printf("  time %.2f s (%.2f ms a reading)\n", seconds, seconds * 1000 / readings);
  std::printf("  CPU %.2f s (%.3f ms a reading)\n", cpu, cpu * 1000 / readings);
  std::printf("  peak resident memory %.1f MB (%.1f MB before)\n",
              static_cast<double>(PeakKilobytes()) / 1024,
              static_cast<double>(memoryBefore) / 1024);

  // Steady state: each new reading goes live to every destination.
  constexpr int kLive = 200;
  for (const int destinations : {1, 3}) {
    std::vector<std::unique_ptr<CatchUp>> all;
    for (int d = 0; d < destinations; ++d) {
      const std::string name = "steady" + std::to_string(d);
      all.push_back(
          std::make_unique<CatchUp>(name, CatchUpRules{0, 7}, std::nullopt, bench.World(name)));
      RunUntilIdle(*all.back());  // starts at the log's end
    }
    const double cpuStart = CpuSeconds();
    for (int i = 0; i < kLive; ++i) {
      const int64_t now = NowMs() / 1000;
      const std::string line = FormatLogLine(platform::LocalFromEpoch(now), 21.5f, 1013.2f, 55.0f);
      auto file = std::move(*platform::OpenAppendFile(bench.LogPath));
      file->Append(line);
      const int64_t end = file->Size();
      for (auto& destination : all) {
        destination->Live({{UtcFromEpoch(now), 21.5f, 1013.2f, 55.0f}, end});
        RunUntilIdle(*destination);
      }
    }
    const double perReading = (CpuSeconds() - cpuStart) * 1000 / kLive;
    std::printf("steady state, %d destination%s: CPU %.3f ms a reading (%.3f ms a request)\n",
                destinations, destinations == 1 ? "" : "s", perReading, perReading / destinations);
  }
  std::filesystem::remove_all(bench.Folder);
  return bench.Refused == 0 ? 0 : 1;
}
