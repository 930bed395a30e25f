#include "publish/catch_up.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "measure/log_file.h"
#include "publish/destination_worker.h"
#include "publish/utc_time.h"

namespace {

constexpr int64_t kSecond = 1000;
constexpr int64_t kMinute = 60 * kSecond;
constexpr int64_t kHour = 60 * kMinute;
constexpr int64_t kDay = 24 * kHour;
// The machine's zone in these tests is an hour ahead of UTC, so a logged minute and its
// dateutc differ by the zone's rules, not by chance.
constexpr int64_t kZoneSeconds = 3600;
constexpr int64_t kReadingEvery = 5 * kMinute;

// Thrown by a fake to stop the engine where a killed program would have stopped.
struct Killed {};

// Barovane.log in memory; counts what is read, to show the log is read in pieces.
class StringLog : public platform::FileReader {
 public:
  explicit StringLog(std::shared_ptr<std::string> bytes, size_t* largestRead, size_t* bytesRead)
      : bytes_(std::move(bytes)), largestRead_(largestRead), bytesRead_(bytesRead) {}
  int64_t Size() override { return static_cast<int64_t>(bytes_->size()); }
  int64_t ReadAt(int64_t offset, char* buffer, int64_t size) override {
    *largestRead_ = std::max(*largestRead_, static_cast<size_t>(size));
    if (offset >= Size()) return 0;
    const size_t count =
        std::min(static_cast<size_t>(size), bytes_->size() - static_cast<size_t>(offset));
    std::copy_n(bytes_->data() + offset, count, buffer);
    *bytesRead_ += count;
    return static_cast<int64_t>(count);
  }

 private:
  std::shared_ptr<std::string> bytes_;
  size_t* largestRead_;
  size_t* bytesRead_;
};

platform::HttpReply Reply(int status, std::string body = "success", std::string retryAfter = "") {
  platform::HttpReply reply;
  reply.Replied = true;
  reply.Status = status;
  reply.BodyStart = std::move(body);
  reply.RetryAfter = std::move(retryAfter);
  return reply;
}

platform::HttpReply NoReply() {
  platform::HttpReply reply;
  reply.Failure = "cannot connect to wx.example.org:443: Connection refused";
  return reply;
}

struct Request {
  int64_t AtMs;
  StationReading Reading;
  bool Accepted;
};

// A reading's number is its temperature; its time says whether it went live or from the log.
int Number(const Request& request) {
  return static_cast<int>(request.Reading.Temperature);
}

// The station, its log, the clock and the service, for one destination "wx".
struct Simulation {
  std::shared_ptr<std::string> Log = std::make_shared<std::string>();
  int64_t NowMs = EpochFromUtc({2026, 12, 16, 12, 0, 7}) * kSecond;
  std::function<platform::HttpReply(int64_t nowMs)> Service = [](int64_t) { return Reply(200); };
  std::vector<Request> Requests;
  std::optional<LogPlace> Saved;
  std::vector<std::string> Notices;
  std::function<void(int call)> BeforeSend = [](int) {};
  std::function<void(int save)> BeforeSave = [](int) {};
  std::string SaveProblem;  // set: every save fails with it
  int Readings = 0;
  int64_t NextReading = -1;
  size_t LargestRead = 0, BytesRead = 0;

  CatchUpWorld World() {
    CatchUpWorld world;
    world.NowMs = [this] { return NowMs; };
    world.EpochFromLocal = [](const platform::DateTime& local) -> std::optional<int64_t> {
      return EpochFromUtc(local) - kZoneSeconds;
    };
    world.LocalFromEpoch = [](int64_t seconds) { return UtcFromEpoch(seconds + kZoneSeconds); };
    world.OpenLog = [this] { return std::make_unique<StringLog>(Log, &LargestRead, &BytesRead); };
    world.Send = [this](const StationReading& reading) {
      BeforeSend(static_cast<int>(Requests.size()) + 1);
      platform::HttpReply reply = Service(NowMs);
      const bool accepted =
          reply.Replied && reply.Status / 100 == 2 && reply.BodyStart.rfind("ERROR", 0) != 0;
      Requests.push_back({NowMs, reading, accepted});
      return reply;
    };
    world.SavePlace = [this, saves = 0](const LogPlace& place) mutable {
      BeforeSave(++saves);
      if (!SaveProblem.empty()) return SaveProblem;
      Saved = place;
      return std::string();
    };
    world.Notice = [this](const std::string& text) { Notices.push_back(text); };
    return world;
  }

