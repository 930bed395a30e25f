#include "publish/catch_up.h"

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <string_view>
#include <tuple>
#include <utility>

#include "publish/log_reading.h"
#include "publish/utc_time.h"
#include "upload/upload_request.h"

namespace {

constexpr int64_t kSecondMs = 1000;
constexpr int64_t kDaySeconds = 86400;
constexpr int64_t kBackoffFirstMs = 30 * kSecondMs;
constexpr int64_t kBackoffLongestMs = 15 * 60 * kSecondMs;
constexpr int64_t kPauseMs = 60 * 60 * kSecondMs;
// A Retry-After beyond a day is taken as a day: the service is asked again then.
constexpr int64_t kRetryAfterLongestMs = kDaySeconds * kSecondMs;
// Log lines are some 30 bytes; a first read of this size holds one whole.
constexpr size_t kLineRead = 128;
// Longer lines are not readings; only this much of one is kept to compare.
constexpr size_t kLongestLine = 1024;
constexpr size_t kScanChunk = 64 * 1024;
constexpr size_t kReasonLength = 80;

constexpr char kErrorReply[] = "ERROR";
constexpr char kSaveFailed[] = "cannot save its place in the log";

bool IsAccepted(const platform::HttpReply& reply) {
  return reply.Replied && reply.Status >= 200 && reply.Status < 300 &&
         reply.BodyStart.rfind(kErrorReply, 0) != 0;
}

std::string FirstLine(std::string_view text) {
  text = text.substr(0, text.find_first_of("\r\n"));
  return std::string(text.substr(0, kReasonLength));
}

std::string StatusWords(int status) {
  return "HTTP " + std::to_string(status);
}

// Retry-After is delta-seconds or an IMF date ("Wed, 21 Oct 2026 07:28:00 GMT").
std::optional<int64_t> RetryAfterMs(std::string_view text, int64_t nowMs) {
  int64_t seconds = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), seconds);
  if (!text.empty() && error == std::errc() && end == text.data() + text.size()) {
    return std::max<int64_t>(seconds, 0) * kSecondMs;
  }
  static constexpr std::string_view kMonths = "JanFebMarAprMayJunJulAugSepOctNovDec";
  platform::DateTime at;
  char month[4] = {};
  char zone[4] = {};
  std::string copy(text);
  if (copy.size() < 29 || copy[3] != ',') return std::nullopt;
  // Fixed layout: positions of day, month, year and time.
  const std::string_view day = std::string_view(copy).substr(5, 2);
  std::copy_n(copy.begin() + 8, 3, month);
  const std::string_view year = std::string_view(copy).substr(12, 4);
  const std::string_view clock = std::string_view(copy).substr(17, 8);
  std::copy_n(copy.begin() + 26, 3, zone);
  const size_t monthIndex = kMonths.find(month);
  auto number = [](std::string_view digits, int& value) {
    const auto [stop, fault] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
    return fault == std::errc() && stop == digits.data() + digits.size();
  };
  if (monthIndex == std::string_view::npos || monthIndex % 3 != 0 ||
      std::string_view(zone) != "GMT" || !number(day, at.Day) || !number(year, at.Year) ||
      clock[2] != ':' || clock[5] != ':' || !number(clock.substr(0, 2), at.Hour) ||
      !number(clock.substr(3, 2), at.Minute) || !number(clock.substr(6, 2), at.Second)) {
    return std::nullopt;
  }
  at.Month = static_cast<int>(monthIndex / 3 + 1);
  return std::max<int64_t>(EpochFromUtc(at) * kSecondMs - nowMs, 0);
}

std::string_view WithoutLineEnd(std::string_view line) {
  if (!line.empty() && line.back() == '\n') line.remove_suffix(1);
  if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
  return line;
}

bool IsWorking(DestinationState state) {
  return state == DestinationState::Sending || state == DestinationState::CatchingUp;
}

}  // namespace

CatchUp::CatchUp(std::string name, CatchUpRules rules, std::optional<LogPlace> saved,
                 CatchUpWorld world)
    : name_(std::move(name)), rules_(rules), world_(std::move(world)) {
  if (saved) {
    place_ = std::move(*saved);
    started_ = true;
  }
  countedTo_ = place_.End;
}

void CatchUp::Live(const LiveReading& reading) {
  // While the service fails, a logged reading joins the ones it missed: after the outage they
  // go oldest first. One that was not logged can only go live.
  if (!IsWorking(status_.State) && reading.LineEnd >= 0) return;
  live_ = reading;
}

