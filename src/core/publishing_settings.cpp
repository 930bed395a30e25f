#include "core/publishing_settings.h"

#include <toml++/toml.h>

#include <cstdio>
#include <vector>

#include "core/program_files.h"
#include "core/settings.h"
#include "platform/files.h"
#include "platform/protect.h"

namespace {

constexpr char kMqttTable[] = "mqtt";
constexpr char kUploadTable[] = "upload";
constexpr char kDestinationTable[] = "destination";
constexpr char kResendMissedKey[] = "resend-missed";
constexpr const char* kDestinationKeys[] = {
    "name",     "enabled",          "preset",       "url",       "station-id",
    "password", "interval-seconds", "max-age-days", "allow-http"};
constexpr char kHeader[] =
    "# Barovane: settings of the features beyond Barovane.prefs (see the README, \"Home\n"
    "# Assistant\" and \"Weather networks\"). The program rewrites the [mqtt] and [upload]\n"
    "# keys it knows and the [[destination]] tables, and keeps the rest.\n";
constexpr const char* kKnownKeys[] = {"enabled", "host", "port", "user", "password", "node"};
constexpr size_t kMaxLabelLength = 63;
constexpr int64_t kLowestPort = 1, kHighestPort = 65535;

bool IsLabelCharacter(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
         c == '_';
}

std::string LineError(const std::string& fileName, const toml::source_region& where,
                      const std::string& reason) {
  return fileName + " line " + std::to_string(where.begin.line) + ": " + reason;
}

void OpenPassword(const std::string& text, std::string& password, std::string& unreadable,
                  bool& plain);

// Reads the known keys of [mqtt] and takes them out of the table; what stays is kept for the
// next save. The reason (without the file and line) goes to *problem, the line to *where.
bool ReadMqtt(toml::table& table, MqttSettings& mqtt, std::string* problem,
              toml::source_region* where) {
  auto fail = [&](const toml::node& node, std::string reason) {
    *where = node.source();
    *problem = std::move(reason);
    return false;
  };
  auto text = [&](const char* key, std::string& out,
                  std::optional<std::string> (*check)(std::string_view)) {
    toml::node* node = table.get(key);
    if (node == nullptr) return true;
    if (!node->is_string()) return fail(*node, std::string("'") + key + "' must be a text");
    std::string value = node->as_string()->get();
    if (auto reason = check(value)) return fail(*node, std::string("'") + key + "': " + *reason);
    out = std::move(value);
    table.erase(key);
    return true;
  };
  if (toml::node* node = table.get("enabled")) {
    if (!node->is_boolean()) return fail(*node, "'enabled' must be true or false");
    mqtt.Enabled = node->as_boolean()->get();
    table.erase("enabled");
  }
  if (toml::node* node = table.get("port")) {
    if (!node->is_integer()) return fail(*node, "'port' must be a whole number");
    int64_t port = node->as_integer()->get();
    if (auto reason = CheckMqttPort(port)) return fail(*node, "'port': " + *reason);
    mqtt.Port = static_cast<int32_t>(port);
    table.erase("port");
  }
  std::string password;
  if (!text("host", mqtt.Host, CheckMqttHost) || !text("user", mqtt.User, CheckOneLine) ||
      !text("password", password, CheckOneLine) || !text("node", mqtt.Node, CheckMqttNode))
    return false;
  OpenPassword(password, mqtt.Password, mqtt.UnreadablePassword, mqtt.PlainPassword);
  return true;
}

// Reads [upload]'s key and takes it out of the table.
bool ReadUpload(toml::table& table, bool& resendMissed, std::string* problem,
                toml::source_region* where) {
  if (toml::node* node = table.get(kResendMissedKey)) {
    if (!node->is_boolean()) {
      *where = node->source();
      *problem = std::string("'") + kResendMissedKey + "' must be true or false";
      return false;
    }
    resendMissed = node->as_boolean()->get();
    table.erase(kResendMissedKey);
  }
  return true;
}

// As line 12 of Barovane.prefs: the protected form is opened, a plain text taken as it is.
void OpenPassword(const std::string& text, std::string& password, std::string& unreadable,
                  bool& plain) {
  std::string_view marker = kProtectedPasswordMarker;
  if (text.compare(0, marker.size(), marker) != 0) {
    plain = !text.empty();
    password = text;
  } else if (auto opened =
                 platform::UnprotectSecret(std::string_view(text).substr(marker.size()))) {
    password = *opened;
  } else {
    unreadable = text;
  }
}

// One [[destination]] table; every key is known (a mistyped one would otherwise be dropped).
bool ReadDestination(const toml::table& table, DestinationSettings& destination,
                     std::string* problem, toml::source_region* where) {
  auto fail = [&](const toml::source_region& at, std::string reason) {
    *where = at;
    *problem = std::move(reason);
    return false;
  };
  for (auto&& [key, value] : table) {
    bool known = false;
    for (const char* name : kDestinationKeys) known = known || key.str() == name;
    if (!known) return fail(value.source(), "unknown key '" + std::string(key.str()) + "'");
  }
  auto flag = [&](const char* key, bool& out) {
    const toml::node* node = table.get(key);
    if (node == nullptr) return true;
    if (!node->is_boolean())
      return fail(node->source(), std::string("'") + key + "' must be true or false");
    out = node->as_boolean()->get();
    return true;
  };
  auto number = [&](const char* key, int32_t& out, std::optional<std::string> (*check)(int64_t)) {
    const toml::node* node = table.get(key);
    if (node == nullptr) return true;
    if (!node->is_integer())
      return fail(node->source(), std::string("'") + key + "' must be a whole number");
    const int64_t value = node->as_integer()->get();
    if (auto reason = check(value))
      return fail(node->source(), std::string("'") + key + "': " + *reason);
    out = static_cast<int32_t>(value);
    return true;
  };
  auto text = [&](const char* key, std::string& out,
                  std::optional<std::string> (*check)(std::string_view)) {
    const toml::node* node = table.get(key);
    if (node == nullptr) return true;
    if (!node->is_string())
      return fail(node->source(), std::string("'") + key + "' must be a text");
    std::string value = node->as_string()->get();
    if (auto reason = check(value))
      return fail(node->source(), std::string("'") + key + "': " + *reason);
    out = std::move(value);
    return true;
  };
  if (table.get("name") == nullptr) return fail(table.source(), "'name' is missing");
  std::string password;
  if (!text("name", destination.Name, CheckDestinationName) ||
      !flag("enabled", destination.Enabled) ||
      !text("preset", destination.Preset, CheckPresetName) ||
      !text("url", destination.Url, CheckDestinationUrl) ||
      !text("station-id", destination.StationId, CheckOneLine) ||
      !text("password", password, CheckOneLine) ||
      !number("interval-seconds", destination.IntervalSeconds, CheckIntervalSeconds) ||
      !number("max-age-days", destination.MaxAgeDays, CheckMaxAgeDays) ||
      !flag("allow-http", destination.AllowHttp))
    return false;
  OpenPassword(password, destination.Password, destination.UnreadablePassword,
               destination.PlainPassword);
  if (auto reason = CheckDestinationTogether(destination))
    return fail(table.source(), "'" + destination.Name + "': " + *reason);
  return true;
}

// Every [[destination]] table, taken out of root; names are unique.
bool ReadDestinations(toml::table& root, std::vector<DestinationSettings>& destinations,
                      std::string* problem, toml::source_region* where) {
  toml::node* node = root.get(kDestinationTable);
  if (node == nullptr) return true;
  if (!node->is_array_of_tables()) {
    *where = node->source();
    *problem = "'destination' must be [[destination]] tables";
    return false;
  }
  for (const toml::node& entry : *node->as_array()) {
    DestinationSettings destination;
    if (!ReadDestination(*entry.as_table(), destination, problem, where)) {
      *problem = "[[destination]] " + *problem;
      return false;
    }
    for (const DestinationSettings& earlier : destinations) {
      if (earlier.Name == destination.Name) {
        *where = entry.source();
        *problem = "[[destination]] a second destination named '" + destination.Name + "'";
        return false;
      }
    }
    destinations.push_back(std::move(destination));
  }
  root.erase(kDestinationTable);
  return true;
}

// toml++ 3.3 falls through an unreachable branch (undefined behaviour) when it meets some
// characters beyond ASCII where TOML allows only ASCII: between values, in keys, in a bare value
// it reads to its end. TOML takes them only in quoted texts and comments, so they are refused
// anywhere else before the parser sees them. A quote opens a text only where a text may begin
// (after a space, "=", "[", "{", ",", "." or at the start of a line); elsewhere it is part of a
// bare word that the parser reads on. Gives the line of the first one, or 0.
size_t LineOfStrayNonAscii(std::string_view text) {
  size_t line = 1, i = 0;
  if (text.starts_with("\xEF\xBB\xBF")) i = 3;  // a byte order mark, as Notepad writes
  // False when the text holds a backslash followed (after any blanks) by a character beyond
  // ASCII: the parser checks that character for a blank too.
  auto closes = [&](std::string_view quote, bool escapes) {
    const bool multiLine = text.substr(i, 3) == std::string(3, quote[0]);
    const std::string_view end = multiLine ? text.substr(i, 3) : quote;
    for (i += end.size(); i < text.size(); ++i) {
      if (text[i] == '\n') {
        if (!multiLine) {  // unfinished: the parser says so
          --i;
          return true;
        }
        ++line;
      } else if (escapes && text[i] == '\\') {
        size_t next = i + 1;
        while (next < text.size() &&
               std::string_view(" \t\r\n").find(text[next]) != std::string_view::npos)
          ++next;
        if (next < text.size() && static_cast<unsigned char>(text[next]) >= 0x80) {
          for (size_t k = i; k < next; ++k) line += text[k] == '\n';
          return false;
        }
        if (i + 1 < text.size() && text[i + 1] == '\n') ++line;
        ++i;
      } else if (text.substr(i, end.size()) == end) {
        i += end.size();
        // A multi-line text may end in one or two of its own quotes before the closing three.
        while (multiLine && i < text.size() && text[i] == quote[0]) ++i;
        --i;
        return true;
      }
    }
    return true;
  };
  auto textMayBegin = [&] {
    if (i == 0) return true;
    const char before = text[i - 1];
    return std::string_view(" \t\r\n=[{,.").find(before) != std::string_view::npos;
  };
  for (; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '\n') {
      ++line;
    } else if (c == '#') {
      while (i + 1 < text.size() && text[i + 1] != '\n') ++i;
    } else if (c == '"' && textMayBegin()) {
      if (!closes("\"", true)) return line;
    } else if (c == '\'' && textMayBegin()) {
      closes("'", false);
    } else if (static_cast<unsigned char>(c) >= 0x80) {
      return line;
    }
  }
  return 0;
}

