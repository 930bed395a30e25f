/*
 * Drives the configuration and upload options windows through the headless UI: a test fills the
 * shared settings, opens a window, types and clicks, then compares controls, settings and the
 * preferences file. Clicks only queue events, and nothing happens until Pump hands them to the
 * window's handler. Saving in the configuration window writes the file, while OK in the options
 * window changes the settings in memory only. Each test has its own scratch program folder and
 * starts from reset settings and an empty headless UI.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/program_files.h"
#include "core/settings.h"
#include "platform/headless/ui_headless.h"
#include "scratch_folder.h"
#include "settings_windows/configuration_window.h"
#include "settings_windows/upload_options_window.h"

namespace {

namespace headless = ui::headless;
// Pump routes events by these numbers, so they must agree with the ones the windows are opened
// under.
constexpr int kConfiguration = 0;
constexpr int kMonitor = 1;
constexpr int kUploadOptions = 2;

// Hands the queued events to the two windows, as the event loop does.
void Pump() {
  // The count is read again after each event, so events queued by a handler are handled too, and
  // WaitEvent is not called on an empty queue.
  while (headless::PendingEvents() > 0) {
    ui::Event event = ui::WaitEvent();
    if (event.Window == kConfiguration) HandleConfigurationEvent(event);
    if (event.Window == kUploadOptions) HandleUploadOptionsEvent(event);
  }
}

void ClickAndPump(int window, int id) {
  headless::Click(window, id);
  Pump();
}

// Returns the first control with this id. Labels all carry id 0, so they are checked through
// LabelTexts or by position instead. The reference points into the window passed in: with a
// temporary from Open it is valid only within the same full expression.
const headless::ControlState& Control(const headless::WindowState& window, int id) {
  for (const headless::ControlState& control : window.Controls)
    if (control.Layout.Id == id) return control;
  ADD_FAILURE() << "no control " << id;
  return window.Controls.front();
}

// Keeps the order of the controls, so comparing the list checks their sequence as well as their
// presence.
std::vector<int> Ids(const headless::WindowState& window) {
  std::vector<int> ids;
  for (const headless::ControlState& control : window.Controls) ids.push_back(control.Layout.Id);
  return ids;
}

std::vector<std::string> LabelTexts(const headless::WindowState& window) {
  std::vector<std::string> texts;
  for (const headless::ControlState& control : window.Controls)
    if (control.Layout.Kind == ui::ControlKind::Label) texts.push_back(control.Text);
  return texts;
}

struct Rect {
  int X, Y, Width, Height;
  bool operator==(const Rect&) const = default;
};
// Lets one expectation compare place and size together.
Rect RectOf(const headless::ControlState& control) {
  return {control.Layout.X, control.Layout.Y, control.Layout.Width, control.Layout.Height};
}

// Redirects the preferences file and the per-user key folder into the scratch folder, so that
// saving stays away from the real ones. TearDown clears windows and settings again because both
// are shared by the whole test program.
class SettingsWindowsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The folder is given with its trailing separator, the form in which the program folder is
    // expected.
    SetProgramFolder(folder_.WithSeparator());
    SetConfigHome((folder_.Path() / "config").string());
    ResetSettings();
    headless::Reset();
  }
  void TearDown() override {
    headless::Reset();
    SetProgramFolder("");
    ResetSettings();
  }
  std::filesystem::path File() const { return folder_.Path() / kPreferencesFileName; }
  std::vector<std::string> FileLines() const {
    std::vector<std::string> lines;
    std::string content = ReadBytes(File());
    // Splits at each CR LF and steps over both bytes, so "a\r\nb\r\n" gives "a" and "b". Text
    // after the last line end is not returned, which means an unfinished last line shows up as a
    // missing one.
    for (size_t pos = 0, end; (end = content.find("\r\n", pos)) != std::string::npos; pos = end + 2)
      lines.push_back(content.substr(pos, end - pos));
    return lines;
  }
  // Returns a snapshot by value, so call it again after an event to see the change. A window that
  // isn't open is reported as a failure and gives an empty state.
  headless::WindowState Open(int window) {
    auto state = headless::Window(window);
    EXPECT_TRUE(state.has_value()) << "window " << window << " is not open";
    return state.value_or(headless::WindowState{});
  }

  ScratchFolder folder_;
};

TEST_F(SettingsWindowsTest, ConfigurationWindowFillsFromSettings) {
  Settings& s = GetSettings();
  s.PortName = "COM3";
  s.Altitude = 120;
  s.PressureOffset = -1;
  s.TemperatureOffset = 2;
  s.HumidityOffset = -3;
  s.DelayMinutes = 15;
  s.SettingsWindowX = 30;
  s.SettingsWindowY = 40;
  OpenConfigurationWindow();

  headless::WindowState w = Open(kConfiguration);
  EXPECT_EQ(w.Layout.Title, "Configuration");
  // The outer parentheses keep the preprocessor from taking the commas inside the braces as
  // separators between macro arguments.
  EXPECT_EQ((Rect{w.Layout.X, w.Layout.Y, w.Layout.Width, w.Layout.Height}),
            (Rect{30, 40, 274, 260}));
  EXPECT_EQ(w.Layout.Style, ui::WindowStyle::Settings);
  EXPECT_TRUE(w.Shown);
  // Each 0 is a label; the six of them match the six texts compared next.
  EXPECT_EQ(Ids(w), (std::vector<int>{0, 1, 2, 0, 3, 0, 7, 0, 8, 0, 9, 0, 10, 14, 15, 4, 5}));
  EXPECT_EQ(LabelTexts(w), (std::vector<std::string>{
                               "ComPort :", "Altitude :", "Offset Pressure :",
                               "Offset Temperature :", "Offset Humidity :", "Delay in Minutes :"}));
  const headless::ControlState& list = Control(w, kPortList);
  EXPECT_EQ(list.Layout.Kind, ui::ControlKind::DropDownList);
  EXPECT_EQ(RectOf(list), (Rect{70, 10, 100, 400}));
  EXPECT_EQ(list.Items, (std::vector<std::string>{"COM1", "COM2", "COM3", "COM4", "COM5", "COM6",
                                                  "COM7", "COM8"}));
  // The selection counts from 0, so COM3 is item 2.
  EXPECT_EQ(list.Selected, 2);
  EXPECT_EQ(Control(w, kAddPortButton).Text, "Add Port");
  EXPECT_FALSE(Control(w, kAddPortButton).Enabled);
  EXPECT_EQ(RectOf(Control(w, kAltitudeField)), (Rect{70, 36, 100, 20}));
  EXPECT_EQ(Control(w, kAltitudeField).Text, "120");
  EXPECT_EQ(Control(w, kPressureOffsetField).Text, "-1");
  EXPECT_EQ(Control(w, kTemperatureOffsetField).Text, "2");
  EXPECT_EQ(Control(w, kHumidityOffsetField).Text, "-3");
  EXPECT_EQ(Control(w, kDelayField).Text, "15");
  EXPECT_EQ(RectOf(Control(w, kDelayField)), (Rect{140, 140, 100, 20}));
  EXPECT_EQ(Control(w, kUploadEnabledBox).Layout.Kind, ui::ControlKind::CheckBox);
  EXPECT_EQ(Control(w, kUploadEnabledBox).Text, "Enable Cloudrally");
  EXPECT_FALSE(Control(w, kUploadEnabledBox).Checked);
  EXPECT_FALSE(Control(w, kOptionButton).Enabled);
  EXPECT_EQ(RectOf(Control(w, kOptionButton)), (Rect{140, 166, 100, 22}));
  EXPECT_EQ(Control(w, kSaveButton).Text, "Save");
  EXPECT_EQ(RectOf(Control(w, kCancelButton)), (Rect{135, 202, 120, 26}));
  EXPECT_EQ(Control(w, kCancelButton).Text, "Cancel");
}

TEST_F(SettingsWindowsTest, PortIsSelectedByCaseInsensitivePrefixAndSavedAsTheItemText) {
  struct Case {
    std::string portName;
    int selected;
    std::string saved;
  };
  // The stored name is matched as the beginning of an item, whatever its case: "c" fits COM1
  // first, so item 0 is selected and saving stores "COM1". No item begins with "COM10", although
  // COM1 is listed, so nothing is selected (-1) and saving replaces the name with an empty one.
  const Case cases[] = {
      {"COM3", 2, "COM3"}, {"com3", 2, "COM3"}, {"COM9", -1, ""},
      {"COM10", -1, ""},   {"", -1, ""},        {"c", 0, "COM1"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("PortName \"" + c.portName + "\"");
    GetSettings().PortName = c.portName;
    OpenConfigurationWindow();
    EXPECT_EQ(Control(Open(kConfiguration), kPortList).Selected, c.selected);
    ClickAndPump(kConfiguration, kSaveButton);
    EXPECT_EQ(GetSettings().PortName, c.saved);
    EXPECT_EQ(FileLines().at(0), c.saved);
  }
}

TEST_F(SettingsWindowsTest, SaveTakesTheFieldsWritesTheFileAndCloses) {
  OpenConfigurationWindow();
  headless::TypeText(kConfiguration, kPortList, "COM5");
  // An emptied number field is taken as 0, as the check on Altitude below shows.
  headless::TypeText(kConfiguration, kAltitudeField, "");
  headless::TypeText(kConfiguration, kPressureOffsetField, "-25");
  headless::TypeText(kConfiguration, kTemperatureOffsetField, "7");
  // The lowest 32-bit value has to survive reading from the field and writing to the file without
  // overflow.
  headless::TypeText(kConfiguration, kHumidityOffsetField, "-2147483648");
  headless::TypeText(kConfiguration, kDelayField, "0");
  ClickAndPump(kConfiguration, kUploadEnabledBox);
  ClickAndPump(kConfiguration, kSaveButton);

  Settings& s = GetSettings();
  EXPECT_EQ(s.PortName, "COM5");
  EXPECT_EQ(s.Altitude, 0);
  EXPECT_EQ(s.PressureOffset, -25);
  EXPECT_EQ(s.TemperatureOffset, 7);
  EXPECT_EQ(s.HumidityOffset, INT32_MIN);
  EXPECT_EQ(s.DelayMinutes, 0);
  EXPECT_EQ(s.UploadEnabled, 1);
  std::vector<std::string> lines = FileLines();
  ASSERT_EQ(lines.size(), 18u);
  // The file starts with port, altitude, the offsets for pressure, temperature and humidity, and
  // the delay; the upload flag is the last of its 18 lines, index 17.
  EXPECT_EQ(std::vector<std::string>(lines.begin(), lines.begin() + 6),
            (std::vector<std::string>{"COM5", "0", "-25", "7", "-2147483648", "0"}));
  EXPECT_EQ(lines[17], "1");
  EXPECT_FALSE(headless::Window(kConfiguration).has_value());

  // Another altitude, and the box unticked again.
  GetSettings().Altitude = 5;
  OpenConfigurationWindow();
  headless::TypeText(kConfiguration, kAltitudeField, "-25");
  // The first save left UploadEnabled at 1, so the box opens ticked and this one click clears it.
  ClickAndPump(kConfiguration, kUploadEnabledBox);
  ClickAndPump(kConfiguration, kSaveButton);
  // The reference taken before the first check still sees the new values, since GetSettings gives
  // access to one shared object.
  EXPECT_EQ(s.Altitude, -25);
  EXPECT_EQ(s.UploadEnabled, 0);
  EXPECT_EQ(FileLines().at(1), "-25");
  EXPECT_EQ(FileLines().at(17), "0");
}

TEST_F(SettingsWindowsTest, CancelAndCloseBoxDropTheEdits) {
  const std::string before =
      "COM2\r\n10\r\n0\r\n0\r\n0\r\n5\r\n1\r\n2\r\n3\r\n4\r\n\r\n\r\nh\r\n80\r\n\r\n0\r\n0\r\n0\r"
      "\n";
  for (bool useCloseBox : {false, true}) {
    SCOPED_TRACE(useCloseBox ? "close box" : "Cancel");
    // File and settings are set anew in each round, so the second way of closing doesn't depend on
    // what the first left behind.
    WriteBytes(File(), before);
    LoadPreferences();
    OpenConfigurationWindow();
    headless::TypeText(kConfiguration, kPortList, "COM7");
    headless::TypeText(kConfiguration, kAltitudeField, "999");
    headless::TypeText(kConfiguration, kDelayField, "1");
    ClickAndPump(kConfiguration, kUploadEnabledBox);
    if (useCloseBox) {
      // The close box arrives as an event of the window itself, not as a click on a control.
      headless::PostEvent({kConfiguration, ui::EventKind::CloseRequest, 0});
      Pump();
    } else {
      ClickAndPump(kConfiguration, kCancelButton);
    }
    EXPECT_FALSE(headless::Window(kConfiguration).has_value());
    Settings& s = GetSettings();
    EXPECT_EQ(s.PortName, "COM2");
    EXPECT_EQ(s.Altitude, 10);
    EXPECT_EQ(s.DelayMinutes, 5);
    EXPECT_EQ(s.UploadEnabled, 0);
    // Compares the whole file byte for byte, so a rewrite with any changed value would be noticed.
    EXPECT_EQ(ReadBytes(File()), before);
  }
}

TEST_F(SettingsWindowsTest, EventQueuedAfterSaveClosedTheWindowIsIgnored) {
  GetSettings().PortName = "COM4";
  OpenConfigurationWindow();
  headless::TypeText(kConfiguration, kAltitudeField, "50");
  // Click is used without pumping so that both events are queued before either is handled. The
  // first one saves and closes the window; the second then reaches the handler with no window left
  // to read fields from, and must not disturb the port or the altitude of 50.
  headless::Click(kConfiguration, kSaveButton);
  headless::Click(kConfiguration, kSaveButton);  // a double click: two events queued
  Pump();
  EXPECT_EQ(GetSettings().PortName, "COM4");
  EXPECT_EQ(GetSettings().Altitude, 50);
  EXPECT_EQ(FileLines().at(1), "50");
}

TEST_F(SettingsWindowsTest, CheckBoxesEnableTheirControls) {
  GetSettings().UploadEnabled = 7;  // any number but 0 counts as set
  GetSettings().UseProxy = 1;
  OpenConfigurationWindow();
  EXPECT_TRUE(Control(Open(kConfiguration), kUploadEnabledBox).Checked);
  EXPECT_TRUE(Control(Open(kConfiguration), kOptionButton).Enabled);
  // The box starts ticked, so the first click disables the button and the second enables it again,
  // without anything being saved.
  ClickAndPump(kConfiguration, kUploadEnabledBox);
  EXPECT_FALSE(Control(Open(kConfiguration), kOptionButton).Enabled);
  ClickAndPump(kConfiguration, kUploadEnabledBox);
  EXPECT_TRUE(Control(Open(kConfiguration), kOptionButton).Enabled);

  ClickAndPump(kConfiguration, kOptionButton);
  EXPECT_TRUE(headless::Window(kConfiguration).has_value());
  // Takes a new snapshot on each call, so the result reflects the latest click.
  auto proxyEnabled = [this] {
    headless::WindowState w = Open(kUploadOptions);
    return std::vector<bool>{Control(w, kProxyHostField).Enabled,
                             Control(w, kProxyPortField).Enabled};
  };
  EXPECT_TRUE(Control(Open(kUploadOptions), kUseProxyBox).Checked);
  EXPECT_EQ(proxyEnabled(), (std::vector<bool>{true, true}));
  ClickAndPump(kUploadOptions, kUseProxyBox);
  EXPECT_EQ(proxyEnabled(), (std::vector<bool>{false, false}));
  ClickAndPump(kUploadOptions, kUseProxyBox);
  EXPECT_EQ(proxyEnabled(), (std::vector<bool>{true, true}));
}

TEST_F(SettingsWindowsTest, SaveWritesTheLiveWindowPositionsButKeepsTheStoredOnes) {
  Settings& s = GetSettings();
  s.MonitorX = 1;
  s.MonitorY = 2;
  s.SettingsWindowX = 3;
  s.SettingsWindowY = 4;
  // Created at the stored position 1, 2 and then moved, so that the live and stored positions
  // differ and the file shows which one was written.
  ASSERT_TRUE(ui::CreateTopWindow({kMonitor, "Monitor", 1, 2, 216, 65, ui::WindowStyle::Monitor}));
  headless::MoveWindow(kMonitor, -300, 200);
  OpenConfigurationWindow();
  headless::MoveWindow(kConfiguration, 400, 500);
  ClickAndPump(kConfiguration, kSaveButton);

  std::vector<std::string> lines = FileLines();
  ASSERT_EQ(lines.size(), 18u);
  EXPECT_EQ(std::vector<std::string>(lines.begin() + 6, lines.begin() + 10),
            (std::vector<std::string>{"-300", "200", "400", "500"}));
  // Only the file gets the moved positions. The settings keep 1, 2, 3 and 4, so the window opens
  // at 3, 4 again and not at 400, 500.
  EXPECT_EQ(s.MonitorX, 1);
  EXPECT_EQ(s.MonitorY, 2);
  EXPECT_EQ(s.SettingsWindowX, 3);
  EXPECT_EQ(s.SettingsWindowY, 4);
  OpenConfigurationWindow();
  EXPECT_EQ(Open(kConfiguration).Layout.X, 3);
  EXPECT_EQ(Open(kConfiguration).Layout.Y, 4);
}

TEST_F(SettingsWindowsTest, OpeningAgainRebuildsFromSettings) {
  GetSettings().Altitude = 12;
  GetSettings().StationId = "ST";
  OpenConfigurationWindow();
  headless::TypeText(kConfiguration, kAltitudeField, "999");
  // Opening a window that is already open starts it over: the typed 999 is gone, and there are 17
  // controls and 8 ports rather than twice as many.
  OpenConfigurationWindow();
  headless::WindowState w = Open(kConfiguration);
  EXPECT_EQ(w.Controls.size(), 17u);
  EXPECT_EQ(Control(w, kAltitudeField).Text, "12");
  EXPECT_EQ(Control(w, kPortList).Items.size(), 8u);

  OpenUploadOptionsWindow();
  headless::TypeText(kUploadOptions, kStationIdField, "edited");
  // The option button is enabled only with uploads on, and the window takes that from the settings
  // when it opens, so the flag is set before reopening.
  GetSettings().UploadEnabled = 1;
  OpenConfigurationWindow();
  ClickAndPump(kConfiguration, kOptionButton);  // "Option" while the window is open
  w = Open(kUploadOptions);
  EXPECT_EQ(w.Controls.size(), 16u);
  // The typed "edited" was never confirmed with OK, so the rebuilt field shows the stored id.
  EXPECT_EQ(Control(w, kStationIdField).Text, "ST");
}

TEST_F(SettingsWindowsTest, UploadOptionsWindowFillsFromSettings) {
  Settings& s = GetSettings();
  s.StationId = "IST 1";
  s.Password = "p&ss word";
  s.ServerHost = "up.test";
  s.ServerPort = 8080;
  s.ProxyHost = "proxy.test";
  // Shown as it stands: filling the field does not reject a negative port.
  s.ProxyPort = -1;
  // Both settings windows open at this one stored position, and a negative coordinate is passed on
  // unchanged.
  s.SettingsWindowX = -5;
  s.SettingsWindowY = 6;
  OpenUploadOptionsWindow();

  headless::WindowState w = Open(kUploadOptions);
  EXPECT_EQ(w.Layout.Title, "Cloudrally Option");
  EXPECT_EQ((Rect{w.Layout.X, w.Layout.Y, w.Layout.Width, w.Layout.Height}),
            (Rect{-5, 6, 274, 310}));
  EXPECT_EQ(w.Layout.Style, ui::WindowStyle::Settings);
  EXPECT_TRUE(w.Shown);
  EXPECT_EQ(Ids(w), (std::vector<int>{0, 16, 0, 17, 0, 18, 0, 19, 20, 0, 21, 0, 22, 0, 23, 24}));
  EXPECT_EQ(LabelTexts(w),
            (std::vector<std::string>{
                "Station ID :", "Password :", "Server :", "Server Port :", "Proxy Host :",
                "Proxy Port :", std::string("More infos : ") + kServiceInfoAddress}));
  // Labels share id 0, so the last one, with the service address, has to be found by its position
  // in the list.
  EXPECT_EQ(RectOf(w.Controls[13]), (Rect{30, 195, 274, 20}));
  EXPECT_EQ(Control(w, kStationIdField).Text, "IST 1");
  EXPECT_EQ(Control(w, kPasswordField).Layout.Kind, ui::ControlKind::PasswordField);
  EXPECT_EQ(Control(w, kPasswordField).Text, "p&ss word");
  EXPECT_EQ(RectOf(Control(w, kPasswordField)), (Rect{140, 36, 100, 20}));
  EXPECT_EQ(Control(w, kServerHostField).Text, "up.test");
  EXPECT_EQ(Control(w, kServerPortField).Text, "8080");
  EXPECT_EQ(Control(w, kUseProxyBox).Text, "Use HTTP proxy");
  EXPECT_FALSE(Control(w, kUseProxyBox).Checked);
  EXPECT_EQ(Control(w, kProxyHostField).Text, "proxy.test");
  // Host and port are filled in even though the unticked proxy box disables them.
  EXPECT_FALSE(Control(w, kProxyHostField).Enabled);
  EXPECT_EQ(Control(w, kProxyPortField).Text, "-1");
  EXPECT_FALSE(Control(w, kProxyPortField).Enabled);
  EXPECT_EQ(RectOf(Control(w, kOkButton)), (Rect{10, 228, 120, 26}));
  EXPECT_EQ(Control(w, kUploadCancelButton).Text, "Cancel");
}

TEST_F(SettingsWindowsTest, OkTakesEveryFieldAndWritesNoFile) {
  GetSettings().UseProxy = 1;
  OpenUploadOptionsWindow();
  // The blanks at both ends must be kept; the field is not trimmed.
  headless::TypeText(kUploadOptions, kStationIdField, " ID 2 ");
  headless::TypeText(kUploadOptions, kPasswordField, "a&b=c");
  headless::TypeText(kUploadOptions, kServerHostField, "");
  // As in the configuration window, an empty number field becomes 0.
  headless::TypeText(kUploadOptions, kServerPortField, "");
  headless::TypeText(kUploadOptions, kProxyHostField, "px");
  headless::TypeText(kUploadOptions, kProxyPortField, "3128");
  ClickAndPump(kUploadOptions, kUseProxyBox);  // disabled fields are taken all the same
  ClickAndPump(kUploadOptions, kOkButton);

  Settings& s = GetSettings();
  EXPECT_EQ(s.StationId, " ID 2 ");
  EXPECT_EQ(s.Password, "a&b=c");
  EXPECT_EQ(s.ServerHost, "");
  EXPECT_EQ(s.ServerPort, 0);
  EXPECT_EQ(s.ProxyHost, "px");
  EXPECT_EQ(s.ProxyPort, 3128);
  EXPECT_EQ(s.UseProxy, 0);
  EXPECT_FALSE(headless::Window(kUploadOptions).has_value());
  // OK leaves writing to the configuration window's Save, so no preferences file exists yet.
  EXPECT_FALSE(std::filesystem::exists(File()));
}

TEST_F(SettingsWindowsTest, UploadOptionsCancelAndCloseBoxDropTheEdits) {
  GetSettings().StationId = "old";
  for (bool useCloseBox : {false, true}) {
    OpenUploadOptionsWindow();
    headless::TypeText(kUploadOptions, kStationIdField, "new");
    // Ticks the box, as UseProxy starts at 0; the setting must still be 0 after the window is
    // dropped.
    ClickAndPump(kUploadOptions, kUseProxyBox);
    if (useCloseBox)
      headless::PostEvent({kUploadOptions, ui::EventKind::CloseRequest, 0});
    else
      headless::Click(kUploadOptions, kUploadCancelButton);
    // Both ways of closing have only queued an event so far, so one Pump serves either.
    Pump();
    EXPECT_FALSE(headless::Window(kUploadOptions).has_value());
    EXPECT_EQ(GetSettings().StationId, "old");
    EXPECT_EQ(GetSettings().UseProxy, 0);
  }
}

TEST_F(SettingsWindowsTest, OkThenConfigurationCancelKeepsNewOptionsInMemoryOnly) {
  GetSettings().UploadEnabled = 1;
  GetSettings().StationId = "old";
  OpenConfigurationWindow();
  // Writes a first file with the id "old", to be compared after the options have changed.
  ClickAndPump(kConfiguration, kSaveButton);
  const std::string saved = ReadBytes(File());

  OpenConfigurationWindow();
  ClickAndPump(kConfiguration, kOptionButton);
  ClickAndPump(kConfiguration, kCancelButton);  // the options window stays open and working
  ASSERT_TRUE(headless::Window(kUploadOptions).has_value());
  headless::TypeText(kUploadOptions, kStationIdField, "new");
  ClickAndPump(kUploadOptions, kOkButton);

  EXPECT_EQ(GetSettings().StationId, "new");
  EXPECT_EQ(ReadBytes(File()), saved);
  EXPECT_EQ(FileLines().at(10), "old");
}

TEST_F(SettingsWindowsTest, PasswordSetWithOkIsSavedProtectedOverAnUnreadableLine) {
  Settings& s = GetSettings();
  s.UploadEnabled = 1;
  // Stands for a stored password line that could not be opened. Once a new password is entered,
  // saving must write that one instead of carrying this line over.
  s.UnreadablePasswordLine = std::string(kProtectedPasswordMarker) + "bm90IG91cnM=";
  OpenConfigurationWindow();
  ClickAndPump(kConfiguration, kOptionButton);
  headless::TypeText(kUploadOptions, kPasswordField, "s3cret");
  ClickAndPump(kUploadOptions, kOkButton);
  ClickAndPump(kConfiguration, kSaveButton);

  const std::string content = ReadBytes(File());
  // Searches the whole file, so the clear password would be found on any line.
  EXPECT_EQ(content.find("s3cret"), std::string::npos);
  const std::string line = FileLines().at(11);
  // With a start position of 0, rfind can match only at the very beginning, which makes this a
  // test for the prefix.
  EXPECT_EQ(line.rfind(kProtectedPasswordMarker, 0), 0u) << line;
  EXPECT_NE(line, std::string(kProtectedPasswordMarker) + "bm90IG91cnM=");
  // Reading the file back replaces the settings, so the password checked next comes from the
  // protected line and not from memory.
  LoadPreferences();
  EXPECT_EQ(GetSettings().Password, "s3cret");
}

}  // namespace
