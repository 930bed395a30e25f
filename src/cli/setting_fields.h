#pragma once
// The settings a person may change from the Linux command line, by the names of --set and the
// labels of the two settings windows, with the range each may take. The Windows program's
// windows take any number; here a value outside what a station could mean is refused, so a typo
// never reaches the file.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/system_error.h"

enum class FieldKind {
  Port,     // an absolute path of a terminal device, or "COMn"
  Number,   // a whole number from Lowest to Highest
  Flag,     // 0 or 1
  Text,     // one line of printable text, at most Highest bytes
  Host,     // a host name or dotted address, at most Highest bytes
  TcpPort,  // Lowest..Highest (Lowest 0 where the field may stay unset)
};

struct SettingField {
  const char* Name;   // as --set takes it
  const char* Label;  // as the settings windows show it
  FieldKind Kind;
  bool MayBeEmpty;   // Text and Host: the empty text is allowed
  int32_t Lowest;    // Number and TcpPort: the smallest value
  int32_t Highest;   // Number and TcpPort: the largest value; Text and Host: the longest length
  const char* Unit;  // Number: what the number counts ("metres"); empty otherwise
  // The field's value as text, and the storing of a value that passed CheckValue. A field of
  // another settings record brings its own pair.
  std::function<std::string()> Read;
  std::function<void(const std::string&)> Write;
};

// In the order of the two windows' controls: port, altitude, offsets, delay, upload switch, then
// station ID, server, server port, proxy switch, proxy host and port.
const std::vector<SettingField>& SettingFields();
const SettingField* FindSettingField(const std::string& name);

// The field's value as text (numbers in decimal).
std::string CurrentValue(const SettingField& field);
// Puts a value that passed CheckValue into the settings.
void StoreValue(const SettingField& field, const std::string& value);

// What the field takes, for --help and the refusals: "metres, from -500 to 9000".
std::string RangeText(const SettingField& field);

// Why the value cannot be stored in the field; nullopt when it can. A port path that does not
// exist now passes (an adapter may be plugged in later): see MissingPortWarning.
std::optional<std::string> CheckValue(const SettingField& field, const std::string& value);

// The text fit to show on one line: control characters as \r, \n, \t or \xNN, bytes that are
// not UTF-8 as \xNN, a backslash doubled. Past longest bytes it is cut, saying how long it was.
std::string ShownText(const std::string& text, size_t longest = SIZE_MAX);
// A value the user gave, shown so in quotes, cut when long: for the messages that refuse it.
std::string QuotedValue(const std::string& value);

// A warning when the device the port name stands for is not there now (accepted all the same:
// the adapter may be plugged in later); empty when it is.
std::string MissingPortWarning(const std::string& port);

// True when the port name stands for a device that does not exist now.
bool PortIsMissing(const std::string& port);

// One line of standard input without its line end (LF or CR LF); false at the end of input.
bool ReadInputLine(std::string& line);

// A password from standard input, never echoed: meant for a pipe, so the prompt goes to stderr
// and only when the input is a terminal. Fails at the end of input (an empty error) or when the
// terminal would not hide the echo (the terminal's reason).
platform::Result<std::string> ReadPasswordFromInput(const char* terminalPrompt);
// What to tell the user when ReadPasswordFromInput gave no password; what: "password".
std::string NoPasswordMessage(const platform::SystemError& error, const std::string& what);

// The dialogue's password question: the prompt, then the answer with the echo off. nullopt at
// the end of input, or when the terminal would not hide the answer (said on stderr).
std::optional<std::string> AskHiddenAnswer(const std::string& prompt);
