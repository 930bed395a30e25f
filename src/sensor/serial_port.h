#pragma once
// Opening the sensor port and the log file at start-up, and one command/answer exchange.
#include <string>
#include <string_view>

#include "platform/serial_line.h"

inline constexpr uint32_t kAnswerWaitMs = 5000;

// Opens and configures the port named by PortName, opens the log file when LogEnabled is set,
// and starts the acquisition thread. Reports a port it cannot open.
void OpenSensorPort();
// Sends the frame for command, waits kAnswerWaitMs, and collects the answer up to its "Z".
std::string Transact(platform::SerialLine& line, std::string_view command);
