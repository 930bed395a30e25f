#pragma once
#include "platform/ui.h"

void OpenConfigurationWindow();
void SaveConfiguration();
// Acts on one event of window 0 (close request, control events).
void HandleConfigurationEvent(const ui::Event& event);
