#include "publish/place_store.h"

#include <charconv>
#include <utility>

#include "platform/files.h"

namespace {

constexpr char kFirstLine[] = "barovane-places 1";
constexpr char kField = '\t';

// Names and log lines are the user's and the log's: tabs, line ends and "%" are escaped.
std::string Escape(std::string_view text) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string escaped;
  for (const unsigned char c : text) {
    if (c == '%' || c < 0x20 || c == 0x7F) {
      escaped += '%';
      escaped += kHex[c >> 4];
      escaped += kHex[c & 0x0F];
    } else {
      escaped += static_cast<char>(c);
    }
  }
  return escaped;
}

std::optional<std::string> Unescape(std::string_view text) {
  std::string plain;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '%') {
      plain += text[i];
      continue;
    }
    unsigned value = 0;
    if (i + 2 >= text.size()) return std::nullopt;
    const auto [end, error] = std::from_chars(text.data() + i + 1, text.data() + i + 3, value, 16);
    if (error != std::errc() || end != text.data() + i + 3) return std::nullopt;
    plain += static_cast<char>(value);
    i += 2;
  }
  return plain;
}

std::optional<int64_t> ReadOffset(std::string_view text) {
  int64_t value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (text.empty() || error != std::errc() || end != text.data() + text.size() || value < 0) {
    return std::nullopt;
  }
  return value;
}

std::vector<std::string_view> Split(std::string_view text, char separator) {
  std::vector<std::string_view> parts;
  for (;;) {
    const size_t at = text.find(separator);
    parts.push_back(text.substr(0, at));
    if (at == std::string_view::npos) return parts;
    text.remove_prefix(at + 1);
  }
}

std::optional<std::pair<std::string, LogPlace>> ParseEntry(std::string_view line) {
  const std::vector<std::string_view> fields = Split(line, kField);
  if (fields.size() != 4) return std::nullopt;
  const std::optional<std::string> name = Unescape(fields[0]);
  const std::optional<int64_t> end = ReadOffset(fields[1]);
  const std::optional<std::string> text = Unescape(fields[2]);
  if (!name || name->empty() || !end || !text) return std::nullopt;
  LogPlace place{*end, *text, {}};
  if (!fields[3].empty()) {
    for (const std::string_view ahead : Split(fields[3], ',')) {
      const std::optional<int64_t> offset = ReadOffset(ahead);
      if (!offset) return std::nullopt;
      place.SentAhead.push_back(*offset);
    }
  }
  return std::make_pair(*name, place);
}

}  // namespace

std::string FormatPlaces(const std::map<std::string, LogPlace>& places) {
  std::string text = std::string(kFirstLine) + "\n";
  for (const auto& [name, place] : places) {
    text += Escape(name) + kField + std::to_string(place.End) + kField + Escape(place.LineText) +
            kField;
    for (size_t i = 0; i < place.SentAhead.size(); ++i) {
      if (i > 0) text += ',';
      text += std::to_string(place.SentAhead[i]);
    }
    text += '\n';
  }
  return text;
}

std::map<std::string, LogPlace> ParsePlaces(std::string_view text) {
  std::map<std::string, LogPlace> places;
  std::vector<std::string_view> lines = Split(text, '\n');
  if (lines.empty() || lines[0] != kFirstLine) return places;
  for (size_t i = 1; i < lines.size(); ++i) {
    if (std::optional<std::pair<std::string, LogPlace>> entry = ParseEntry(lines[i])) {
      places[entry->first] = std::move(entry->second);
    }
  }
  return places;
}

PlaceStore::PlaceStore(std::string path) : path_(std::move(path)) {
  platform::RemoveStaleTemporary(path_);
  if (const platform::Result<std::string> text = platform::ReadProgramFile(path_)) {
    places_ = ParsePlaces(*text);
  }
}

std::optional<LogPlace> PlaceStore::Find(const std::string& name) const {
  std::lock_guard<std::mutex> hold(lock_);
  const auto found = places_.find(name);
  if (found == places_.end()) return std::nullopt;
  return found->second;
}

platform::SystemError PlaceStore::Save(const std::string& name, const LogPlace& place) {
  std::lock_guard<std::mutex> hold(lock_);
  std::map<std::string, LogPlace> next = places_;
  next[name] = place;
  platform::SystemError error = platform::ReplaceFileSafely(path_, FormatPlaces(next));
  if (!error.Failed()) places_ = std::move(next);
  return error;
}

platform::SystemError PlaceStore::Forget(const std::string& name) {
  std::lock_guard<std::mutex> hold(lock_);
  std::map<std::string, LogPlace> next = places_;
  if (next.erase(name) == 0) return {};
  platform::SystemError error = platform::ReplaceFileSafely(path_, FormatPlaces(next));
  if (!error.Failed()) places_ = std::move(next);
  return error;
}

std::vector<std::string> PlaceStore::Names() const {
  std::lock_guard<std::mutex> hold(lock_);
  std::vector<std::string> names;
  for (const auto& [name, place] : places_) names.push_back(name);
  return names;
}
