#pragma once
// The numbers of the program's top-level windows in the UI model.
inline constexpr int kConfigurationWindow = 0;
inline constexpr int kMonitorWindow = 1;
inline constexpr int kUploadOptionsWindow = 2;
inline constexpr int kPublishingWindow = 3;
