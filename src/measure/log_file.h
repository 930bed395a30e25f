#pragma once
// The log file "Barovane.log": one line per reading, appended.
#include <memory>
#include <string>

#include "platform/clock.h"
#include "platform/files.h"

inline constexpr char kLogFileName[] = "Barovane.log";

// "24/2/2002:9/5:22.5:1022.8:45.0" followed by CR LF.
std::string FormatLogLine(const platform::DateTime& time, float temperature, float pressure,
                          float humidity);
// Opens the log in the program folder (called by OpenSensorPort when LogEnabled is set).
void OpenLogFile();
// Uses this file from now on (tests); nullptr closes it.
void SetLogFile(std::unique_ptr<platform::AppendFile> file);
// Appends the line for the station's current reading; silent on failure.
void AppendLogLine();
