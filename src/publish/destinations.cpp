#include "publish/destinations.h"

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <map>
#include <memory>
#include <mutex>
#include <utility>

#include "core/program_files.h"
#include "core/settings.h"
#include "measure/log_file.h"
#include "platform/file_reader.h"
#include "platform/http_client.h"
#include "platform/service_notify.h"
#include "platform/time_zone.h"
#include "publish/catch_up.h"
#include "publish/destination_worker.h"
#include "publish/log_reading.h"
#include "publish/utc_time.h"
#include "upload/upload_request.h"

namespace publish {

namespace {

constexpr char kUserAgent[] = "Barovane 1.2";
// A dead service holds a worker this long at most; the program's end waits for it.
constexpr int kRequestTimeoutMs = 15000;
constexpr char kUploadPath[] = "/WeatherUnderground";
constexpr size_t kCountChunk = 64 * 1024;

struct Entry {
  std::string Name;
  std::unique_ptr<DestinationWorker> Worker;
  // Set when the set stops: a request in flight ends, and says nothing.
  std::shared_ptr<std::atomic<bool>> Stopping;
};

struct Running {
  std::mutex Lock;  // Entries: the acquisition thread hands readings while the main thread stops
  std::vector<Entry> Entries;
  bool Upload = false;
  std::unique_ptr<PlaceStore> Places;
  // Failing destinations' texts by name, from their notices (any worker thread).
  std::mutex FailingLock;
  std::map<std::string, std::string> Failing;
  std::string ServiceBase;
};

Running& State() {
  static Running running;
  return running;
}

// To the millisecond: the seams' clock has whole seconds, too coarse for the least time between
// two requests.
int64_t NowMs() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(
             std::chrono::system_clock::now().time_since_epoch())
      .count();
}

// The proxy of the described upload settings, when it is on.
void UseProxy(platform::HttpRequest& request) {
  Settings& s = GetSettings();
  if (s.UseProxy.load() == 0) return;
  std::lock_guard<std::mutex> hold(s.TextLock);
  request.ProxyHost = s.ProxyHost;
  request.ProxyPort = static_cast<uint16_t>(s.ProxyPort.load());
}

platform::HttpReply Get(const std::string& url,
                        const std::shared_ptr<std::atomic<bool>>& stopping) {
  platform::HttpRequest request;
  request.Cancelled = [stopping] { return stopping->load(); };
  request.Url = url;
  request.TimeoutMs = kRequestTimeoutMs;
  request.UserAgent = kUserAgent;
  if (const char* authority = std::getenv(kTestAuthorityVariable)) request.ExtraCaFile = authority;
  UseProxy(request);
  return platform::HttpGet(request);
}

platform::HttpReply Refused(std::string why) {
  platform::HttpReply reply;
  reply.Failure = std::move(why);
  return reply;
}

// The described upload's query at its server, with the reply read (its own request stays as
// it is when the option is off).
platform::HttpReply SendUpload(const StationReading& reading, bool& failing,
                               const std::shared_ptr<std::atomic<bool>>& stopping) {
  Settings& s = GetSettings();
  StationDestination target;
  std::string host;
  {
    std::lock_guard<std::mutex> hold(s.TextLock);
    host = s.ServerHost;
    target.StationId = s.StationId;
    target.Password = s.Password;
  }
  const int32_t port = s.ServerPort.load();
  target.Url = "http://" + host + ":" + std::to_string(port) + kUploadPath;
  target.AllowHttp = true;  // the described upload has always gone over plain HTTP
  const std::string url = StationUploadUrl(target, reading);
  platform::HttpReply reply =
      url.empty() ? Refused(DestinationProblem(target)) : Get(url, stopping);
  // Its error box once per outage, as the described upload shows it, not at every retry.
  if (!reply.Replied && !failing && !stopping->load()) {
    if (s.UseProxy.load() != 0) {
      std::lock_guard<std::mutex> hold(s.TextLock);
      host = s.ProxyHost;
    }
    ShowServerNotFound(host, s.UseProxy.load() != 0 ? s.ProxyPort.load() : port);
  }
  failing = !reply.Replied;
  return reply;
}

void SendServiceStatus() {
  Running& state = State();
  std::string text;
  {
    std::lock_guard<std::mutex> hold(state.FailingLock);
    text = state.ServiceBase;
    for (const auto& [name, why] : state.Failing) text += (text.empty() ? "" : "; ") + why;
  }
  if (!text.empty()) platform::NotifyServiceStatus(text);
}

// Retrying or paused: the status texts of those states begin so.
bool IsFailingText(const std::string& statusText) {
  return statusText.rfind("retrying", 0) == 0 || statusText.rfind("paused", 0) == 0;
}

void NoteState(const std::string& name, const std::string& text) {
  Running& state = State();
  const std::string statusText = text.substr(name.size() + 2);
  {
    std::lock_guard<std::mutex> hold(state.FailingLock);
    if (IsFailingText(statusText)) {
      state.Failing[name] = text;
    } else {
      state.Failing.erase(name);
    }
  }
  SendServiceStatus();
}

CatchUpWorld MakeWorld(const std::string& name,
                       std::function<platform::HttpReply(const StationReading&)> send,
                       std::function<void(const std::string&)> notice,
                       std::shared_ptr<std::atomic<bool>> stopping) {
  CatchUpWorld world;
  world.NowMs = NowMs;
  world.EpochFromLocal = platform::EpochFromLocal;
  world.LocalFromEpoch = platform::LocalFromEpoch;
  // No log (yet, or not readable): nothing to catch up from; the next reading tries again.
  world.OpenLog = []() -> std::unique_ptr<platform::FileReader> {
    auto log = platform::OpenFileReader(ProgramFile(kLogFileName));
    return log ? std::move(*log) : nullptr;
  };
  world.Send = std::move(send);
  world.SavePlace = [name](const LogPlace& place) -> std::string {
    PlaceStore& places = *State().Places;
    const platform::SystemError error = places.Save(name, place);
    return error.Failed() ? "cannot save its place in " + places.Path() + ": " + error.Text : "";
  };
  world.Notice = [name, notice = std::move(notice), stopping](const std::string& text) {
    if (stopping->load()) return;
    NoteState(name, text);
    if (notice) notice(text);
  };
  return world;
}

std::string LoggedTime(const std::string& line) {
  const std::optional<LoggedReading> reading = ParseLogLine(line);
  if (!reading) return {};
  const platform::DateTime& t = reading->Local;
  return std::to_string(t.Day) + "/" + std::to_string(t.Month) + "/" + std::to_string(t.Year) +
         " " + TwoDigits(t.Hour) + ":" + TwoDigits(t.Minute);
}

}  // namespace

