// The test side of the headless UI: simulated user actions and read-back of the model.
#include "platform/headless/model.h"

namespace ui::headless {
namespace {
using Guard = std::lock_guard<std::mutex>;

// A copy of one part of the model, taken under its lock.
template <typename Read>
auto Locked(Read read) {
  Model& m = TheModel();
  Guard guard(m.Lock);
  return read(m);
}
}  // namespace

Model& TheModel() {
  static Model model;
  return model;
}

ControlState* FindControl(Model& model, int window, int id) {
  auto it = model.Windows.find(window);
  if (it == model.Windows.end()) return nullptr;
  for (ControlState& control : it->second.Controls)
    if (control.Layout.Id == id) return &control;
  return nullptr;
}

void Reset() {
  DismissOpenBoxes();
  Model& m = TheModel();
  Guard guard(m.Lock);
  m.HoldBoxesOpen = false;
  m.Events.clear();
  m.Windows.clear();
  m.TrayMenuItems.clear();
  m.PopUps = 0;
  m.TrayPresent = false;
  m.Tip.clear();
  m.TrayWarning = false;
  m.Timers.clear();
  m.IconSource.clear();
  m.StatusBar = false;
  m.Edges.clear();
  m.Status = {};
  m.Boxes.clear();
  m.TrayImageAvailable = true;
  m.Echo = false;
}

void PostEvent(const Event& event) {
  Model& m = TheModel();
  {
    Guard guard(m.Lock);
    m.Events.push_back(event);
  }
  m.EventReady.notify_all();
}

void TypeText(int window, int id, const std::string& text) {
  Model& m = TheModel();
  Guard guard(m.Lock);
  ControlState* c = FindControl(m, window, id);
  if (c == nullptr || !c->Enabled) return;
  if (c->Layout.Kind != ControlKind::DropDownList) {
    c->Text = text;
    return;
  }
  c->Selected = -1;
  for (size_t i = 0; i < c->Items.size(); ++i) {
    if (c->Items[i] == text) {
      c->Selected = static_cast<int>(i);
      break;
    }
  }
}

void Click(int window, int id) {
  {
    Model& m = TheModel();
    Guard guard(m.Lock);
    ControlState* c = FindControl(m, window, id);
    if (c == nullptr || !c->Enabled) return;
    if (c->Layout.Kind == ControlKind::CheckBox) c->Checked = !c->Checked;
  }
  PostEvent(Event{window, EventKind::ControlEvent, id});
}

void MoveWindow(int window, int x, int y) {
  Model& m = TheModel();
  Guard guard(m.Lock);
  auto it = m.Windows.find(window);
  if (it == m.Windows.end()) return;
  it->second.Layout.X = x;
  it->second.Layout.Y = y;
}

std::optional<WindowState> Window(int number) {
  Model& m = TheModel();
  Guard guard(m.Lock);
  auto it = m.Windows.find(number);
  if (it == m.Windows.end()) return std::nullopt;
  return it->second;
}

std::vector<MenuItem> TrayMenu() {
  return Locked([](Model& m) { return m.TrayMenuItems; });
}

int TrayMenuPopUps() {
  return Locked([](Model& m) { return m.PopUps; });
}

bool TrayIconPresent() {
  return Locked([](Model& m) { return m.TrayPresent; });
}

std::string TrayTip() {
  return Locked([](Model& m) { return m.TrayPresent ? m.Tip : std::string(); });
}

bool TrayWarningShown() {
  return Locked([](Model& m) { return m.TrayPresent && m.TrayWarning; });
}

uint32_t TimerInterval(int window, int id) {
  return Locked([&](Model& m) {
    auto it = m.Timers.find({window, id});
    return it == m.Timers.end() ? 0u : it->second;
  });
}

std::string TrayIconSource() {
  return Locked([](Model& m) { return m.IconSource; });
}

std::array<std::string, 3> StatusTexts() {
  return Locked([](Model& m) { return m.Status; });
}

bool StatusBarPresent() {
  return Locked([](Model& m) { return m.StatusBar; });
}

std::vector<int> StatusBarEdges() {
  return Locked([](Model& m) { return m.Edges; });
}

std::vector<Box> Boxes() {
  return Locked([](Model& m) { return m.Boxes; });
}

int PendingEvents() {
  return Locked([](Model& m) { return static_cast<int>(m.Events.size()); });
}

void SetTrayImageAvailable(bool available) {
  Model& m = TheModel();
  Guard guard(m.Lock);
  m.TrayImageAvailable = available;
}

void SetHoldBoxesOpen(bool hold) {
  Model& m = TheModel();
  Guard guard(m.Lock);
  m.HoldBoxesOpen = hold;
}

int DismissOpenBoxes() {
  std::vector<std::function<void()>> open;
  {
    Model& m = TheModel();
    Guard guard(m.Lock);
    open.swap(m.OpenBoxes);
  }
  // Outside the lock: a dismissal may show the next box.
  for (const std::function<void()>& dismissed : open)
    if (dismissed) dismissed();
  return static_cast<int>(open.size());
}

void SetConsoleEcho(bool on) {
  Model& m = TheModel();
  Guard guard(m.Lock);
  m.Echo = on;
}

}  // namespace ui::headless
