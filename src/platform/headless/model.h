#pragma once
// The shared state of the headless UI; every access holds Lock.
#include <array>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "platform/headless/ui_headless.h"

namespace ui::headless {

inline constexpr size_t kTrayTipLimit = 63;
inline constexpr int kStatusFields = 3;
inline constexpr int kEchoWindow = 1;  // readouts are echoed while the monitor window is shown

struct Model {
  std::mutex Lock;
  std::condition_variable EventReady;
  std::deque<Event> Events;
  std::map<int, WindowState> Windows;
  std::vector<MenuItem> TrayMenuItems;
  int PopUps = 0;
  bool TrayPresent = false;
  std::string Tip, IconSource;
  bool TrayWarning = false;
  std::map<std::pair<int, int>, uint32_t> Timers;  // (window, id): interval
  bool StatusBar = false;
  std::vector<int> Edges;
  std::array<std::string, kStatusFields> Status;
  std::vector<Box> Boxes;
  bool HoldBoxesOpen = false;
  std::vector<std::function<void()>> OpenBoxes;  // dismissal of each box held open
  bool TrayImageAvailable = true;
  bool Echo = false;
};

Model& TheModel();
// The control, or nullptr; the caller holds the lock.
ControlState* FindControl(Model& model, int window, int id);

}  // namespace ui::headless
