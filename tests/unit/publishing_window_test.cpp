#include "settings_windows/publishing_window.h"

#include <gtest/gtest.h>

#include <string>

#include "core/program_files.h"
#include "core/publishing_settings.h"
#include "core/window_numbers.h"
#include "platform/headless/ui_headless.h"
#include "publish/reading_publishers.h"
#include "scratch_folder.h"

namespace {

namespace headless = ui::headless;

void Pump() {
  while (headless::PendingEvents() > 0) HandlePublishingEvent(ui::WaitEvent());
}

const headless::ControlState& Control(int id) {
  static headless::WindowState window;
  window = *headless::Window(kPublishingWindow);
  for (const headless::ControlState& control : window.Controls)
    if (control.Layout.Id == id) return control;
  ADD_FAILURE() << "no control " << id;
  return window.Controls.front();
}

class PublishingWindowTest : public ::testing::Test {
 protected:
  void SetUp() override {
    SetProgramFolder(folder_.WithSeparator());
    configHome_.Set((folder_.Path() / "config").string());
    GetPublishingSettings() = {};
    headless::Reset();
  }
  void TearDown() override {
    publish::StopPublishers();
    headless::Reset();
    GetPublishingSettings() = {};
    SetProgramFolder("");
  }
  std::filesystem::path File() const { return folder_.Path() / kPublishingFileName; }

