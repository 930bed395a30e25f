#pragma once
// One further destination's sending: live readings as they come, and the readings it missed,
// read back from Barovane.log oldest first, each with its own time. Pure logic: the clock, the
// log, the sending and the saving of its place come in from outside, so tests run a week of
// outage without waiting.
//
// Rules:
// - A reading is accepted on an HTTP 2xx reply whose body does not begin with "ERROR". Only then
//   does the place move, and it is saved before the next request: after a crash at most the
//   reading in flight is sent again.
// - Requests to the destination are at least IntervalSeconds apart, retries included.
// - A failed request (no reply, another status) is retried with back-off, oldest reading first.
// - HTTP 429 waits for Retry-After (seconds or a date; back-off when absent).
// - HTTP 401 or 403, or an "ERROR" reply, pause the destination for an hour; Notice says so
//   once, not at every retry.
// - Missed readings older than MaxAgeDays are skipped; 0 never sends missed readings (for
//   services that stamp readings on arrival).
// - A live reading goes ahead of missed ones; when catch-up reaches its line it is not sent again.
// - Without a saved place the destination starts at the log's end. A saved place whose line is
//   no longer there (log rotated or replaced) is found again by time: the first line newer than
//   the saved one.
//
// Call order: one thread owns the engine: Live, Step and Status are not safe to call at once
// (the caller holds a lock, see DestinationWorker).
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "platform/clock.h"
#include "platform/file_reader.h"
#include "platform/http_client.h"
#include "publish/place_store.h"
#include "publish/station_request.h"

struct CatchUpRules {
  int IntervalSeconds = 60;
  int MaxAgeDays = 7;
};

// Everything from outside. Times are milliseconds since 1970-01-01 00:00 UTC.
struct CatchUpWorld {
  std::function<int64_t()> NowMs;
  // The log's local minute to UTC seconds, and UTC seconds to local time (for "until 14:05").
  std::function<std::optional<int64_t>(const platform::DateTime&)> EpochFromLocal;
  std::function<platform::DateTime(int64_t)> LocalFromEpoch;
  // Opened afresh at each step that reads, so a replaced log is seen; nullptr when missing.
  std::function<std::unique_ptr<platform::FileReader>()> OpenLog;
  std::function<platform::HttpReply(const StationReading&)> Send;
  // Crash-safe; empty when saved, else why not ("cannot save its place in F: reason"); the
  // engine then waits and tries again before it sends on.
  std::function<std::string(const LogPlace&)> SavePlace;
  // Told once per change of state, in words for the user (Linux: a line on stderr).
  std::function<void(const std::string&)> Notice;
};

struct LiveReading {
  StationReading Reading;
  // The end of its line in the log (the log's size just after it was written); -1 when it was
  // not logged, so that it is sent once live and never caught up.
  int64_t LineEnd = -1;
};

enum class DestinationState { Sending, CatchingUp, Retrying, Throttled, Paused };

struct DestinationStatus {
  DestinationState State = DestinationState::Sending;
  int64_t Backlog = 0;        // readings in the log not yet taken
  int64_t UntilMs = 0;        // Retrying, Throttled, Paused: when it tries again
  std::string Reason;         // Retrying, Throttled, Paused: why
  int64_t LastSuccessMs = 0;  // 0: none yet
};

class CatchUp {
 public:
  // A value of Step: nothing to do until a live reading comes (or the log grows).
  static constexpr int64_t kIdle = -1;

  CatchUp(std::string name, CatchUpRules rules, std::optional<LogPlace> saved, CatchUpWorld world);

  // A reading just taken (and logged). Only the newest waits: an older one not yet sent is
  // left to catch-up, with its logged time.
  void Live(const LiveReading& reading);
  // Sends at most one request if one is due; returns the milliseconds until the next is due,
  // or kIdle. The log is looked at again at every call.
  int64_t Step();

  DestinationStatus Status() const { return status_; }
  // "sending", "catching up 12 readings", "paused until 14:05: login refused (HTTP 401)",
  // "retrying at 14:05: cannot connect to ...", each followed by "; last success 13:55" once
  // there was one.
  std::string StatusText() const;
  const LogPlace& Place() const { return place_; }

 private:
  struct Line {
    int64_t Start = 0, End = 0;
    std::string Text;  // without its line end
  };

  bool PlaceStillValid(platform::FileReader& log);
  // Lines ending at or after stopAt are not taken.
  void Relocate(platform::FileReader& log, int64_t stopAt);
  std::optional<Line> LineAt(platform::FileReader& log, int64_t start);
  void CountNewLines(platform::FileReader& log);
  void MoveOver(const Line& line);
  void SkipAhead(platform::FileReader& log);
  std::optional<StationReading> FromLog(const std::string& text, bool& tooOld);
  void Judge(const platform::HttpReply& reply, platform::FileReader* log, bool live,
             const Line* line, int64_t liveEnd);
  void Accepted(platform::FileReader* log, bool live, const Line* line, int64_t liveEnd);
  void Failed(const platform::HttpReply& reply);
  void SetState(DestinationState state, std::string reason, int64_t untilMs);
  void Save();
  std::string ClockText(int64_t ms) const;

  std::string name_;
  CatchUpRules rules_;
  CatchUpWorld world_;
  LogPlace place_;
  bool started_ = false;
  bool saveOwed_ = false;
  std::string saveProblem_;  // why the last save failed
  std::optional<LiveReading> live_;
  int64_t lastRequestMs_ = 0;
  bool anyRequest_ = false;
  int64_t waitUntilMs_ = 0;  // back-off, Retry-After or pause
  int failures_ = 0;
  // Lines counted between End and countedTo_, so the backlog is known without rereading.
  int64_t countedTo_ = 0;
  int64_t linesAfterPlace_ = 0;
  DestinationStatus status_;
  DestinationState noticed_ = DestinationState::Sending;
  std::string noticedReason_;
};
