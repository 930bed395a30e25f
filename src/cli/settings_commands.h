#pragma once
// What the Linux program does with its settings besides monitoring: the data folder it works
// in, the terminal dialogue (--configure), the scripted change (--set, --password-stdin), and
// the start-up notice about a password that is not protected.
#include <string>

#include "cli/command_line.h"

// Makes the folder the program folder: resolves it, refuses it when run as root and other users
// may change it, becomes its owner when run as root on another user's folder, and keeps the
// password key there. Prints the reason and gives false when it cannot be used; named is false
// for the default folder, whose refusal says how to name another.
bool EnterDataFolder(const std::string& requested, bool named);

// Both load the settings, take the changes, save them crash-safely and give the exit code:
// 0 saved, 1 nothing saved (end of input, a key that cannot be used, the file could not be
// written), 2 refused (the proxy switched on without a host). With choice.NewKey (--new-key) a new
// password key replaces the old one at the save. A key that cannot be used is named with the
// command that replaces it; the dialogue offers to.
int RunConfigureDialogue(const CommandLineChoice& choice);
int RunSetCommand(const CommandLineChoice& choice);
// --show: the settings, one per line, the password only as set or not set. Exit code 0.
int RunShowCommand();

// Once the monitor has loaded its settings: one line on stderr when the password is stored in
// the clear or cannot be read, naming the command that fixes it.
void ReportPasswordLine();
