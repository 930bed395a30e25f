#pragma once
// Where each further destination stands in Barovane.log, kept in "Barovane.places" beside the
// settings so a restart neither loses nor resends readings. The log stays the only record of
// the readings; this file holds only offsets and one line of text per destination.
#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/system_error.h"

inline constexpr char kPlacesFileName[] = "Barovane.places";

struct LogPlace {
  // Just past the line of the last reading the service took (or where the destination began).
  int64_t End = 0;
  // That line without its line end; empty at the log's start. With End it tells whether the log
  // is still the same file: a rotated or replaced log no longer has this line there.
  std::string LineText;
  // Ends of the lines of live readings the service took ahead of End, while older ones waited.
  std::vector<int64_t> SentAhead;

  bool operator==(const LogPlace&) const = default;
};

// The file's text and back. Lines that do not read are left out (that destination starts anew).
std::string FormatPlaces(const std::map<std::string, LogPlace>& places);
std::map<std::string, LogPlace> ParsePlaces(std::string_view text);

// The places file, shared by the destinations' threads (each saves its own entry).
class PlaceStore {
 public:
  // Reads the file (none yet: no places) and removes a temporary file a crash left.
  explicit PlaceStore(std::string path);
  std::optional<LogPlace> Find(const std::string& name) const;
  // Writes the whole file crash-safe (temporary file, then rename); on failure the file on disk
  // is the one before and the reason is given.
  platform::SystemError Save(const std::string& name, const LogPlace& place);
  platform::SystemError Forget(const std::string& name);
  const std::string& Path() const { return path_; }
  std::vector<std::string> Names() const;

 private:
  std::string path_;
  mutable std::mutex lock_;
  std::map<std::string, LogPlace> places_;
};
