#include "sensor/acquisition.h"
void ResetBoard(platform::SerialLine&) {}
void AcquisitionCycle::RunCycle() {}
void ProcessReading(const std::string&) {}
uint32_t PauseMilliseconds(int32_t) { return 0; }
void AcquisitionThread(platform::SerialLine&, int) { for (;;) {} }