  // A reading taken now: logged in local time, handed over live with its full UTC time.
  LiveReading Take() {
    const int number = Readings++;
    const int64_t seconds = NowMs / kSecond;
    const float temperature = static_cast<float>(number);
    const float pressure = 1000.0f + static_cast<float>(number);
    *Log += FormatLogLine(UtcFromEpoch(seconds + kZoneSeconds), temperature, pressure, 50.0f);
    return {{UtcFromEpoch(seconds), temperature, pressure, 50.0f},
            static_cast<int64_t>(Log->size())};
  }

  // Readings logged while no destination was running, the last one now.
  void LogMissed(int count, int64_t every) {
    const int64_t now = NowMs;
    for (int i = count - 1; i >= 0; --i) {
      NowMs = now - i * every;
      Take();
    }
    NowMs = now;
  }

  // Runs the destination until untilMs, taking a reading every kReadingEvery (when takeReadings).
  void Run(CatchUp& engine, int64_t untilMs, bool takeReadings = true) {
    int64_t& nextReading = NextReading;
    if (nextReading < 0) nextReading = NowMs;
    for (int guard = 0; guard < 100000; ++guard) {
      if (takeReadings && NowMs >= nextReading) {
        engine.Live(Take());
        nextReading += kReadingEvery;
      }
      const int64_t wait = engine.Step();
      int64_t next = takeReadings ? nextReading : untilMs + 1;
      if (wait != CatchUp::kIdle) next = std::min(next, NowMs + wait);
      if (next > untilMs) return;
      NowMs = next;
    }
    FAIL() << "the destination never settled";
  }

