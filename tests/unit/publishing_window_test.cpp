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

}  // namespace