std::string_view Trimmed(std::string_view line) {
  const size_t start = line.find_first_not_of(" \t");
  if (start == std::string_view::npos) return {};
  const size_t end = line.find_last_not_of(" \t\r\n");
  return line.substr(start, end - start + 1);
}

// A line "NAME = ..." of one of the keys this version writes.
template <size_t N>
bool IsKeyLine(std::string_view line, const char* const (&keys)[N]) {
  line = Trimmed(line);
  for (const char* key : keys) {
    const std::string_view name = key;
    if (!line.starts_with(name)) continue;
    const std::string_view rest = Trimmed(line.substr(name.size()));
    if (rest.starts_with("=")) return true;
  }
  return false;
}

// The file without the lines of the known [mqtt] and [upload] keys and without the
// [[destination]] tables, as the user wrote it otherwise (comments, other tables, unknown keys);
// *mqttEnd and *uploadEnd are where those header lines end, npos when there is none. Tables are
// found by their header lines: a file whose keys stand elsewhere (an inline table, dotted keys,
// a multi-line value) is caught by reading the result back.
std::string KeptText(std::string_view content, size_t* mqttEnd, size_t* uploadEnd) {
  static constexpr const char* kUploadKeys[] = {kResendMissedKey};
  std::string kept;
  *mqttEnd = *uploadEnd = std::string::npos;
  enum class In { Other, Mqtt, Upload, Destination } in = In::Other;
  for (size_t pos = 0; pos < content.size();) {
    size_t end = content.find('\n', pos);
    end = end == std::string_view::npos ? content.size() : end + 1;
    const std::string_view line = content.substr(pos, end - pos);
    const std::string_view text = Trimmed(line);
    pos = end;
    if (text.starts_with("[")) {
      const bool array = text.starts_with("[[");
      const size_t close = text.find(']');
      const size_t open = array ? 2 : 1;
      const std::string_view name =
          close == std::string_view::npos ? "" : Trimmed(text.substr(open, close - open));
      in = array                  ? (name == kDestinationTable ? In::Destination : In::Other)
           : name == kMqttTable   ? In::Mqtt
           : name == kUploadTable ? In::Upload
                                  : In::Other;
      if (in == In::Destination) {
        // The blank line written before each table goes with it, so saves do not pile them up.
        while (kept.ends_with("\n\n") || kept.ends_with("\n\r\n"))
          kept.erase(kept.size() - (kept.ends_with("\r\n") ? 2 : 1));
        continue;
      }
      kept += line;
      size_t* headerEnd = in == In::Mqtt ? mqttEnd : in == In::Upload ? uploadEnd : nullptr;
      if (headerEnd != nullptr && *headerEnd == std::string::npos) {
        if (!kept.ends_with('\n')) kept += '\n';
        *headerEnd = kept.size();
      }
      continue;
    }
    if (in == In::Destination || (in == In::Mqtt && IsKeyLine(line, kKnownKeys)) ||
        (in == In::Upload && IsKeyLine(line, kUploadKeys)))
      continue;
    kept += line;
  }
  return kept;
}

