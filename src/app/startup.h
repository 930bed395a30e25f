#pragma once
// The main sequence, the command-line switches and the two ways the program ends.
#include <string>
#include <string_view>
#include <vector>

// The program folder, with its trailing separator; set by RunProgram before any file is opened.
const std::string& ProgramFolder();
void SetProgramFolder(const std::string& folder);
// Path of a program file in the program folder.
std::string ProgramFile(std::string_view name);

// Splits a raw Windows command line: words separated by spaces, a word that begins with a quote
// runs to the next quote. The first word (the program path) is included.
std::vector<std::string> SplitCommandLine(std::string_view line);
// Clears LogEnabled, TrayEnabled, GuiEnabled for "/NOLOG", "/NOSYSTRAY", "/NOGUI" among the
// parameters (case-insensitive, whole); an empty parameter ends the scan.
void ApplySwitches(const std::vector<std::string>& parameters);
void ParseSwitches();

// Returns when result is not 0; otherwise shows the "Erreur" box naming the call and runs
// Shutdown.
void FatalCheck(int result, const char* callName);
[[noreturn]] void Shutdown();

// Steps 1 to 9 of start-up; returns the exit code (always 0).
int RunProgram();
