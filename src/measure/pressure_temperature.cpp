#include "measure/pressure_temperature.h"
void DecodePressureTemperature(std::string_view, StationRecord&) {}
