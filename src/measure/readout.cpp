#include "measure/readout.h"
ReadoutTexts MakeReadoutTexts(float, float, float) { return {}; }
void ShowReadout() {}