// A basic (double-quoted) TOML text.
std::string Quoted(std::string_view text) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string quoted = "\"";
  for (unsigned char c : text) {
    if (c == '"' || c == '\\') {
      quoted += '\\';
      quoted += static_cast<char>(c);
    } else if (c < 0x20 || c == 0x7F) {
      quoted += "\\u00";
      quoted += kHex[c >> 4];
      quoted += kHex[c & 0xF];
    } else {
      quoted += static_cast<char>(c);
    }
  }
  return quoted + "\"";
}

// The file's text with the [mqtt] and [upload] keys put back after their headers (or in new
// ones), and the [[destination]] tables at the end. passwords: the MQTT password's text, then
// each destination's.
std::string WithKeys(const PublishingSettings& settings,
                     const std::vector<std::string>& passwords) {
  const MqttSettings& mqtt = settings.Mqtt;
  const std::string keys =
      "enabled = " + std::string(mqtt.Enabled ? "true" : "false") +
      "\nhost = " + Quoted(mqtt.Host) + "\nport = " + std::to_string(mqtt.Port) +
      "\nuser = " + Quoted(mqtt.User) + "\npassword = " + Quoted(passwords.at(0)) +
      "\nnode = " + Quoted(mqtt.Node) + "\n";
  const std::string uploadKeys =
      std::string(kResendMissedKey) + " = " + (settings.ResendMissed ? "true" : "false") + "\n";
  std::string text = settings.Others;
  const size_t mqttAt =
      settings.MqttHeaderEnd <= text.size() ? settings.MqttHeaderEnd : std::string::npos;
  const size_t uploadAt =
      settings.UploadHeaderEnd <= text.size() ? settings.UploadHeaderEnd : std::string::npos;
  // The later position first, so the earlier stays where it was.
  auto insertAt = [&](size_t at, const std::string& what) {
    if (at != std::string::npos) text.insert(at, what);
  };
  if (mqttAt != std::string::npos && uploadAt != std::string::npos && uploadAt > mqttAt) {
    insertAt(uploadAt, uploadKeys);
    insertAt(mqttAt, keys);
  } else {
    insertAt(mqttAt, keys);
    insertAt(uploadAt, uploadKeys);
  }
  auto newTable = [&](const std::string& header, const std::string& body) {
    if (text.empty()) {
      text = kHeader + std::string("\n") + header + body;
      return;
    }
    if (!text.ends_with('\n')) text += '\n';
    text += "\n" + header + body;
  };
  if (mqttAt == std::string::npos) newTable("[mqtt]\n", keys);
  if (uploadAt == std::string::npos && settings.ResendMissed) newTable("[upload]\n", uploadKeys);
  for (size_t i = 0; i < settings.Destinations.size(); ++i) {
    const DestinationSettings& d = settings.Destinations[i];
    newTable("[[destination]]\n",
             "name = " + Quoted(d.Name) + "\nenabled = " + (d.Enabled ? "true" : "false") +
                 "\npreset = " + Quoted(d.Preset) + "\nurl = " + Quoted(d.Url) + "\nstation-id = " +
                 Quoted(d.StationId) + "\npassword = " + Quoted(passwords.at(i + 1)) +
                 "\ninterval-seconds = " + std::to_string(d.IntervalSeconds) +
                 "\nmax-age-days = " + std::to_string(d.MaxAgeDays) +
                 "\nallow-http = " + (d.AllowHttp ? "true" : "false") + "\n");
  }
  return text;
}

}  // namespace