  std::vector<Request> Accepted() const {
    std::vector<Request> accepted;
    for (const Request& request : Requests) {
      if (request.Accepted) accepted.push_back(request);
    }
    return accepted;
  }
};

// A reading's time as the service gets it: live ones to the second, caught-up ones at the
// logged minute, converted by the zone's rules.
bool WentLive(const Request& request) {
  return request.Reading.Utc.Second == 7;
}

int64_t TakenAtSeconds(const Request& request) {
  return EpochFromUtc(request.Reading.Utc);
}

TEST(CatchUp, OutageOfTenReadingsThenBack) {
  Simulation sim;
  const int64_t start = sim.NowMs;
  // Readings 2 to 11 find the service down.
  sim.Service = [start](int64_t now) {
    const bool down =
        now >= start + 2 * kReadingEvery && now < start + 11 * kReadingEvery + kSecond;
    return down ? NoReply() : Reply(200);
  };
  CatchUp engine("wx", {60, 7}, std::nullopt, sim.World());
  sim.Run(engine, start + 30 * kReadingEvery - kSecond);

  const std::vector<Request> accepted = sim.Accepted();
  std::vector<int> numbers, missed;
  for (const Request& request : accepted) {
    numbers.push_back(Number(request));
    if (Number(request) >= 2 && Number(request) <= 11) missed.push_back(Number(request));
    // Each with its own time: the time it was taken, to the second or to the logged minute.
    const int64_t taken = (start / kSecond) + Number(request) * (kReadingEvery / kSecond);
    EXPECT_EQ(TakenAtSeconds(request), WentLive(request) ? taken : taken - 7) << Number(request);
  }
  std::vector<int> sorted = numbers;
  std::sort(sorted.begin(), sorted.end());
  std::vector<int> all(30);
  for (int i = 0; i < 30; ++i) all[i] = i;
  EXPECT_EQ(sorted, all) << "every reading exactly once";
  EXPECT_EQ(missed, (std::vector<int>{2, 3, 4, 5, 6, 7, 8, 9, 10, 11})) << "missed ones in order";

  for (const Request& request : accepted) {
    if (Number(request) >= 2 && Number(request) <= 11) {
      EXPECT_FALSE(WentLive(request));
    }
  }
  // A live reading went ahead of the catch-up, which at one a minute outlasts a reading's 5.
  const auto firstMissed = std::find(numbers.begin(), numbers.end(), 2);
  const auto lastMissed = std::find(numbers.begin(), numbers.end(), 11);
  EXPECT_TRUE(std::any_of(firstMissed, lastMissed, [](int n) { return n > 11; }));
  for (size_t i = 1; i < sim.Requests.size(); ++i) {
    EXPECT_GE(sim.Requests[i].AtMs - sim.Requests[i - 1].AtMs, 60 * kSecond) << "at the set pace";
  }
  // Said once when it failed and once when it came back.
  ASSERT_EQ(sim.Notices.size(), 2u);
  EXPECT_EQ(sim.Notices[0].rfind("wx: retrying at 13:", 0), 0u) << sim.Notices[0];
  EXPECT_NE(sim.Notices[0].find("cannot connect to wx.example.org:443"), std::string::npos);
  EXPECT_EQ(sim.Notices[1].rfind("wx: catching up 9 readings; last success 13:", 0), 0u)
      << sim.Notices[1];
  EXPECT_EQ(engine.StatusText().rfind("sending; last success 15:", 0), 0u) << engine.StatusText();
}

TEST(CatchUp, KilledInTheMiddleOfACatchUpLosesNothing) {
  struct Case {
    const char* legend;
    bool killAfterTheServiceTookIt;  // else while the request was on its way
    std::vector<int> duplicates;
  } cases[] = {
      {"killed before the place of reading 3 was saved", true, {3}},
      {"killed while reading 3 was being sent", false, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.legend);
    Simulation sim;
    sim.LogMissed(10, kReadingEvery);
    sim.Saved = LogPlace{};  // this destination has known the log from its start
    if (c.killAfterTheServiceTookIt) {
      sim.BeforeSave = [&sim](int) {
        if (!sim.Requests.empty() && Number(sim.Requests.back()) == 3) throw Killed{};
      };
    } else {
      sim.BeforeSend = [](int call) {
        if (call == 4) throw Killed{};
      };
    }
    {
      CatchUp first("wx", {10, 7}, sim.Saved, sim.World());
      EXPECT_THROW(sim.Run(first, sim.NowMs + kHour, false), Killed);
    }
    sim.BeforeSave = [](int) {};
    sim.BeforeSend = [](int) {};
    sim.NowMs += kMinute;  // the restart
    CatchUp second("wx", {10, 7}, sim.Saved, sim.World());
    sim.Run(second, sim.NowMs + kHour, false);

    std::vector<int> numbers, duplicates;
    for (const Request& request : sim.Accepted()) {
      if (std::find(numbers.begin(), numbers.end(), Number(request)) != numbers.end()) {
        duplicates.push_back(Number(request));
      }
      numbers.push_back(Number(request));
    }
    numbers.erase(std::unique(numbers.begin(), numbers.end()), numbers.end());
    EXPECT_EQ(numbers, (std::vector<int>{0, 1, 2, 3, 4, 5, 6, 7, 8, 9}));
    EXPECT_EQ(duplicates, c.duplicates);
  }
}

TEST(CatchUp, PlaceThatCannotBeSavedHoldsTheNextRequestAndSaysWhy) {
  Simulation sim;
  const int64_t start = sim.NowMs;
  CatchUp engine("wx", {60, 7}, std::nullopt, sim.World());
  sim.Run(engine, start + 2 * kReadingEvery - kSecond);
  ASSERT_EQ(sim.Accepted().size(), 2u);
  sim.SaveProblem = "cannot save its place in /x/Barovane.places: No space left on device";
  sim.Run(engine, start + 6 * kReadingEvery - kSecond);
  // One more was sent and taken, but its place is not on disk: nothing further goes.
  EXPECT_EQ(sim.Accepted().size(), 3u);
  ASSERT_FALSE(sim.Notices.empty());
  EXPECT_NE(sim.Notices.back().find(sim.SaveProblem), std::string::npos) << sim.Notices.back();
  sim.SaveProblem.clear();
  sim.Run(engine, start + 12 * kReadingEvery - kSecond);
  std::vector<int> numbers;
  for (const Request& request : sim.Accepted()) numbers.push_back(Number(request));
  std::sort(numbers.begin(), numbers.end());
  EXPECT_EQ(numbers, (std::vector<int>{0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11}));
}

TEST(CatchUp, ThrottledServiceIsAskedAgainWhenItSays) {
  const int64_t start = Simulation().NowMs;
  struct Case {
    const char* legend;
    std::string retryAfter;
    int64_t waitMs;
  } cases[] = {
      {"seconds", "120", 120 * kSecond},
      {"a date", "Wed, 16 Dec 2026 12:05:07 GMT", 5 * kMinute},
      {"a date gone by", "Wed, 16 Dec 2026 11:00:00 GMT", 10 * kSecond},  // the pace still holds
      {"nothing said: back-off", "", 30 * kSecond},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.legend);
    Simulation sim;
    ASSERT_EQ(sim.NowMs, start);
    sim.LogMissed(3, kMinute);
    sim.Saved = LogPlace{};
    const std::string retryAfter = c.retryAfter;
    sim.Service = [retryAfter, calls = 0](int64_t) mutable {
      return ++calls == 1 ? Reply(429, "slow down", retryAfter) : Reply(200);
    };
    CatchUp engine("wx", {10, 7}, sim.Saved, sim.World());
    engine.Step();
    EXPECT_EQ(engine.Status().State, DestinationState::Throttled);
    if (c.waitMs > 10 * kSecond) {
      EXPECT_EQ(engine.StatusText().rfind("paused until 13:0", 0), 0u) << engine.StatusText();
      EXPECT_NE(engine.StatusText().find("(HTTP 429)"), std::string::npos);
    }
    sim.Run(engine, sim.NowMs + kHour, false);
    ASSERT_EQ(sim.Requests.size(), 4u);
    EXPECT_EQ(sim.Requests[1].AtMs - sim.Requests[0].AtMs, c.waitMs);
    EXPECT_EQ(Number(sim.Requests[1]), 0) << "the refused reading first";
    EXPECT_EQ(sim.Accepted().size(), 3u);
  }
}

