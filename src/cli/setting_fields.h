#pragma once
// The settings a person may change from the Linux command line, by the names of --set and the
// labels of the two settings windows, with the checks that keep the file's lines intact.
#include <optional>
#include <string>
#include <vector>

#include "core/settings.h"

enum class FieldKind {
  Port,     // "/dev/..." or "COMn"
  Number,   // a whole 32-bit number
  Flag,     // 0 or 1
  Text,     // one line of text
  Host,     // a host name or dotted address
  TcpPort,  // 1..65535 (0 too where the field may stay unset)
};

struct SettingField {
  const char* Name;   // as --set takes it
  const char* Label;  // as the settings windows show it
  FieldKind Kind;
  bool MayBeEmpty;  // Text and Host: the empty text is allowed; TcpPort: 0 is allowed
  // One of the two is set: the field's place in Settings.
  Settings::Int Settings::*Number;
  std::string Settings::*Text;
};

// In the order of the two windows' controls: port, altitude, offsets, delay, upload switch, then
// station ID, server, server port, proxy switch, proxy host and port.
const std::vector<SettingField>& SettingFields();
const SettingField* FindSettingField(const std::string& name);

// The field's value as text (numbers in decimal).
std::string CurrentValue(const SettingField& field);
// Puts a value that passed CheckValue into Settings (texts under the lock).
void StoreValue(const SettingField& field, const std::string& value);

// Why the value cannot be stored in the field; nullopt when it can. Numbers read as ParseInteger
// reads them, but only when all of the text is the number.
std::optional<std::string> CheckValue(const SettingField& field, const std::string& value);

// The text fit to show on one line: control characters as \r, \n, \t or \xNN.
std::string ShownText(const std::string& text);

// A warning when the device the port name stands for is not there now (accepted all the same:
// the adapter may be plugged in later); empty when it is.
std::string MissingPortWarning(const std::string& port);
