#pragma once
// The settings of Barovane.toml on the Linux command line: --set mqtt-host=... mqtt-port=...
// mqtt-user=... mqtt-node=... mqtt-enabled=0|1, --mqtt-password-stdin, and their questions in
// --configure. Barovane.toml is written only when one of them is given or changed, and
// Barovane.prefs only when one of its own settings is.
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "cli/command_line.h"

inline constexpr char kMqttPasswordOption[] = "--mqtt-password-stdin";
inline constexpr char kSetDestinationOption[] = "--set-destination";
inline constexpr char kRemoveDestinationOption[] = "--remove-destination";
inline constexpr char kDestinationPasswordOption[] = "--destination-password-stdin";

// For ParseCommandLine: nullopt when name is not one of these settings; otherwise the value is
// checked and taken into choice.Assignments ("" returned), or the reason it is refused.
std::optional<std::string> TakePublishingAssignment(const std::string& name,
                                                    const std::string& value,
                                                    CommandLineChoice& choice);
bool IsPublishingSetting(const std::string& name);
// Each setting of Barovane.toml with what it takes, for --help.
std::vector<std::pair<std::string, std::string>> PublishingSettingRanges();
// For ParseCommandLine: "KEY=VALUE" of --set-destination, checked and taken into change; the
// reason it is refused, or empty.
std::string TakeDestinationValue(const std::string& word, DestinationChange& change);
// Each key of --set-destination with what it takes, for --help.
std::vector<std::pair<std::string, std::string>> DestinationKeyRanges();

// For --set: loads Barovane.toml, applies the choice's settings of it, its destination changes
// and the password from standard input, and checks them together (publishing enabled needs a
// broker host; a destination's password goes over http:// only with allow-http; a destination
// to remove or to take a password must be there). Gives 0 to go on, 2 for a refused
// combination, 1 when the file cannot be read or no password came; nothing is saved then.
int PreparePublishingSet(const CommandLineChoice& choice);
// Whether the choice changes Barovane.prefs (any other --set name, or --password-stdin).
bool ChangesPreferences(const CommandLineChoice& choice);

// With --new-key: an existing Barovane.toml is saved again, so that its password is protected
// with the new key.
void KeepPublishingUnderNewKey();
// For --show: each setting of Barovane.toml and its value (the password only as set or not
// set), each destination's settings and its state as far as Barovane.places and the log tell
// it; nullopt, with the reason printed, when the file cannot be read.
std::optional<std::vector<std::pair<std::string, std::string>>> PublishingShownSettings();

// For --configure: loads Barovane.toml (false with the reason printed when it cannot be read).
bool LoadPublishingForDialogue();
// Asks the questions; false at the end of input.
bool AskPublishing();

// Saves Barovane.toml when PreparePublishingSet or AskPublishing changed it (and forgets the
// places of removed destinations): 0 saved or nothing to save, 1 when it could not be written
// (the old file is then whole).
int SavePublishingChange();
