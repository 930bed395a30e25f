#pragma once
// Where the program keeps its files: the settings, their temporary file and the log.
#include <string>
#include <string_view>

// The program folder, with its trailing separator; set at start-up before any file is opened.
const std::string& ProgramFolder();
void SetProgramFolder(const std::string& folder);
// Path of a program file in the program folder.
std::string ProgramFile(std::string_view name);
