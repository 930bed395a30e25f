#include "measure/humidity.h"
void DecodeHumidity(std::string_view, StationRecord&) {}
