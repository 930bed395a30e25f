#include "sensor/serial_port.h"
void OpenSensorPort() {}
std::string Transact(platform::SerialLine&, std::string_view) { return {}; }