  ScratchFolder folder_;
  ScopedConfigHome configHome_;
};

// "Enabled" greys the fields; Cancel (or closing) writes nothing, not even an absent file.
TEST_F(PublishingWindowTest, EnabledBoxGreysTheFieldsAndCancelWritesNothing) {
  ASSERT_EQ(LoadPublishingSettings(), std::nullopt);
  OpenPublishingWindow();
  ASSERT_TRUE(headless::Window(kPublishingWindow).has_value());
  EXPECT_EQ(headless::Window(kPublishingWindow)->Layout.Title, "Publishing");
  EXPECT_FALSE(Control(kMqttEnabledBox).Checked);
  for (int id :
       {kMqttHostField, kMqttPortField, kMqttUserField, kMqttPasswordField, kMqttNodeField})
    EXPECT_FALSE(Control(id).Enabled) << id;
  EXPECT_EQ(Control(kMqttPortField).Text, "1883");
  EXPECT_EQ(Control(kMqttNodeField).Text, "barovane");
  headless::Click(kPublishingWindow, kMqttEnabledBox);
  Pump();
  for (int id :
       {kMqttHostField, kMqttPortField, kMqttUserField, kMqttPasswordField, kMqttNodeField})
    EXPECT_TRUE(Control(id).Enabled) << id;
  headless::TypeText(kPublishingWindow, kMqttHostField, "broker.lan");
  headless::Click(kPublishingWindow, kPublishingCancelButton);
  Pump();
  EXPECT_FALSE(headless::Window(kPublishingWindow).has_value());
  EXPECT_FALSE(std::filesystem::exists(File()));
  EXPECT_FALSE(GetPublishingSettings().Mqtt.Enabled);
}

// A field that fails its check is named in a box; the window stays and nothing is saved.
TEST_F(PublishingWindowTest, OkChecksThenSaves) {
  struct Case {
    int Field;
    const char* Text;
    const char* Box;  // the box's text begins so
  } faults[] = {
      {kMqttHostField, "", "Broker host: a host name is needed"},
      {kMqttHostField, "bad host", "Broker host: only letters"},
      {kMqttPortField, "0", "Broker port:"},
      {kMqttPortField, "1883x", "Broker port:"},
      {kMqttNodeField, "Upper", "Node name:"},
  };
  for (const Case& c : faults) {
    SCOPED_TRACE(c.Text);
    headless::Reset();
    OpenPublishingWindow();
    headless::Click(kPublishingWindow, kMqttEnabledBox);
    Pump();
    headless::TypeText(kPublishingWindow, kMqttHostField, "broker.lan");
    headless::TypeText(kPublishingWindow, c.Field, c.Text);
    headless::Click(kPublishingWindow, kPublishingOkButton);
    Pump();
    ASSERT_EQ(headless::Boxes().size(), 1u);
    EXPECT_EQ(headless::Boxes()[0].Text.rfind(c.Box, 0), 0u) << headless::Boxes()[0].Text;
    EXPECT_TRUE(headless::Window(kPublishingWindow).has_value());
    EXPECT_FALSE(std::filesystem::exists(File()));
  }
  headless::Reset();
  OpenPublishingWindow();
  headless::Click(kPublishingWindow, kMqttEnabledBox);
  Pump();
  headless::TypeText(kPublishingWindow, kMqttHostField, "127.0.0.1");
  headless::TypeText(kPublishingWindow, kMqttPortField, "1");
  headless::TypeText(kPublishingWindow, kMqttUserField, "ha");
  headless::TypeText(kPublishingWindow, kMqttPasswordField, "pw word");
  headless::TypeText(kPublishingWindow, kMqttNodeField, "garden");
  headless::Click(kPublishingWindow, kPublishingOkButton);
  Pump();
  EXPECT_TRUE(headless::Boxes().empty());
  EXPECT_FALSE(headless::Window(kPublishingWindow).has_value());
  const std::string saved = ReadBytes(File());
  EXPECT_NE(saved.find("host = \"127.0.0.1\""), std::string::npos) << saved;
  EXPECT_EQ(saved.find("pw word"), std::string::npos) << saved;
  EXPECT_TRUE(publish::PublishersRunning());
  ASSERT_EQ(LoadPublishingSettings(), std::nullopt);
  EXPECT_EQ(GetPublishingSettings().Mqtt.Password, "pw word");
  EXPECT_EQ(GetPublishingSettings().Mqtt.Port, 1);
}

// Destinations: one added, another edited after switching between them, one removed; a password
// over plain http:// is named in a box until allowed; Ok saves them and starts them, and the
// window shows each one's state.
TEST_F(PublishingWindowTest, DestinationsAddEditRemove) {
  WriteBytes(File(),
             "[[destination]]\nname = \"old\"\nurl = \"https://a.example/u\"\n"
             "[[destination]]\nname = \"gone\"\npreset = \"wow\"\n");
  ASSERT_EQ(LoadPublishingSettings(), std::nullopt);
  OpenPublishingWindow();
  auto choose = [](int index) {
    ui::SelectListItem(kPublishingWindow, kDestinationList, index);
    headless::Click(kPublishingWindow, kDestinationList);
    Pump();
  };
  EXPECT_EQ(Control(kDestinationList).Items,
            (std::vector<std::string>{"old", "gone", kNewDestinationItem}));
  EXPECT_EQ(Control(kDestinationNameField).Text, "old");
  EXPECT_EQ(Control(kDestinationUrlField).Text, "https://a.example/u");
  EXPECT_EQ(Control(kDestinationStateLabel).Text, "State: not sending yet (starts with Ok)");

  // Remove "gone", add "home" (plain HTTP with a password), edit "old".
  choose(1);
  EXPECT_EQ(Control(kDestinationPresetList).Selected, 2);
  headless::Click(kPublishingWindow, kDestinationRemoveButton);
  Pump();
  EXPECT_EQ(Control(kDestinationList).Items,
            (std::vector<std::string>{"old", kNewDestinationItem}));
  choose(1);
  EXPECT_FALSE(Control(kDestinationRemoveButton).Enabled);
  headless::TypeText(kPublishingWindow, kDestinationNameField, "home");
  headless::TypeText(kPublishingWindow, kDestinationUrlField, "http://127.0.0.1:9/up");
  headless::TypeText(kPublishingWindow, kDestinationStationField, "S1");
  headless::TypeText(kPublishingWindow, kDestinationPasswordField, "secret");
  headless::TypeText(kPublishingWindow, kDestinationIntervalField, "5");
  choose(0);
  EXPECT_EQ(Control(kDestinationList).Items,
            (std::vector<std::string>{"old", "home", kNewDestinationItem}));
  EXPECT_EQ(Control(kDestinationNameField).Text, "old");
  headless::TypeText(kPublishingWindow, kDestinationStationField, "OLD1");
  headless::Click(kPublishingWindow, kDestinationEnabledBox);
  Pump();
  headless::Click(kPublishingWindow, kPublishingOkButton);
  Pump();
  ASSERT_EQ(headless::Boxes().size(), 1u);
  EXPECT_EQ(headless::Boxes()[0].Text.rfind("Destination home: the password would go", 0), 0u)
      << headless::Boxes()[0].Text;
  EXPECT_FALSE(std::filesystem::exists(folder_.Path() / "Barovane.places"));
  choose(1);
  headless::Click(kPublishingWindow, kDestinationAllowHttpBox);
  headless::Click(kPublishingWindow, kResendMissedBox);
  Pump();
  headless::Click(kPublishingWindow, kPublishingOkButton);
  Pump();
  EXPECT_EQ(headless::Boxes().size(), 1u);
  EXPECT_FALSE(headless::Window(kPublishingWindow).has_value());

  ASSERT_EQ(LoadPublishingSettings(), std::nullopt);
  const PublishingSettings& saved = GetPublishingSettings();
  EXPECT_TRUE(saved.ResendMissed);
  ASSERT_EQ(saved.Destinations.size(), 2u);
  EXPECT_EQ(saved.Destinations[0].StationId, "OLD1");
  EXPECT_FALSE(saved.Destinations[0].Enabled);
  EXPECT_EQ(saved.Destinations[1].Name, "home");
  EXPECT_EQ(saved.Destinations[1].Password, "secret");
  EXPECT_EQ(saved.Destinations[1].IntervalSeconds, 5);
  EXPECT_TRUE(saved.Destinations[1].AllowHttp);
  EXPECT_EQ(ReadBytes(File()).find("secret"), std::string::npos);

  // Opened again: the running destination's state; the disabled one says so.
  OpenPublishingWindow();
  EXPECT_EQ(Control(kDestinationStateLabel).Text, "State: disabled");
  choose(1);
  EXPECT_EQ(Control(kDestinationStateLabel).Text.rfind("State: ", 0), 0u);
  EXPECT_NE(Control(kDestinationStateLabel).Text, "State: not sending yet (starts with Ok)");
}

}  // namespace