std::optional<CatchUp::Line> CatchUp::LineAt(platform::FileReader& log, int64_t start) {
  Line line;
  line.Start = start;
  int64_t at = start;
  size_t want = kLineRead;
  for (;;) {
    const std::string bytes = log.ReadText(at, want);
    const size_t newline = bytes.find('\n');
    const size_t take = newline == std::string::npos ? bytes.size() : newline + 1;
    if (line.Text.size() < kLongestLine) {
      line.Text.append(bytes, 0, std::min(take, kLongestLine - line.Text.size()));
    }
    at += static_cast<int64_t>(take);
    if (newline != std::string::npos) break;
    // A line not yet ended is still being written (or was torn): not a reading yet.
    if (bytes.size() < want) return std::nullopt;
    want = kScanChunk;
  }
  line.End = at;
  line.Text = std::string(WithoutLineEnd(line.Text));
  return line;
}

bool CatchUp::PlaceStillValid(platform::FileReader& log) {
  const int64_t size = log.Size();
  if (size < place_.End) return false;
  if (place_.End == 0 || place_.LineText.empty()) return true;
  const int64_t wanted = static_cast<int64_t>(place_.LineText.size()) + 3;
  const int64_t from = std::max<int64_t>(place_.End - wanted, 0);
  const std::string bytes = log.ReadText(from, static_cast<size_t>(place_.End - from));
  const std::string_view text = WithoutLineEnd(bytes);
  if (text.size() == bytes.size()) return false;  // no line ends there
  if (text.size() < place_.LineText.size() ||
      text.substr(text.size() - place_.LineText.size()) != place_.LineText) {
    return false;
  }
  // The whole line, not the end of a longer one.
  const size_t before = text.size() - place_.LineText.size();
  return before == 0 ? from == 0 : text[before - 1] == '\n';
}

// The log is not the one the place was taken in: go on after the last reading taken, by time.
// The log is read in large pieces here: a year of readings is a few megabytes.
void CatchUp::Relocate(platform::FileReader& log, int64_t stopAt) {
  const std::optional<LoggedReading> last = ParseLogLine(place_.LineText);
  auto key = [](const platform::DateTime& t) {
    return std::make_tuple(t.Year, t.Month, t.Day, t.Hour, t.Minute);
  };
  LogPlace found;
  int64_t at = 0;
  std::string pending;  // the start of a line that continues in the next piece
  for (bool newer = false; !newer;) {
    const std::string bytes = log.ReadText(at, kScanChunk);
    at += static_cast<int64_t>(bytes.size());
    size_t from = 0;
    for (size_t newline; !newer && (newline = bytes.find('\n', from)) != std::string::npos;
         from = newline + 1) {
      const std::string_view piece(bytes.data() + from, newline + 1 - from);
      std::string text = pending.empty() ? std::string(piece) : pending + std::string(piece);
      pending.clear();
      const int64_t end =
          at - static_cast<int64_t>(bytes.size()) + static_cast<int64_t>(newline) + 1;
      const std::optional<LoggedReading> reading = ParseLogLine(text);
      newer = end >= stopAt || (last && reading && key(reading->Local) > key(last->Local));
      if (!newer) {
        found.End = end;
        found.LineText = std::string(WithoutLineEnd(text));
      }
    }
    if (!newer && from < bytes.size() && pending.size() < kLongestLine) {
      pending.append(bytes, from, kLongestLine - pending.size());
    }
    if (bytes.size() < kScanChunk) break;
  }
  place_ = found;
  countedTo_ = place_.End;
  linesAfterPlace_ = 0;
  saveOwed_ = true;
}

void CatchUp::CountNewLines(platform::FileReader& log) {
  const int64_t size = log.Size();
  while (countedTo_ < size) {
    const std::string bytes = log.ReadText(countedTo_, kScanChunk);
    const size_t lastNewline = bytes.rfind('\n');
    if (lastNewline == std::string::npos) break;
    linesAfterPlace_ += std::count(bytes.begin(), bytes.begin() + lastNewline + 1, '\n');
    countedTo_ += static_cast<int64_t>(lastNewline + 1);
    if (bytes.size() < kScanChunk) break;
  }
}

void CatchUp::MoveOver(const Line& line) {
  place_.End = line.End;
  place_.LineText = line.Text;
  std::erase_if(place_.SentAhead, [this](int64_t end) { return end <= place_.End; });
  if (countedTo_ < place_.End) {
    countedTo_ = place_.End;
    linesAfterPlace_ = 0;
  } else if (linesAfterPlace_ > 0) {
    --linesAfterPlace_;
  }
  saveOwed_ = true;
}

