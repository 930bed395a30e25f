#pragma once
// The log file "Barovane.log": one line per reading, appended.
#include <cstdint>
#include <functional>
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
// Appends the line for the station's current reading. A failure is told to the log notice, if
// one is set, once until a line is written again; the reading goes on either way. Gives the
// log's size just after the line (where a destination's place goes once the reading is sent),
// -1 when the line was not written.
int64_t AppendLogLine();
// Where the log's failures are told, each naming the file and the reason (the Linux program's
// standard error). Unset, they are silent, as the Windows program's have always been.
void SetLogNotice(std::function<void(const std::string&)> notice);
