#pragma once
#include "platform/ui.h"

inline constexpr char kServiceInfoAddress[] = "http://www.cloudrally.example/";

void OpenUploadOptionsWindow();
void ApplyUploadOptions();
// Acts on one event of window 2.
void HandleUploadOptionsEvent(const ui::Event& event);
