#pragma once
// Opening and configuring the sensor port, and one command/answer exchange.
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "platform/serial_line.h"

inline constexpr uint32_t kAnswerWaitMs = 5000;
inline constexpr int kPortBufferBytes = 4096;

// Opens portName, showing the "can't open" box and giving nullptr when that fails.
std::unique_ptr<platform::SerialLine> OpenSensorLine(const std::string& portName);
// The box alone.
void ShowCantOpenBox(const std::string& portName);
// Buffers, time-outs and line settings, each failure through FatalCheck. False (and nothing
// applied) when the first read of the settings fails: the device is no serial port.
bool ConfigureSensorLine(platform::SerialLine& line);
// How a configuration without FatalCheck ended.
enum class LineSetup { Done, NoSerialPort, Failed };
// The same steps, stopping at the first that fails; the line's Fault() says why.
LineSetup TryConfigureSensorLine(platform::SerialLine& line);

// Sends the frame for command, waits kAnswerWaitMs, and collects the answer up to its "Z".
std::string Transact(platform::SerialLine& line, std::string_view command);
