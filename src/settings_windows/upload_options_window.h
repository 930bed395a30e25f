#pragma once
// The upload options window (number 2): station ID, password, server and proxy.
#include "platform/ui.h"

inline constexpr char kServiceInfoAddress[] = "http://www.cloudrally.example/";

// Control ids the event loop and the tests refer to.
inline constexpr int kStationIdField = 16;
inline constexpr int kPasswordField = 17;
inline constexpr int kServerHostField = 18;
inline constexpr int kServerPortField = 19;
inline constexpr int kUseProxyBox = 20;
inline constexpr int kProxyHostField = 21;
inline constexpr int kProxyPortField = 22;
inline constexpr int kOkButton = 23;
inline constexpr int kUploadCancelButton = 24;

// Builds and shows the window filled from Settings; an open one is replaced.
void OpenUploadOptionsWindow();
// Takes the controls' values into Settings; writes no file.
void ApplyUploadOptions();
// Acts on one event of window 2.
void HandleUploadOptionsEvent(const ui::Event& event);
