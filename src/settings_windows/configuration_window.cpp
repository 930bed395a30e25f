#include "settings_windows/configuration_window.h"
void OpenConfigurationWindow() {}
void SaveConfiguration() {}
void HandleConfigurationEvent(const ui::Event&) {}
