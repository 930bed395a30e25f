#include "app/settings.h"
namespace { Settings* settings = new Settings; }
Settings& GetSettings() { return *settings; }
void ResetSettings() { settings = new Settings; }
void LoadPreferences() {}
void WritePreferences(WindowPoint, WindowPoint) {}
std::string FormatPreferences(WindowPoint, WindowPoint) { return {}; }
void ApplyPreferences(const std::string&) {}