StationDestination StationFromSettings(const DestinationSettings& settings) {
  StationDestination destination;
  destination.Preset = PresetFromName(settings.Preset).value_or(StationPreset::Custom);
  destination.Url = settings.Url;
  destination.StationId = settings.StationId;
  destination.Password = settings.Password;
  destination.AllowHttp = settings.AllowHttp;
  return destination;
}

std::string OfflineState(const DestinationSettings* settings, const std::optional<LogPlace>& place,
                         const std::string& logPath) {
  if (settings != nullptr) {
    if (!settings->Enabled) return "disabled";
    const std::string problem = DestinationProblem(StationFromSettings(*settings));
    if (!problem.empty()) return "cannot send: " + problem;
  }
  if (!place) return "nothing sent yet (it starts at the log's end)";
  platform::Result<std::unique_ptr<platform::FileReader>> opened =
      platform::OpenFileReader(logPath);
  const std::string last = LoggedTime(place->LineText);
  const std::string lastText = last.empty() ? "" : " (last sent: the reading of " + last + ")";
  if (!opened) {
    if (platform::IsNotFound(opened.Error())) return "no log yet" + lastText;
    return "cannot read the log " + logPath + ": " + opened.Error().Text + lastText;
  }
  const std::unique_ptr<platform::FileReader>& log = *opened;
  const int64_t size = log->Size();
  if (size < place->End) return "the log was replaced; it goes on by time" + lastText;
  int64_t lines = 0;
  for (int64_t at = place->End; at < size;) {
    const std::string bytes = log->ReadText(at, kCountChunk);
    if (bytes.empty()) break;
    for (char c : bytes) lines += c == '\n';
    at += static_cast<int64_t>(bytes.size());
  }
  lines -= static_cast<int64_t>(place->SentAhead.size());
  if (lines <= 0) return "every reading of the log sent" + lastText;
  return std::to_string(lines) + (lines == 1 ? " reading" : " readings") +
         " of the log not sent yet" + lastText;
}