TEST(CatchUp, RefusedLoginPausesForAnHourAndSaysSoOnce) {
  struct Case {
    const char* legend;
    platform::HttpReply refusal;
    std::string reason;
  } cases[] = {
      {"401", Reply(401, "Unauthorized"), "login refused (HTTP 401)"},
      {"403", Reply(403, ""), "login refused (HTTP 403)"},
      {"ERROR reply", Reply(200, "ERROR: Invalid password\nmore"),
       "the service answered \"ERROR: Invalid password\" (HTTP 200)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.legend);
    Simulation sim;
    const int64_t start = sim.NowMs;
    const platform::HttpReply refusal = c.refusal;
    // Refused for three hours and a half, then the user has fixed the password.
    sim.Service = [start, refusal](int64_t now) {
      return now < start + 3 * kHour + 30 * kMinute ? refusal : Reply(200);
    };
    CatchUp engine("wx", {60, 7}, std::nullopt, sim.World());
    sim.Run(engine, start + 2 * kHour);
    EXPECT_EQ(sim.Requests.size(), 3u) << "once an hour, not once a reading";
    EXPECT_EQ(engine.StatusText(), "paused until 16:00: " + c.reason);
    sim.Run(engine, start + 6 * kHour - kSecond);
    ASSERT_EQ(sim.Notices.size(), 2u);
    EXPECT_EQ(sim.Notices[0], "wx: paused until 14:00: " + c.reason);
    EXPECT_EQ(sim.Notices[1].rfind("wx: catching up ", 0), 0u) << sim.Notices[1];
    // Nothing lost: every reading of the six hours arrived once.
    std::vector<int> numbers;
    for (const Request& request : sim.Accepted()) numbers.push_back(Number(request));
    std::sort(numbers.begin(), numbers.end());
    EXPECT_EQ(numbers.size(), 72u);
    EXPECT_EQ(std::adjacent_find(numbers.begin(), numbers.end()), numbers.end());
  }
}

TEST(CatchUp, SkipsReadingsOlderThanTheMaximumAge) {
  struct Case {
    int maxAgeDays;
    size_t sent;
  } cases[] = {
      {7, 16},  // the last seven days of readings 11 hours apart
      {0, 0},   // a service that stamps readings on arrival gets no old ones
      {30, 20},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.maxAgeDays);
    Simulation sim;
    sim.LogMissed(20, 11 * kHour);
    sim.Saved = LogPlace{};
    CatchUp engine("wx", {10, c.maxAgeDays}, sim.Saved, sim.World());
    sim.Run(engine, sim.NowMs + kHour, false);
    EXPECT_EQ(sim.Requests.size(), c.sent);
    if (!sim.Requests.empty()) {
      EXPECT_EQ(Number(sim.Requests.front()), 20 - static_cast<int>(c.sent));
    }
    EXPECT_EQ(engine.Place().End, static_cast<int64_t>(sim.Log->size())) << "all passed";
  }
}

