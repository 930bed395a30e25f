#include "app/decimal_text.h"
std::string FormatDecimal(float, int) { return {}; }
int32_t ParseInteger(std::string_view) { return 0; }