PublishingSettings& GetPublishingSettings() {
  static PublishingSettings settings;
  return settings;
}

std::optional<std::string> CheckMqttHost(std::string_view host) {
  if (host.empty()) return std::nullopt;  // no broker yet: publishing cannot be enabled
  if (host.size() > kMaxHostNameLength)
    return "a host name has at most " + std::to_string(kMaxHostNameLength) + " characters";
  size_t start = 0;
  for (;;) {
    size_t dot = host.find('.', start);
    std::string_view label =
        host.substr(start, dot == std::string_view::npos ? std::string_view::npos : dot - start);
    if (label.empty() || label.size() > kMaxLabelLength || label.front() == '-' ||
        label.back() == '-')
      return std::string(
          "not a host name: each part between dots has 1 to 63 characters and "
          "neither begins nor ends with '-'");
    for (char c : label)
      if (!IsLabelCharacter(c))
        return std::string("only letters, digits, '-', '.' and '_' make a host name");
    if (dot == std::string_view::npos) return std::nullopt;
    start = dot + 1;
  }
}

std::optional<std::string> CheckMqttPort(int64_t port) {
  if (port < kLowestPort || port > kHighestPort)
    return std::string("a port number from 1 to 65535 is needed");
  return std::nullopt;
}

std::optional<std::string> CheckMqttNode(std::string_view node) {
  bool fits = !node.empty() && node.size() <= kMaxMqttNodeLength;
  for (char c : node)
    if (!((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' || c == '-')) fits = false;
  if (!fits)
    return std::string(
        "1 to 64 small letters, digits, '_' or '-' are needed (it becomes part "
        "of the MQTT topics)");
  return std::nullopt;
}

std::optional<std::string> CheckOneLine(std::string_view text) {
  for (unsigned char c : text)
    if (c < 0x20 || c == 0x7F) return std::string("control characters are not allowed");
  return std::nullopt;
}

std::optional<std::string> CheckDestinationName(std::string_view name) {
  bool fits = !name.empty() && name.size() <= kMaxDestinationNameLength;
  for (char c : name)
    if (!IsLabelCharacter(c) && c != '.') fits = false;
  if (!fits) return std::string("1 to 32 letters, digits, '-', '_' or '.' are needed");
  return std::nullopt;
}

std::optional<std::string> CheckPresetName(std::string_view preset) {
  for (const char* name : kPresetNames)
    if (preset == name) return std::nullopt;
  return std::string("custom, pwsweather or wow is needed");
}

std::optional<std::string> CheckDestinationUrl(std::string_view url) {
  if (url.empty()) return std::nullopt;
  const std::string shape = "an address http(s)://host[:port]/path is needed";
  std::string_view rest = url;
  if (rest.starts_with("https://")) {
    rest.remove_prefix(8);
  } else if (rest.starts_with("http://")) {
    rest.remove_prefix(7);
  } else {
    return shape;
  }
  const size_t pathStart = rest.find('/');
  std::string_view host = rest.substr(0, pathStart);
  const std::string_view path =
      pathStart == std::string_view::npos ? std::string_view() : rest.substr(pathStart);
  if (const size_t colon = host.find(':'); colon != std::string_view::npos) {
    const std::string_view port = host.substr(colon + 1);
    if (port.empty() || port.size() > 5) return shape;
    int64_t value = 0;
    for (char c : port) value = c >= '0' && c <= '9' ? value * 10 + (c - '0') : -1'000'000;
    if (value < 1 || value > 65535) return shape;
    host = host.substr(0, colon);
  }
  if (host.empty()) return shape;
  for (char c : host)
    if (!IsLabelCharacter(c) && c != '.') return shape;
  // Nothing that could end the request line or start a fragment.
  static constexpr std::string_view kPathMarks = "-._~!$&'()*+,;=:@/?%";
  for (char c : path)
    if (!IsLabelCharacter(c) && kPathMarks.find(c) == std::string_view::npos)
      return shape + " (the path holds a character to be percent-encoded)";
  return std::nullopt;
}

std::optional<std::string> CheckIntervalSeconds(int64_t seconds) {
  if (seconds < 1 || seconds > kMaxIntervalSeconds)
    return "1 to " + std::to_string(kMaxIntervalSeconds) + " seconds are needed";
  return std::nullopt;
}

std::optional<std::string> CheckMaxAgeDays(int64_t days) {
  if (days < 0 || days > kMaxMaxAgeDays)
    return "0 to " + std::to_string(kMaxMaxAgeDays) + " days are needed";
  return std::nullopt;
}

std::optional<std::string> CheckDestinationTogether(const DestinationSettings& destination) {
  const bool hasPassword = !destination.Password.empty() || !destination.UnreadablePassword.empty();
  if (hasPassword && !destination.AllowHttp && destination.Url.starts_with("http://"))
    return std::string(
        "the password would go unencrypted over http://: use an https:// address, or allow "
        "plain HTTP for this destination (allow-http)");
  return std::nullopt;
}

DestinationSettings* FindDestination(PublishingSettings& settings, std::string_view name) {
  for (DestinationSettings& destination : settings.Destinations)
    if (destination.Name == name) return &destination;
  return nullptr;
}

namespace {

// toml++ 3.3 meets undefined behaviour (an "unreachable" branch in its whitespace check) for
// many characters beyond ASCII that stand outside a quoted text, and no check before it can
// know for sure where its texts are. So it never sees such a character: each becomes its
// \uXXXX escape, which means the same in a "quoted" text, is a plain error anywhere a character
// does not belong, and is ignored in a comment; a 'literal' text gets its characters back from
// RestoreLiteralCharacters. nullopt, with the line, for bytes that are not UTF-8.
std::optional<std::string> EscapedBeyondAscii(std::string_view text, size_t* badLine) {
  if (text.starts_with("\xEF\xBB\xBF")) text.remove_prefix(3);  // a byte order mark
  std::string out;
  out.reserve(text.size());
  size_t line = 1;
  for (size_t i = 0; i < text.size();) {
    const unsigned char c = static_cast<unsigned char>(text[i]);
    if (c < 0x80) {
      line += c == '\n';
      out += static_cast<char>(c);
      ++i;
      continue;
    }
    const size_t length = c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : c >= 0xC0 ? 2 : 0;
    uint32_t code = length == 4 ? c & 0x07u : length == 3 ? c & 0x0Fu : c & 0x1Fu;
    bool valid = length != 0 && c < 0xF5 && i + length <= text.size();
    for (size_t k = 1; valid && k < length; ++k) {
      const unsigned char next = static_cast<unsigned char>(text[i + k]);
      valid = (next & 0xC0) == 0x80;
      code = (code << 6) | (next & 0x3Fu);
    }
    const uint32_t least = length == 4 ? 0x10000 : length == 3 ? 0x800 : 0x80;
    if (!valid || code < least || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) {
      *badLine = line;
      return std::nullopt;
    }
    char escape[16];
    std::snprintf(escape, sizeof escape, code > 0xFFFF ? "\\U%08X" : "\\u%04X",
                  static_cast<unsigned>(code));
    out += escape;
    i += length;
  }
  return out;
}

// A 'literal' text of [mqtt] reads the escapes EscapedBeyondAscii made as their letters: they
// are turned back into the characters the file holds.
void RestoreLiteralCharacters(toml::table& mqtt) {
  for (auto&& [key, value] : mqtt) {
    toml::value<std::string>* text = value.as_string();
    if (text == nullptr) continue;
    std::string& in = text->get();
    std::string out;
    for (size_t i = 0; i < in.size(); ++i) {
      const size_t digits = in[i] != '\\' || i + 1 >= in.size() ? 0
                            : in[i + 1] == 'u'                  ? 4
                            : in[i + 1] == 'U'                  ? 8
                                                                : 0;
      uint32_t code = 0;
      bool escape = digits != 0 && i + 2 + digits <= in.size();
      for (size_t k = 0; escape && k < digits; ++k) {
        const char h = in[i + 2 + k];
        escape = (h >= '0' && h <= '9') || (h >= 'A' && h <= 'F');
        code = code * 16 + static_cast<uint32_t>(h <= '9' ? h - '0' : h - 'A' + 10);
      }
      if (!escape || code < 0x80 || code > 0x10FFFF) {
        out += in[i];
        continue;
      }
      if (code < 0x800) {
        out += static_cast<char>(0xC0 | (code >> 6));
      } else if (code < 0x10000) {
        out += static_cast<char>(0xE0 | (code >> 12));
        out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
      } else {
        out += static_cast<char>(0xF0 | (code >> 18));
        out += static_cast<char>(0x80 | ((code >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
      }
      out += static_cast<char>(0x80 | (code & 0x3F));
      i += 1 + digits;
    }
    in = out;
  }
}

}  // namespace

std::optional<std::string> ParsePublishing(std::string_view content, const std::string& fileName,
                                           PublishingSettings& settings) {
  settings = PublishingSettings{};
  if (size_t line = LineOfStrayNonAscii(content))
    return fileName + " line " + std::to_string(line) +
           ": a character beyond ASCII may stand only in a quoted text or a comment";
  size_t badLine = 0;
  const std::optional<std::string> escaped = EscapedBeyondAscii(content, &badLine);
  if (!escaped) return fileName + " line " + std::to_string(badLine) + ": not UTF-8 text";
  toml::table root;
  try {
    root = toml::parse(*escaped);
  } catch (const toml::parse_error& error) {
    return LineError(fileName, error.source(), std::string(error.description()));
  }
  PublishingSettings read;
  if (toml::node* node = root.get(kMqttTable)) {
    if (!node->is_table()) return LineError(fileName, node->source(), "'mqtt' must be a table");
    std::string problem;
    toml::source_region where;
    if (escaped->size() != content.size()) RestoreLiteralCharacters(*node->as_table());
    if (!ReadMqtt(*node->as_table(), read.Mqtt, &problem, &where))
      return LineError(fileName, where, "[mqtt] " + problem);
  }
  if (toml::node* node = root.get(kUploadTable)) {
    if (!node->is_table()) return LineError(fileName, node->source(), "'upload' must be a table");
    std::string problem;
    toml::source_region where;
    if (!ReadUpload(*node->as_table(), read.ResendMissed, &problem, &where))
      return LineError(fileName, where, "[upload] " + problem);
  }
  {
    std::string problem;
    toml::source_region where;
    if (escaped->size() != content.size()) {
      if (toml::array* list = root.get_as<toml::array>(kDestinationTable)) {
        for (toml::node& entry : *list)
          if (toml::table* table = entry.as_table()) RestoreLiteralCharacters(*table);
      }
    }
    if (!ReadDestinations(root, read.Destinations, &problem, &where))
      return LineError(fileName, where, problem);
  }
  // The rest is kept as text; it must read back to what is left once the known keys are out,
  // else a save would lose or break something, and is refused.
  read.Others = KeptText(content, &read.MqttHeaderEnd, &read.UploadHeaderEnd);
  // A trial save must read back to the same file; it does not when the known keys stand where
  // they cannot be rewritten (an inline table, dotted keys, a header line inside a text).
  read.Rewritable = false;
  try {
    std::vector<std::string> passwords{"x"};
    for (const DestinationSettings& d : read.Destinations)
      passwords.push_back(d.Password.empty() && d.UnreadablePassword.empty() ? "" : "x");
    toml::table trial = toml::parse(
        EscapedBeyondAscii(WithKeys(read, passwords), &badLine).value_or(std::string()));
    MqttSettings back;
    bool resendBack = false;
    std::vector<DestinationSettings> destinationsBack;
    std::string problem;
    toml::source_region where;
    toml::table* table = trial.get_as<toml::table>(kMqttTable);
    toml::table* upload = trial.get_as<toml::table>(kUploadTable);
    if (table != nullptr && ReadMqtt(*table, back, &problem, &where) &&
        (upload == nullptr || ReadUpload(*upload, resendBack, &problem, &where)) &&
        ReadDestinations(trial, destinationsBack, &problem, &where)) {
      if (!root.contains(kMqttTable)) root.insert(kMqttTable, toml::table{});
      const MqttSettings& m = read.Mqtt;
      bool sameDestinations = destinationsBack.size() == read.Destinations.size();
      for (size_t i = 0; sameDestinations && i < destinationsBack.size(); ++i) {
        DestinationSettings a = destinationsBack[i], b = read.Destinations[i];
        a.Password = b.Password = "";
        a.UnreadablePassword = b.UnreadablePassword = "";
        a.PlainPassword = b.PlainPassword = false;
        sameDestinations = a == b;
      }
      read.Rewritable = trial == root && back.Enabled == m.Enabled && back.Host == m.Host &&
                        back.Port == m.Port && back.User == m.User && back.Node == m.Node &&
                        resendBack == read.ResendMissed && sameDestinations;
    }
  } catch (const toml::parse_error&) {
  }
  settings = std::move(read);
  return std::nullopt;
}

std::optional<std::string> FormatPublishing(const PublishingSettings& settings,
                                            std::string* error) {
  auto passwordText = [&](const std::string& plain, const std::string& unreadable,
                          const std::string& whose) -> std::optional<std::string> {
    if (plain.empty()) return unreadable;
    auto protectedText = platform::ProtectSecret(plain);
    if (!protectedText) {
      *error = whose + " could not be protected: " + protectedText.Error().Text;
      return std::nullopt;
    }
    return kProtectedPasswordMarker + *protectedText;
  };
  std::vector<std::string> passwords;
  const MqttSettings& mqtt = settings.Mqtt;
  auto first = passwordText(mqtt.Password, mqtt.UnreadablePassword, "the MQTT password");
  if (!first) return std::nullopt;
  passwords.push_back(*first);
  for (const DestinationSettings& d : settings.Destinations) {
    auto text = passwordText(d.Password, d.UnreadablePassword,
                             "the password of destination '" + d.Name + "'");
    if (!text) return std::nullopt;
    passwords.push_back(*text);
  }
  if (!settings.Rewritable) {
    *error =
        "the file's other settings could not be kept apart from the settings the program writes "
        "(write these as [mqtt] and [upload] tables, one key a line)";
    return std::nullopt;
  }
  return WithKeys(settings, passwords);
}

namespace {

// The last load's error: a file that could not be read is not overwritten by a save.
std::optional<std::string>& LoadError() {
  static std::optional<std::string> error;
  return error;
}

}  // namespace

std::optional<std::string> LoadPublishingSettings() {
  const std::string path = ProgramFile(kPublishingFileName);
  platform::RemoveStaleTemporary(path);
  GetPublishingSettings() = PublishingSettings{};
  LoadError().reset();
  if (auto content = platform::ReadProgramFile(path)) {
    LoadError() = ParsePublishing(*content, path, GetPublishingSettings());
  } else if (!platform::IsNotFound(content.Error())) {
    LoadError() = "cannot read " + path + ": " + content.Error().Text;
  }
  return LoadError();
}

std::optional<std::string> WritePublishingSettings() {
  const std::string path = ProgramFile(kPublishingFileName);
  if (LoadError()) return *LoadError() + "; correct or remove the file first, nothing saved";
  std::string error;
  auto content = FormatPublishing(GetPublishingSettings(), &error);
  if (!content) return error + "; " + path + " was left as it was";
  if (platform::SystemError error = platform::ReplaceFileSafely(path, *content); error.Failed())
    return "could not write " + path + ": " + error.Text + "; it was left as it was";
  MqttSettings& mqtt = GetPublishingSettings().Mqtt;
  if (!mqtt.Password.empty()) mqtt.UnreadablePassword.clear();
  mqtt.PlainPassword = false;
  for (DestinationSettings& d : GetPublishingSettings().Destinations) {
    if (!d.Password.empty()) d.UnreadablePassword.clear();
    d.PlainPassword = false;
  }
  return std::nullopt;
}

bool PublishingFileExists() {
  return platform::ReadProgramFile(ProgramFile(kPublishingFileName)).Ok();
}