TEST(CatchUp, FindsItsPlaceInTheLogItIsGiven) {
  struct Case {
    const char* legend;
    bool savedBefore;
    // What happens to the log after the place was saved at its 5th reading.
    int rotatedTo;  // 0: the same log; 1: a new log with the readings after; 2: a longer copy
    std::vector<int> sent;
  } cases[] = {
      {"new destination: starts at the log's end", false, 0, {}},
      {"same log: goes on after its place", true, 0, {5, 6, 7}},
      {"log rotated: the new one holds only newer readings", true, 1, {5, 6, 7}},
      {"log replaced by a copy with older lines before", true, 2, {5, 6, 7}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.legend);
    Simulation sim;
    sim.LogMissed(8, kReadingEvery);
    // The place after reading 4: the end of its line.
    size_t end = 0;
    std::string line4;
    for (int i = 0; i < 5; ++i) {
      const size_t next = sim.Log->find('\n', end) + 1;
      line4 = sim.Log->substr(end, next - end - 2);
      end = next;
    }
    if (c.savedBefore) sim.Saved = LogPlace{static_cast<int64_t>(end), line4, {}};
    if (c.rotatedTo == 1) *sim.Log = sim.Log->substr(end);
    if (c.rotatedTo == 2) {
      *sim.Log = FormatLogLine({2026, 1, 1, 0, 0, 0}, 1, 2, 3) +
                 FormatLogLine({2026, 1, 1, 0, 5, 0}, 1, 2, 3) + *sim.Log;
    }
    CatchUp engine("wx", {10, 7}, sim.Saved, sim.World());
    sim.Run(engine, sim.NowMs + kHour, false);
    std::vector<int> sent;
    for (const Request& request : sim.Requests) sent.push_back(Number(request));
    EXPECT_EQ(sent, c.sent);
    EXPECT_EQ(engine.Place().End, static_cast<int64_t>(sim.Log->size()));
  }
}

TEST(CatchUp, ReadsTheLogInPieces) {
  Simulation sim;
  // A year of readings at five minutes: some 3 MB.
  sim.LogMissed(105000, kReadingEvery);
  CatchUp engine("wx", {60, 7}, std::nullopt, sim.World());
  engine.Step();  // a new destination looks for the log's end once
  EXPECT_LE(sim.LargestRead, size_t{64 * 1024});
  sim.BytesRead = 0;
  sim.NowMs += kMinute;
  sim.Run(engine, sim.NowMs + 24 * kHour - kSecond);
  EXPECT_EQ(sim.Accepted().size(), 288u);
  EXPECT_LT(sim.BytesRead / 288, size_t{1024}) << "bytes read per reading";
}

}  // namespace

namespace {

TEST(DestinationWorker, HandsReadingsOverWithoutWaitingForTheNetwork) {
  std::mutex lock;
  std::condition_variable changed;
  bool released = false;
  std::vector<float> sent;
  CatchUpWorld world;
  world.NowMs = [] { return int64_t{1798000000} * kSecond; };
  world.EpochFromLocal = [](const platform::DateTime& local) -> std::optional<int64_t> {
    return EpochFromUtc(local);
  };
  world.LocalFromEpoch = UtcFromEpoch;
  world.OpenLog = [] { return std::unique_ptr<platform::FileReader>(); };  // no log kept
  world.Send = [&](const StationReading& reading) {
    std::unique_lock<std::mutex> hold(lock);
    sent.push_back(reading.Temperature);
    changed.notify_all();
    changed.wait(hold, [&] { return released; });  // a service that takes its time
    return Reply(200);
  };
  world.SavePlace = [](const LogPlace&) { return std::string(); };
  auto waitFor = [&](auto condition) {
    std::unique_lock<std::mutex> hold(lock);
    return changed.wait_for(hold, std::chrono::seconds(30), condition);
  };
  {
    DestinationWorker worker(
        std::make_unique<CatchUp>("wx", CatchUpRules{0, 7}, std::nullopt, std::move(world)));
    worker.Live({{UtcFromEpoch(1798000000), 1, 1000, 50}, -1});
    ASSERT_TRUE(waitFor([&] { return sent.size() == 1; }));
    // The first request hangs; the next reading is handed over all the same.
    worker.Live({{UtcFromEpoch(1798000300), 2, 1000, 50}, -1});
    EXPECT_EQ(worker.Status().State, DestinationState::Sending);
    {
      std::lock_guard<std::mutex> hold(lock);
      released = true;
    }
    changed.notify_all();
    ASSERT_TRUE(waitFor([&] { return sent.size() == 2; }));
  }  // stops its thread
  EXPECT_EQ(sent, (std::vector<float>{1, 2}));
}

}  // namespace
