#pragma once
// Opening a file in the program the user chose for its type (for a page: the default browser).
#include <string>

#include "platform/system_error.h"

namespace platform {

// Returns once the request is handed to the system; the reason when it was refused.
SystemError OpenWithDefaultProgram(const std::string& path);

}  // namespace platform
