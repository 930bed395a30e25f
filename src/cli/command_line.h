#pragma once
// The Linux program's command line: GNU long options, and the Windows program's switches.
// Parsed in full before anything opens a file or the port, so that a mistake changes nothing.
#include <string>
#include <utility>
#include <vector>

enum class CommandAction { Monitor, Help, Version, Configure, Set, Show };

// --set-destination NAME KEY=VALUE... (Values checked) or --remove-destination NAME.
struct DestinationChange {
  std::string Name;
  bool Remove = false;
  std::vector<std::pair<std::string, std::string>> Values;
};

struct CommandLineChoice {
  CommandAction Action = CommandAction::Monitor;
  std::string Folder;                 // --folder; empty: the program's own folder
  std::vector<std::string> Switches;  // "/NOGUI", "/NOSYSTRAY", "/NOLOG" for the monitor
  std::vector<std::pair<std::string, std::string>> Assignments;  // --set, checked
  bool PasswordFromInput = false;                                // --password-stdin
  bool NewKey = false;  // --new-key: with --configure, --set, --password-stdin or alone (Set)
  bool MqttPasswordFromInput = false;                 // --mqtt-password-stdin
  std::vector<DestinationChange> DestinationChanges;  // in the order given
  std::string DestinationPasswordName;                // --destination-password-stdin NAME
  std::string Error;  // one line naming the faulty argument; empty when none
};

// words: the arguments after the program's path.
CommandLineChoice ParseCommandLine(const std::vector<std::string>& words);

// The --help text and the --version line.
std::string UsageText();
std::string VersionText();
