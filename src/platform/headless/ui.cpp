// platform/ui.h kept in memory: the Linux program's "windows" and the tests' model.
#include <cstdio>
#include <iterator>
#include <utility>

#include "platform/clock.h"
#include "platform/headless/model.h"

namespace ui {
namespace {

using headless::FindControl;
using headless::Model;
using headless::TheModel;
using Guard = std::lock_guard<std::mutex>;

headless::WindowState* FindWindow(Model& model, int window) {
  auto it = model.Windows.find(window);
  return it == model.Windows.end() ? nullptr : &it->second;
}

// One line per readout on the console, written when the last field arrives.
void EchoReadout(Model& model) {
  headless::WindowState* monitor = FindWindow(model, headless::kEchoWindow);
  if (!model.Echo || monitor == nullptr || !monitor->Shown) return;
  platform::DateTime t = platform::ReadLocalTime();
  std::printf("%04d-%02d-%02d %02d:%02d:%02d  %s  %s  %s\n", t.Year, t.Month, t.Day, t.Hour,
              t.Minute, t.Second, model.Status[0].c_str(), model.Status[1].c_str(),
              model.Status[2].c_str());
  std::fflush(stdout);
}

}  // namespace

bool Initialise() {
  headless::SetTrayImageAvailable(false);  // Linux has no notification area here
  headless::SetConsoleEcho(true);
  return true;
}

bool CreateTopWindow(const WindowLayout& layout) {
  Model& m = TheModel();
  Guard guard(m.Lock);
  m.Windows[layout.Number] = headless::WindowState{layout, false, {}, {}};
  return true;
}

void DestroyTopWindow(int window) {
  Model& m = TheModel();
  Guard guard(m.Lock);
  m.Windows.erase(window);
  for (auto it = m.Timers.begin(); it != m.Timers.end();)
    it = it->first.first == window ? m.Timers.erase(it) : std::next(it);
}

bool WindowExists(int window) {
  Model& m = TheModel();
  Guard guard(m.Lock);
  return FindWindow(m, window) != nullptr;
}

static void SetShown(int window, bool shown) {
  Model& m = TheModel();
  Guard guard(m.Lock);
  if (headless::WindowState* w = FindWindow(m, window)) w->Shown = shown;
}
void ShowTopWindow(int window) {
  SetShown(window, true);
}
void HideTopWindow(int window) {
  SetShown(window, false);
}
void BringToTop(int) {}

bool IsWindowShown(int window) {
  Model& m = TheModel();
  Guard guard(m.Lock);
  headless::WindowState* w = FindWindow(m, window);
  return w != nullptr && w->Shown;
}

bool WindowPosition(int window, int& x, int& y) {
  Model& m = TheModel();
  Guard guard(m.Lock);
  headless::WindowState* w = FindWindow(m, window);
  if (w == nullptr) return false;
  x = w->Layout.X;
  y = w->Layout.Y;
  return true;
}

bool SetMenuBar(int window, const std::vector<Menu>& menus) {
  Model& m = TheModel();
  Guard guard(m.Lock);
  headless::WindowState* w = FindWindow(m, window);
  if (w == nullptr) return false;
  w->MenuBar = menus;
  return true;
}

bool CreateTrayMenu(const std::vector<MenuItem>& items) {
  Model& m = TheModel();
  Guard guard(m.Lock);
  m.TrayMenuItems = items;
  return true;
}

void PopUpTrayMenu(int) {
  Model& m = TheModel();
  Guard guard(m.Lock);
  ++m.PopUps;
}

bool AddControl(int window, const ControlLayout& layout) {
  Model& m = TheModel();
  Guard guard(m.Lock);
  headless::WindowState* w = FindWindow(m, window);
  if (w == nullptr) return false;
  headless::ControlState control;
  control.Layout = layout;
  // A drop-down list shows its selection, not a text of its own.
  if (layout.Kind != ControlKind::DropDownList) control.Text = layout.Text;
  w->Controls.push_back(control);
  return true;
}

std::string ControlText(int window, int id) {
  Model& m = TheModel();
  Guard guard(m.Lock);
  headless::ControlState* c = FindControl(m, window, id);
  if (c == nullptr) return {};
  if (c->Layout.Kind == ControlKind::DropDownList)
    return c->Selected < 0 ? std::string() : c->Items[c->Selected];
  return c->Text;
}

void SetControlText(int window, int id, const std::string& text) {
  Model& m = TheModel();
  Guard guard(m.Lock);
  headless::ControlState* c = FindControl(m, window, id);
  if (c != nullptr && c->Layout.Kind != ControlKind::DropDownList) c->Text = text;
}

bool IsChecked(int window, int id) {
  Model& m = TheModel();
  Guard guard(m.Lock);
  headless::ControlState* c = FindControl(m, window, id);
  return c != nullptr && c->Checked;
}

void SetChecked(int window, int id, bool checked) {
  Model& m = TheModel();
  Guard guard(m.Lock);
  if (headless::ControlState* c = FindControl(m, window, id)) c->Checked = checked;
}

void EnableControl(int window, int id, bool enabled) {
  Model& m = TheModel();
  Guard guard(m.Lock);
  if (headless::ControlState* c = FindControl(m, window, id)) c->Enabled = enabled;
}

bool IsControlEnabled(int window, int id) {
  Model& m = TheModel();
  Guard guard(m.Lock);
  headless::ControlState* c = FindControl(m, window, id);
  return c != nullptr && c->Enabled;
}

void AddListItem(int window, int id, const std::string& text) {
  Model& m = TheModel();
  Guard guard(m.Lock);
  if (headless::ControlState* c = FindControl(m, window, id)) c->Items.push_back(text);
}

void ClearListItems(int window, int id) {
  Model& m = TheModel();
  Guard guard(m.Lock);
  if (headless::ControlState* c = FindControl(m, window, id)) {
    c->Items.clear();
    c->Selected = -1;
  }
}

int ListItemCount(int window, int id) {
  Model& m = TheModel();
  Guard guard(m.Lock);
  headless::ControlState* c = FindControl(m, window, id);
  return c == nullptr ? 0 : static_cast<int>(c->Items.size());
}

std::string ListItemText(int window, int id, int index) {
  Model& m = TheModel();
  Guard guard(m.Lock);
  headless::ControlState* c = FindControl(m, window, id);
  if (c == nullptr || index < 0 || index >= static_cast<int>(c->Items.size())) return {};
  return c->Items[index];
}

void SelectListItem(int window, int id, int index) {
  Model& m = TheModel();
  Guard guard(m.Lock);
  headless::ControlState* c = FindControl(m, window, id);
  if (c == nullptr) return;
  c->Selected = index >= 0 && index < static_cast<int>(c->Items.size()) ? index : -1;
}

int SelectedListItem(int window, int id) {
  Model& m = TheModel();
  Guard guard(m.Lock);
  headless::ControlState* c = FindControl(m, window, id);
  return c == nullptr ? -1 : c->Selected;
}

bool CreateStatusBar(int window, const std::vector<int>& rightEdges) {
  Model& m = TheModel();
  Guard guard(m.Lock);
  if (FindWindow(m, window) == nullptr) return false;
  m.StatusBar = true;
  m.Edges = rightEdges;
  m.Status = {};
  return true;
}

void SetStatusText(int field, const std::string& text) {
  Model& m = TheModel();
  Guard guard(m.Lock);
  if (!m.StatusBar || field < 0 || field >= headless::kStatusFields) return;
  m.Status[field] = text;
  if (field == headless::kStatusFields - 1) EchoReadout(m);
}

void DestroyStatusBar() {
  Model& m = TheModel();
  Guard guard(m.Lock);
  m.StatusBar = false;
}

bool AddTrayIcon(int, const std::string& exePath, const std::string& tip) {
  Model& m = TheModel();
  Guard guard(m.Lock);
  if (!m.TrayImageAvailable) return false;
  m.TrayPresent = true;
  m.IconSource = exePath;
  m.Tip = tip.substr(0, headless::kTrayTipLimit);
  return true;
}

void SetTrayTip(const std::string& tip) {
  Model& m = TheModel();
  Guard guard(m.Lock);
  if (m.TrayPresent) m.Tip = tip.substr(0, headless::kTrayTipLimit);
}

void SetTrayWarning(bool warning) {
  Model& m = TheModel();
  Guard guard(m.Lock);
  if (m.TrayPresent) m.TrayWarning = warning;
}

void RemoveTrayIcon() {
  Model& m = TheModel();
  Guard guard(m.Lock);
  m.TrayPresent = false;
  m.TrayWarning = false;
}

bool StartTimer(int window, int id, uint32_t intervalMs) {
  Model& m = TheModel();
  Guard guard(m.Lock);
  if (FindWindow(m, window) == nullptr) return false;
  m.Timers[{window, id}] = intervalMs;
  return true;
}

void ShowMessageBox(const std::string& title, const std::string& text, BoxIcon icon) {
  Model& m = TheModel();
  Guard guard(m.Lock);
  m.Boxes.push_back(headless::Box{title, text, icon});
  if (!m.Echo) return;
  std::fprintf(stderr, "%s: %s\n", title.c_str(), text.c_str());
  std::fflush(stderr);
}

// Nobody is there to close a box here: it counts as dismissed once recorded (and printed),
// unless a test holds boxes open to play the person who has not clicked yet.
void ShowMessageBoxWithoutWaiting(const std::string& title, const std::string& text, BoxIcon icon,
                                  std::function<void()> dismissed) {
  ShowMessageBox(title, text, icon);
  {
    Model& m = TheModel();
    Guard guard(m.Lock);
    if (m.HoldBoxesOpen) {
      m.OpenBoxes.push_back(std::move(dismissed));
      return;
    }
  }
  if (dismissed) dismissed();
}

Event WaitEvent() {
  Model& m = TheModel();
  std::unique_lock<std::mutex> lock(m.Lock);
  m.EventReady.wait(lock, [&] { return !m.Events.empty(); });
  Event event = m.Events.front();
  m.Events.pop_front();
  return event;
}

}  // namespace ui
