#pragma once
// Opening a file in the program the user chose for its type (for a page: the default browser).
#include <string>

namespace platform {

// Returns once the request is handed to the system; false with a reason when it was refused.
bool OpenWithDefaultProgram(const std::string& path, std::string* error);

}  // namespace platform
