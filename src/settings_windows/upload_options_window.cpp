#include "settings_windows/upload_options_window.h"
void OpenUploadOptionsWindow() {}
void ApplyUploadOptions() {}
void HandleUploadOptionsEvent(const ui::Event&) {}
