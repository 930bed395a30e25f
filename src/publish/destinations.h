#pragma once
// The further upload destinations of Barovane.toml, and the described upload when it resends
// what it missed: one DestinationWorker each, their places kept in Barovane.places beside the
// settings. Handing a reading over never waits for the network.
//
// Call order: StartDestinations on the main thread once both settings files are loaded (a
// running set is stopped first); HandReading from the acquisition thread after each reading's
// log line; Statuses and FailingText from any thread; StopDestinations at the end. The proxy of
// the described upload settings is read at each request, so a change in the settings window
// counts at once.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "core/publishing_settings.h"
#include "platform/clock.h"
#include "publish/place_store.h"
#include "publish/station_request.h"

namespace publish {

// The described upload's entry in Barovane.places: no destination name can take this form.
inline constexpr char kUploadPlaceName[] = "(upload)";
// Tests only: a PEM file of certificate authorities that HTTPS destinations trust besides the
// system's store (libcurl); the programs read it from this environment variable.
inline constexpr char kTestAuthorityVariable[] = "BAROVANE_TEST_CA_FILE";

StationDestination StationFromSettings(const DestinationSettings& settings);

// What can be told without the running program (--show): disabled, cannot send and why, or how
// far the log is sent by its place.
std::string OfflineState(const DestinationSettings* settings, const std::optional<LogPlace>& place,
                         const std::string& logPath);

// Starts a worker per enabled destination, and one for the described upload when
// resend-missed is on and uploads are enabled (then UploadsThroughWorker gives true). notice
// gets each change of a destination's state, in words ("pws: paused until 14:05: ...").
void StartDestinations(std::function<void(const std::string&)> notice);
void StopDestinations();
bool UploadsThroughWorker();
// utc: the reading's time; lineEnd: the log's size just after its line, -1 when not logged.
void HandReading(const platform::DateTime& utc, float temperature, float pressure, float humidity,
                 int64_t lineEnd);

struct DestinationView {
  std::string Name;  // kUploadPlaceName for the described upload
  std::string StatusText;
  bool Failing = false;  // retrying or paused
};
std::vector<DestinationView> Statuses();
// "; pws: retrying at 14:05: ..." for each failing destination, empty when none (for the
// service's status line).
std::string FailingText();
// The service's status line: base (the acquisition's) followed by FailingText, sent again at
// each change of a destination's state.
void SetServiceStatus(const std::string& base);

}  // namespace publish