// Lines the service already took as live readings are passed over.
void CatchUp::SkipAhead(platform::FileReader& log) {
  while (!place_.SentAhead.empty()) {
    const std::optional<Line> line = LineAt(log, place_.End);
    if (!line) return;
    if (std::find(place_.SentAhead.begin(), place_.SentAhead.end(), line->End) ==
        place_.SentAhead.end()) {
      return;
    }
    MoveOver(*line);
  }
}

std::optional<StationReading> CatchUp::FromLog(const std::string& text, bool& tooOld) {
  tooOld = false;
  const std::optional<LoggedReading> logged = ParseLogLine(text);
  if (!logged) return std::nullopt;
  const std::optional<int64_t> epoch = world_.EpochFromLocal(logged->Local);
  if (!epoch) return std::nullopt;
  const int64_t ageSeconds = world_.NowMs() / kSecondMs - *epoch;
  tooOld = rules_.MaxAgeDays <= 0 || ageSeconds > int64_t{rules_.MaxAgeDays} * kDaySeconds;
  return StationReading{UtcFromEpoch(*epoch), logged->Temperature, logged->Pressure,
                        logged->Humidity};
}

void CatchUp::Save() {
  saveProblem_ = world_.SavePlace(place_);
  saveOwed_ = !saveProblem_.empty();
}

void CatchUp::SetState(DestinationState state, std::string reason, int64_t untilMs) {
  status_.State = state;
  status_.Reason = std::move(reason);
  status_.UntilMs = untilMs;
  // Said once per change: a failure that goes on, or a pause renewed, is not said again.
  const bool changed = IsWorking(state) ? !IsWorking(noticed_) : state != noticed_;
  if (changed && world_.Notice) world_.Notice(name_ + ": " + StatusText());
  noticed_ = state;
}

void CatchUp::Accepted(platform::FileReader* log, bool live, const Line* line, int64_t liveEnd) {
  failures_ = 0;
  waitUntilMs_ = 0;
  status_.LastSuccessMs = world_.NowMs();
  // Nothing waiting before a live reading (the usual case): the place moves over it at once.
  std::optional<Line> next;
  if (line == nullptr && live && log != nullptr && liveEnd > place_.End &&
      (next = LineAt(*log, place_.End)) && next->End == liveEnd) {
    line = &*next;
  }
  if (line != nullptr) {
    MoveOver(*line);
  } else if (live && liveEnd > place_.End) {
    place_.SentAhead.push_back(liveEnd);
    saveOwed_ = true;
  }
  if (saveOwed_) Save();
}

void CatchUp::Failed(const platform::HttpReply& reply) {
  const int64_t now = world_.NowMs();
  const bool errorReply = reply.Replied && reply.BodyStart.rfind(kErrorReply, 0) == 0;
  if (reply.Replied && (reply.Status == 401 || reply.Status == 403 || errorReply)) {
    waitUntilMs_ = now + kPauseMs;
    const std::string why = errorReply ? "the service answered \"" + FirstLine(reply.BodyStart) +
                                             "\" (" + StatusWords(reply.Status) + ")"
                                       : "login refused (" + StatusWords(reply.Status) + ")";
    SetState(DestinationState::Paused, why, waitUntilMs_);
    return;
  }
  const int64_t backoff = std::min(kBackoffFirstMs << std::min(failures_, 20), kBackoffLongestMs);
  if (reply.Replied && reply.Status == 429) {
    const std::optional<int64_t> asked = RetryAfterMs(reply.RetryAfter, now);
    waitUntilMs_ = now + (asked ? std::min(*asked, kRetryAfterLongestMs) : backoff);
    SetState(DestinationState::Throttled, "the service asks to wait (HTTP 429)", waitUntilMs_);
    return;
  }
  ++failures_;
  waitUntilMs_ = now + backoff;
  const std::string why =
      reply.Replied ? StatusWords(reply.Status) + " " + FirstLine(reply.BodyStart) : reply.Failure;
  SetState(DestinationState::Retrying, why, waitUntilMs_);
}

void CatchUp::Judge(const platform::HttpReply& reply, platform::FileReader* log, bool live,
                    const Line* line, int64_t liveEnd) {
  if (IsAccepted(reply)) {
    Accepted(log, live, line, liveEnd);
    const int64_t backlog =
        std::max<int64_t>(linesAfterPlace_ - static_cast<int64_t>(place_.SentAhead.size()), 0);
    status_.Backlog = backlog;
    SetState(backlog > 0 ? DestinationState::CatchingUp : DestinationState::Sending, {}, 0);
  } else {
    Failed(reply);
  }
}

