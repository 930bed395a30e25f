#pragma once
// The publishers that Barovane.toml enables (MQTT here, the upload destinations in
// destinations.h, started and stopped with it), fed by the acquisition's fan-out. Each owns its
// connection and thread; handing a reading over only queues it, so a slow or dead broker never
// delays a reading, its log line or its upload.
//
// Call order: StartPublishers on the main thread once the settings are loaded; then
// PublishCurrentReading from the acquisition thread after each reading; StopPublishers at the
// end (Quit, Shutdown), or before StartPublishers again when the settings changed.
#include <functional>
#include <string>

namespace publish {

// A line for the user: a connection's changes of state, a setting that keeps publishing off.
using Notice = std::function<void(const std::string& text)>;

// Starts what GetPublishingSettings() enables; a running set is stopped first.
void StartPublishers(Notice notice);
// Stops what runs and starts what the settings enable now, with the last notice (the settings
// window's "Ok").
void RestartPublishers();
// The station's current reading, stamped with the UTC time now; returns at once.
void PublishCurrentReading();
// Announces "offline", then disconnects, waiting at most kStopWaitMs for the broker.
void StopPublishers();
bool PublishersRunning();

inline constexpr int kStopWaitMs = 2000;

}  // namespace publish
