#include "core/publishing_settings.h"

#include <toml++/toml.h>

#include <cstdio>

#include "core/program_files.h"
#include "core/settings.h"
#include "platform/files.h"
#include "platform/protect.h"

namespace {

constexpr char kMqttTable[] = "mqtt";
constexpr char kHeader[] =
    "# Barovane: settings of the features beyond Barovane.prefs (see the README, \"Home\n"
    "# Assistant\"). The program rewrites the [mqtt] keys it knows and keeps the rest.\n";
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
  // As line 12 of Barovane.prefs: the protected form is opened, a plain text taken as it is.
  std::string_view marker = kProtectedPasswordMarker;
  if (password.compare(0, marker.size(), marker) != 0) {
    mqtt.PlainPassword = !password.empty();
    mqtt.Password = password;
  } else if (auto plain =
                 platform::UnprotectSecret(std::string_view(password).substr(marker.size()))) {
    mqtt.Password = *plain;
  } else {
    mqtt.UnreadablePassword = password;
  }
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
bool IsKnownKeyLine(std::string_view line) {
  line = Trimmed(line);
  for (const char* key : kKnownKeys) {
    const std::string_view name = key;
    if (!line.starts_with(name)) continue;
    const std::string_view rest = Trimmed(line.substr(name.size()));
    if (rest.starts_with("=")) return true;
  }
  return false;
}

// The file without the lines of the known [mqtt] keys, as the user wrote it otherwise (comments,
// other tables, unknown keys); *headerEnd is where the [mqtt] header line ends, npos when there
// is none. Tables are found by their header lines: a file whose [mqtt] keys stand elsewhere (an
// inline table, dotted keys, a multi-line value) is caught by reading the result back.
std::string KeptText(std::string_view content, size_t* headerEnd) {
  std::string kept;
  *headerEnd = std::string::npos;
  bool inMqtt = false;
  for (size_t pos = 0; pos < content.size();) {
    size_t end = content.find('\n', pos);
    end = end == std::string_view::npos ? content.size() : end + 1;
    const std::string_view line = content.substr(pos, end - pos);
    const std::string_view text = Trimmed(line);
    pos = end;
    if (text.starts_with("[")) {
      const size_t close = text.find(']');
      const std::string_view name = text.starts_with("[[") || close == std::string_view::npos
                                        ? ""
                                        : Trimmed(text.substr(1, close - 1));
      inMqtt = name == kMqttTable;
      kept += line;
      if (inMqtt && *headerEnd == std::string::npos) {
        if (!kept.ends_with('\n')) kept += '\n';
        *headerEnd = kept.size();
      }
      continue;
    }
    if (inMqtt && IsKnownKeyLine(line)) continue;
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

// The file's text with the [mqtt] keys put back after their header (or in a new one at the end).
std::string WithKeys(const PublishingSettings& settings, const std::string& passwordText) {
  const MqttSettings& mqtt = settings.Mqtt;
  const std::string keys =
      "enabled = " + std::string(mqtt.Enabled ? "true" : "false") +
      "\nhost = " + Quoted(mqtt.Host) + "\nport = " + std::to_string(mqtt.Port) +
      "\nuser = " + Quoted(mqtt.User) + "\npassword = " + Quoted(passwordText) +
      "\nnode = " + Quoted(mqtt.Node) + "\n";
  std::string text = settings.Others;
  if (settings.MqttHeaderEnd != std::string::npos && settings.MqttHeaderEnd <= text.size())
    return text.insert(settings.MqttHeaderEnd, keys);
  if (text.empty()) return kHeader + std::string("\n[mqtt]\n") + keys;
  if (!text.ends_with('\n')) text += '\n';
  return text + "\n[mqtt]\n" + keys;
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
  // The rest is kept as text; it must read back to what is left once the known keys are out,
  // else a save would lose or break something, and is refused.
  read.Others = KeptText(content, &read.MqttHeaderEnd);
  // A trial save must read back to the same file; it does not when the [mqtt] keys stand where
  // they cannot be rewritten (an inline table, dotted keys, a header line inside a text).
  read.Rewritable = false;
  try {
    toml::table trial =
        toml::parse(EscapedBeyondAscii(WithKeys(read, "x"), &badLine).value_or(std::string()));
    MqttSettings back;
    std::string problem;
    toml::source_region where;
    toml::table* table = trial.get_as<toml::table>(kMqttTable);
    if (table != nullptr && ReadMqtt(*table, back, &problem, &where)) {
      if (!root.contains(kMqttTable)) root.insert(kMqttTable, toml::table{});
      const MqttSettings& m = read.Mqtt;
      read.Rewritable = trial == root && back.Enabled == m.Enabled && back.Host == m.Host &&
                        back.Port == m.Port && back.User == m.User && back.Node == m.Node;
    }
  } catch (const toml::parse_error&) {
  }
  settings = std::move(read);
  return std::nullopt;
}

std::optional<std::string> FormatPublishing(const PublishingSettings& settings,
                                            std::string* error) {
  const MqttSettings& mqtt = settings.Mqtt;
  std::string password = mqtt.UnreadablePassword;
  if (!mqtt.Password.empty()) {
    auto protectedText = platform::ProtectSecret(mqtt.Password);
    if (!protectedText) {
      *error = "the MQTT password could not be protected: " + protectedText.Error().Text;
      return std::nullopt;
    }
    password = kProtectedPasswordMarker + *protectedText;
  }
  if (!settings.Rewritable) {
    *error =
        "the file's other settings could not be kept apart from the MQTT settings (write these "
        "as a [mqtt] table, one key a line)";
    return std::nullopt;
  }
  return WithKeys(settings, password);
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
  if (auto content = platform::ReadWholeFile(path)) {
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
  return std::nullopt;
}

bool PublishingFileExists() {
  return platform::ReadWholeFile(ProgramFile(kPublishingFileName)).Ok();
}
