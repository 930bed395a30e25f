#include "measure/log_file.h"
std::string FormatLogLine(const platform::DateTime&, float, float, float) { return {}; }
void OpenLogFile() {}
void SetLogFile(std::unique_ptr<platform::AppendFile>) {}
void AppendLogLine() {}