int64_t CatchUp::Step() {
  const int64_t now = world_.NowMs();
  std::unique_ptr<platform::FileReader> log = world_.OpenLog();
  if (log) {
    if (!started_) {
      // New to this log: it starts at the end (an empty place text matches no line's time),
      // before the live reading that may be waiting.
      Relocate(*log, live_ && live_->LineEnd >= 0 ? live_->LineEnd : INT64_MAX);
      started_ = true;
    } else if (!PlaceStillValid(*log)) {
      Relocate(*log, INT64_MAX);
    }
    SkipAhead(*log);
    CountNewLines(*log);
  } else if (!started_) {
    started_ = true;
    saveOwed_ = true;
  }
  if (saveOwed_) Save();
  const int64_t backlog =
      std::max<int64_t>(linesAfterPlace_ - static_cast<int64_t>(place_.SentAhead.size()), 0);
  status_.Backlog = backlog;
  if (IsWorking(status_.State)) {
    status_.State = backlog > 0 ? DestinationState::CatchingUp : DestinationState::Sending;
  }
  if (live_ && live_->LineEnd >= 0 &&
      (live_->LineEnd <= place_.End || std::find(place_.SentAhead.begin(), place_.SentAhead.end(),
                                                 live_->LineEnd) != place_.SentAhead.end())) {
    live_.reset();  // catch-up sent it already
  }
  if (!live_ && backlog == 0) return kIdle;

  const int64_t paceMs = int64_t{rules_.IntervalSeconds} * kSecondMs;
  const int64_t due = std::max(waitUntilMs_, anyRequest_ ? lastRequestMs_ + paceMs : 0);
  if (now < due) return due - now;
  // Sending on without a saved place could send many readings twice after a crash.
  auto cannotSave = [&] {
    waitUntilMs_ = now + kBackoffFirstMs;
    SetState(DestinationState::Retrying, saveProblem_.empty() ? kSaveFailed : saveProblem_,
             waitUntilMs_);
    return kBackoffFirstMs;
  };
  if (saveOwed_) return cannotSave();

  if (live_) {
    const LiveReading reading = *live_;
    live_.reset();
    lastRequestMs_ = now;
    anyRequest_ = true;
    Judge(world_.Send(reading.Reading), log.get(), true, nullptr, reading.LineEnd);
    return std::max<int64_t>(std::max(waitUntilMs_, now + paceMs) - now, 0);
  }
  while (log) {
    const std::optional<Line> line = LineAt(*log, place_.End);
    if (!line) break;
    bool tooOld = false;
    const std::optional<StationReading> reading = FromLog(line->Text, tooOld);
    if (!reading || tooOld) {
      MoveOver(*line);  // not a reading, or one the service no longer wants
      SkipAhead(*log);
      continue;
    }
    if (saveOwed_) Save();
    if (saveOwed_) return cannotSave();
    lastRequestMs_ = now;
    anyRequest_ = true;
    Judge(world_.Send(*reading), log.get(), false, &*line, -1);
    status_.Backlog =
        std::max<int64_t>(linesAfterPlace_ - static_cast<int64_t>(place_.SentAhead.size()), 0);
    return std::max<int64_t>(std::max(waitUntilMs_, now + paceMs) - now, 0);
  }
  if (saveOwed_) Save();
  status_.Backlog = 0;
  if (IsWorking(status_.State)) status_.State = DestinationState::Sending;
  return kIdle;
}

std::string CatchUp::ClockText(int64_t ms) const {
  const platform::DateTime local = world_.LocalFromEpoch(ms / kSecondMs);
  return TwoDigits(local.Hour) + ":" + TwoDigits(local.Minute);
}

std::string CatchUp::StatusText() const {
  std::string text;
  switch (status_.State) {
    case DestinationState::Sending:
      text = "sending";
      break;
    case DestinationState::CatchingUp:
      text = "catching up " + std::to_string(status_.Backlog) +
             (status_.Backlog == 1 ? " reading" : " readings");
      break;
    case DestinationState::Retrying:
      text = "retrying at " + ClockText(status_.UntilMs) + ": " + status_.Reason;
      break;
    case DestinationState::Throttled:
    case DestinationState::Paused:
      text = "paused until " + ClockText(status_.UntilMs) + ": " + status_.Reason;
      break;
  }
  if (status_.LastSuccessMs != 0) text += "; last success " + ClockText(status_.LastSuccessMs);
  return text;
}
