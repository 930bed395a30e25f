#pragma once
// Opening the sensor port and the log file at start-up, and one command/answer exchange.
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "platform/serial_line.h"

inline constexpr uint32_t kAnswerWaitMs = 5000;
inline constexpr int kPortBufferBytes = 4096;

// Opens and configures the port named by PortName, opens the log file when LogEnabled is set,
// and starts the acquisition thread. Reports a port it cannot open.
void OpenSensorPort();

// The steps of OpenSensorPort, for tools and tests that run them without the thread:
// opens portName, showing the "can't open" box and giving nullptr when that fails.
std::unique_ptr<platform::SerialLine> OpenSensorLine(const std::string& portName);
// Buffers, time-outs and line settings, each failure through FatalCheck. False (and nothing
// applied) when the first read of the settings fails: the device is no serial port.
bool ConfigureSensorLine(platform::SerialLine& line);

// Sends the frame for command, waits kAnswerWaitMs, and collects the answer up to its "Z".
std::string Transact(platform::SerialLine& line, std::string_view command);
