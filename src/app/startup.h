#pragma once
// The main sequence and the command-line switches.
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "acquisition/acquisition.h"

// Splits a raw Windows command line: words separated by spaces, a word that begins with a quote
// runs to the next quote. The first word (the program path) is included.
std::vector<std::string> SplitCommandLine(std::string_view line);
// Clears LogEnabled, TrayEnabled, GuiEnabled for "/NOLOG", "/NOSYSTRAY", "/NOGUI" among the
// parameters (case-insensitive, whole); an empty parameter ends the scan.
void ApplySwitches(const std::vector<std::string>& parameters);
void ParseSwitches();

// Makes Shutdown release the network, the tray icon and the status bar before the process ends.
void InstallShutdownSteps();

// Steps 1 to 9 of start-up in the program's folder, with the switches of the process's command
// line; returns the exit code (always 0).
int RunProgram();

// The same sequence with what a command line of another form chose.
struct StartOptions {
  std::string Folder;                  // every file's folder, with its trailing separator
  std::vector<std::string> Switches;   // as ApplySwitches reads them
  std::function<void()> AfterLoading;  // runs once the settings are loaded, if set
  // The Linux program waits for a missing or failed port and carries on by itself.
  PortPolicy Port = PortPolicy::GiveUp;
  // The exit code of an end through FatalCheck: 0 as described, non-zero where a service manager
  // must see a failure.
  int FatalExitCode = 0;
  // Lines about publishing (connections, a faulty Barovane.toml); unset: the Windows program's
  // message box for a faulty file, nothing else.
  std::function<void(const std::string&)> Notice;
};
int RunProgram(const StartOptions& options);