void StartDestinations(std::function<void(const std::string&)> notice) {
  StopDestinations();
  Running& state = State();
  const PublishingSettings& settings = GetPublishingSettings();
  const bool upload = settings.ResendMissed && GetSettings().UploadEnabled.load() != 0;
  bool any = upload;
  for (const DestinationSettings& d : settings.Destinations) any = any || d.Enabled;
  state.Places = std::make_unique<PlaceStore>(ProgramFile(kPlacesFileName));
  // A destination removed (or the option switched off) starts at the log's end if it comes
  // back, as a new one does.
  for (const std::string& name : state.Places->Names()) {
    bool kept = settings.ResendMissed && name == kUploadPlaceName;
    for (const DestinationSettings& d : settings.Destinations) kept = kept || d.Name == name;
    if (!kept) state.Places->Forget(name);
  }
  if (!any) return;
  std::vector<Entry> entries;
  if (upload) {
    auto stopping = std::make_shared<std::atomic<bool>>(false);
    auto failing = std::make_shared<bool>(false);
    auto send = [failing, stopping](const StationReading& reading) {
      return SendUpload(reading, *failing, stopping);
    };
    // The described upload goes at each reading's pace: no interval of its own.
    auto engine = std::make_unique<CatchUp>(kUploadPlaceName, CatchUpRules{0, kDefaultMaxAgeDays},
                                            state.Places->Find(kUploadPlaceName),
                                            MakeWorld(kUploadPlaceName, send, notice, stopping));
    entries.push_back(
        {kUploadPlaceName, std::make_unique<DestinationWorker>(std::move(engine)), stopping});
  }
  for (const DestinationSettings& d : settings.Destinations) {
    if (!d.Enabled) continue;
    const StationDestination destination = StationFromSettings(d);
    auto stopping = std::make_shared<std::atomic<bool>>(false);
    auto send = [destination, stopping](const StationReading& reading) {
      const std::string problem = DestinationProblem(destination);
      if (!problem.empty()) return Refused(problem);
      return Get(StationUploadUrl(destination, reading), stopping);
    };
    auto engine = std::make_unique<CatchUp>(d.Name, CatchUpRules{d.IntervalSeconds, d.MaxAgeDays},
                                            state.Places->Find(d.Name),
                                            MakeWorld(d.Name, send, notice, stopping));
    entries.push_back({d.Name, std::make_unique<DestinationWorker>(std::move(engine)), stopping});
  }
  std::lock_guard<std::mutex> hold(state.Lock);
  state.Entries = std::move(entries);
  state.Upload = upload;
}

void StopDestinations() {
  Running& state = State();
  std::vector<Entry> entries;
  {
    std::lock_guard<std::mutex> hold(state.Lock);
    entries = std::move(state.Entries);
    state.Entries.clear();
    state.Upload = false;
  }
  // All at once: each ends its request in flight within about a second.
  for (Entry& entry : entries) {
    entry.Stopping->store(true);
    entry.Worker->RequestStop();
  }
  entries.clear();
  {
    std::lock_guard<std::mutex> hold(state.FailingLock);
    state.Failing.clear();
  }
}

bool UploadsThroughWorker() {
  std::lock_guard<std::mutex> hold(State().Lock);
  return State().Upload;
}

void HandReading(const platform::DateTime& utc, float temperature, float pressure, float humidity,
                 int64_t lineEnd) {
  Running& state = State();
  std::lock_guard<std::mutex> hold(state.Lock);
  for (Entry& entry : state.Entries)
    entry.Worker->Live({{utc, temperature, pressure, humidity}, lineEnd});
}

std::vector<DestinationView> Statuses() {
  Running& state = State();
  std::vector<DestinationView> views;
  std::lock_guard<std::mutex> hold(state.Lock);
  for (const Entry& entry : state.Entries) {
    const std::string text = entry.Worker->StatusText();
    views.push_back({entry.Name, text, IsFailingText(text)});
  }
  return views;
}

std::string FailingText() {
  Running& state = State();
  std::lock_guard<std::mutex> hold(state.FailingLock);
  std::string text;
  for (const auto& [name, why] : state.Failing) text += "; " + why;
  return text;
}

void SetServiceStatus(const std::string& base) {
  {
    std::lock_guard<std::mutex> hold(State().FailingLock);
    State().ServiceBase = base;
  }
  SendServiceStatus();
}

}  // namespace publish
