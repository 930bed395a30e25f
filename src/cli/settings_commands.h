#pragma once
// What the Linux program does with its settings besides monitoring: the data folder it works
// in, the terminal dialogue (--configure), the scripted change (--set, --password-stdin), and
// the start-up notice about a password that is not protected.
#include <string>

#include "cli/command_line.h"

// Makes the folder the program folder: resolves it, becomes its owner when run as root on
// another user's folder, and keeps the password key there. Prints the reason and gives false
// when it cannot be used.
bool EnterDataFolder(const std::string& requested);

// Both load the settings, take the changes, save them crash-safely and give the exit code:
// 0 saved, 1 nothing saved (end of input, or the file could not be written).
int RunConfigureDialogue();
int RunSetCommand(const CommandLineChoice& choice);

// Once the monitor has loaded its settings: one line on stderr when the password is stored in
// the clear or cannot be read, naming the command that fixes it.
void ReportPasswordLine();
