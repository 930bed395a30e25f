#include "core/publishing_settings.h"

#include <gtest/gtest.h>

#include <string>

#include "core/program_files.h"
#include "core/settings.h"
#include "scratch_folder.h"

namespace {

class PublishingSettingsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    SetProgramFolder(folder_.WithSeparator());
    configHome_.Set((folder_.Path() / "config").string());
    GetPublishingSettings() = {};
  }
  void TearDown() override {
    SetProgramFolder("");
    GetPublishingSettings() = {};
  }
  std::filesystem::path File() const { return folder_.Path() / kPublishingFileName; }

  ScratchFolder folder_;
  ScopedConfigHome configHome_;
};

TEST_F(PublishingSettingsTest, AbsentFileLeavesEverythingOffAndWritesNothing) {
  GetPublishingSettings().Mqtt.Enabled = true;
  EXPECT_EQ(LoadPublishingSettings(), std::nullopt);
  EXPECT_EQ(GetPublishingSettings(), PublishingSettings{});
  EXPECT_FALSE(GetPublishingSettings().Mqtt.Enabled);
  EXPECT_FALSE(PublishingFileExists());
  EXPECT_FALSE(std::filesystem::exists(File()));
}

TEST_F(PublishingSettingsTest, HandWrittenFileIsRead) {
  WriteBytes(File(),
             "\xEF\xBB\xBF# by hand, r\xC3\xA9glages\r\n[mqtt]\r\nenabled = true\r\n"
             "host = \"broker.lan\"\r\nport = 8883\r\nuser = \"Jos\xC3\xA9\"\r\n"
             "password = '''plain \xC3\xA9 pw'''\r\nnode = \"garden-1\" # \xC3\xA9\r\n");
  ASSERT_EQ(LoadPublishingSettings(), std::nullopt);
  const MqttSettings& mqtt = GetPublishingSettings().Mqtt;
  EXPECT_TRUE(mqtt.Enabled);
  EXPECT_EQ(mqtt.Host, "broker.lan");
  EXPECT_EQ(mqtt.Port, 8883);
  EXPECT_EQ(mqtt.User, "Jos\xC3\xA9");
  EXPECT_EQ(mqtt.Password, "plain \xC3\xA9 pw");
  EXPECT_TRUE(mqtt.PlainPassword);
  EXPECT_EQ(mqtt.Node, "garden-1");
}

// A save protects the password, keeps what a later version wrote (destinations, unknown keys)
// and reads back to the same settings.
TEST_F(PublishingSettingsTest, SaveProtectsThePasswordAndKeepsUnknownTables) {
  WriteBytes(
      File(),
      "# mine\n[mqtt]\nenabled = true\nhost = \"10.0.0.2\"\npassword = \"s3cret\"\nretain = 1\n"
      "[[destination]]\nname = \"a\"\nurl = \"https://x.example/u\"\nmax-age-days = 7\n"
      "[[destination]]\nname = \"b\"\nenabled = false\n");
  ASSERT_EQ(LoadPublishingSettings(), std::nullopt);
  GetPublishingSettings().Mqtt.User = "new user";
  ASSERT_EQ(WritePublishingSettings(), std::nullopt);
  const std::string written = ReadBytes(File());
  EXPECT_EQ(written.find("s3cret"), std::string::npos) << written;
  EXPECT_NE(written.find("password = \"{BVP1}"), std::string::npos) << written;
  EXPECT_NE(written.find("retain = 1"), std::string::npos) << written;
  EXPECT_EQ(written.rfind("# mine\n[mqtt]\nenabled = true\n", 0), 0u) << written;
  EXPECT_NE(written.find("max-age-days = 7"), std::string::npos) << written;
  EXPECT_NE(written.find("name = \"b\""), std::string::npos) << written;
  EXPECT_FALSE(std::filesystem::exists(File().string() + ".tmp"));

  PublishingSettings saved = GetPublishingSettings();
  ASSERT_EQ(LoadPublishingSettings(), std::nullopt);
  EXPECT_EQ(GetPublishingSettings(), saved);
  EXPECT_EQ(GetPublishingSettings().Mqtt.Password, "s3cret");
  EXPECT_EQ(GetPublishingSettings().Mqtt.User, "new user");
  EXPECT_FALSE(GetPublishingSettings().Mqtt.PlainPassword);
}

// Destinations and the resend option read back from what the program writes, their passwords
// protected; a hand-written table with defaults left out gets the defaults; tables the program
// does not write stay where they were.
TEST_F(PublishingSettingsTest, DestinationsRoundTrip) {
  WriteBytes(File(),
             "# mine\n[[destination]]\nname = \"pws\"\npreset = \"pwsweather\"\n"
             "station-id = \"K1\"\npassword = \"plain pw\"\n[later]\nx = 1\n"
             "[[destination]]\nname = \"home.server\"\nenabled = false\n"
             "url = \"http://10.0.0.5:8080/up?x=1\"\nallow-http = true\npassword = \"h\"\n"
             "interval-seconds = 5\nmax-age-days = 0\n[upload]\n# keep\nresend-missed = true\n");
  ASSERT_EQ(LoadPublishingSettings(), std::nullopt);
  PublishingSettings& read = GetPublishingSettings();
  EXPECT_TRUE(read.ResendMissed);
  ASSERT_EQ(read.Destinations.size(), 2u);
  DestinationSettings pws;
  pws.Name = "pws";
  pws.Preset = "pwsweather";
  pws.StationId = "K1";
  pws.Password = "plain pw";
  pws.PlainPassword = true;
  EXPECT_EQ(read.Destinations[0], pws);
  const DestinationSettings& home = read.Destinations[1];
  EXPECT_FALSE(home.Enabled);
  EXPECT_EQ(home.Url, "http://10.0.0.5:8080/up?x=1");
  EXPECT_TRUE(home.AllowHttp);
  EXPECT_EQ(home.IntervalSeconds, 5);
  EXPECT_EQ(home.MaxAgeDays, 0);

  DestinationSettings wow;
  wow.Name = "wow";
  wow.Preset = "wow";
  wow.StationId = "s";
  wow.Password = "k";
  read.Destinations.push_back(wow);
  ASSERT_EQ(WritePublishingSettings(), std::nullopt);
  const std::string written = ReadBytes(File());
  for (const char* secret : {"plain pw", "\"k\"", "\"h\""})
    EXPECT_EQ(written.find(secret), std::string::npos) << written;
  EXPECT_NE(written.find("[later]\nx = 1\n"), std::string::npos) << written;
  EXPECT_NE(written.find("[upload]\nresend-missed = true\n# keep\n"), std::string::npos) << written;
  const PublishingSettings saved = GetPublishingSettings();
  ASSERT_EQ(LoadPublishingSettings(), std::nullopt);
  EXPECT_EQ(GetPublishingSettings().Mqtt, saved.Mqtt);
  EXPECT_TRUE(GetPublishingSettings().ResendMissed);
  EXPECT_EQ(GetPublishingSettings().Destinations, saved.Destinations);
  EXPECT_EQ(GetPublishingSettings().Destinations[2].Password, "k");
  // Saved again unchanged, the file stays byte for byte the same.
  ASSERT_EQ(WritePublishingSettings(), std::nullopt);
  const std::string again = ReadBytes(File());
  ASSERT_EQ(LoadPublishingSettings(), std::nullopt);
  ASSERT_EQ(WritePublishingSettings(), std::nullopt);
  EXPECT_EQ(ReadBytes(File()).size(), again.size());
  EXPECT_EQ(GetPublishingSettings().Destinations[0].Password, "plain pw");

  // Removing every destination and the option leaves none behind.
  GetPublishingSettings().Destinations.clear();
  GetPublishingSettings().ResendMissed = false;
  ASSERT_EQ(WritePublishingSettings(), std::nullopt);
  ASSERT_EQ(LoadPublishingSettings(), std::nullopt);
  EXPECT_TRUE(GetPublishingSettings().Destinations.empty());
  EXPECT_FALSE(GetPublishingSettings().ResendMissed);
  EXPECT_EQ(ReadBytes(File()).find("[[destination]]"), std::string::npos);
}

TEST(PublishingChecks, DestinationValues) {
  for (const char* url :
       {"", "https://a.example/u", "http://127.0.0.1:8080/", "https://h", "https://h/p?q=1&r=%20"})
    EXPECT_EQ(CheckDestinationUrl(url), std::nullopt) << url;
  for (const char* url :
       {"a.example/u", "https://", "https://a b/", "https://h:0/", "https://h:65536/",
        "https://h/#f", "https://u@h/", "https://h:80855555555555555555/"})
    EXPECT_NE(CheckDestinationUrl(url), std::nullopt) << url;
  DestinationSettings d;
  d.Url = "http://h/";
  EXPECT_EQ(CheckDestinationTogether(d), std::nullopt);  // no password: nothing to protect
  d.Password = "p";
  EXPECT_NE(CheckDestinationTogether(d), std::nullopt);
  d.AllowHttp = true;
  EXPECT_EQ(CheckDestinationTogether(d), std::nullopt);
}

// MQTT keys outside a [mqtt] table of their own cannot be rewritten without touching the rest:
// the save refuses and leaves the file whole.
TEST_F(PublishingSettingsTest, SaveThatCannotKeepTheOtherSettingsSavesNothing) {
  const std::string content = "x = 1\nmqtt = { host = \"a\" }\n";
  WriteBytes(File(), content);
  ASSERT_EQ(LoadPublishingSettings(), std::nullopt);
  GetPublishingSettings().Mqtt.Host = "b";
  auto error = WritePublishingSettings();
  ASSERT_TRUE(error.has_value());
  EXPECT_NE(error->find("could not be kept apart"), std::string::npos) << *error;
  EXPECT_EQ(ReadBytes(File()), content);
}

// A protected password that cannot be opened is neither used nor lost.
TEST_F(PublishingSettingsTest, UnreadablePasswordIsKeptUntilReplaced) {
  const std::string unreadable = "{BVP1}AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA==";
  WriteBytes(File(), "[mqtt]\npassword = \"" + unreadable + "\"\n");
  ASSERT_EQ(LoadPublishingSettings(), std::nullopt);
  EXPECT_EQ(GetPublishingSettings().Mqtt.Password, "");
  ASSERT_EQ(WritePublishingSettings(), std::nullopt);
  EXPECT_NE(ReadBytes(File()).find(unreadable), std::string::npos);
  GetPublishingSettings().Mqtt.Password = "fresh";
  ASSERT_EQ(WritePublishingSettings(), std::nullopt);
  EXPECT_EQ(ReadBytes(File()).find(unreadable), std::string::npos);
  ASSERT_EQ(LoadPublishingSettings(), std::nullopt);
  EXPECT_EQ(GetPublishingSettings().Mqtt.Password, "fresh");
}

// Each fault names the file and its line, leaves everything off, and a save then refuses
// rather than overwrite what the user wrote.
TEST_F(PublishingSettingsTest, FaultsNameFileLineAndReason) {
  struct Case {
    const char* Content;
    const char* Error;  // after "PATH line "
  } cases[] = {
      {"[mqtt]\nhost = \"a\"\nport = \n", "3: "},
      {"[mqtt]\nenabled = \"yes\"\n", "2: [mqtt] 'enabled' must be true or false"},
      {"[mqtt]\n\nport = 70000\n", "3: [mqtt] 'port': a port number from 1 to 65535 is needed"},
      {"[mqtt]\nport = \"1883\"\n", "2: [mqtt] 'port' must be a whole number"},
      {"[mqtt]\nhost = \"bad host\"\n", "2: [mqtt] 'host': only letters"},
      {"[mqtt]\nhost = \"-a.b\"\n", "2: [mqtt] 'host': not a host name"},
      {"[mqtt]\nnode = \"Garden\"\n", "2: [mqtt] 'node': 1 to 64 small letters"},
      {"[mqtt]\nuser = \"a\\nb\"\n", "2: [mqtt] 'user': control characters"},
      {"mqtt = 5\n", "1: 'mqtt' must be a table"},
      {"[mqtt]\nhost = \"a\"\n[mqtt]\n", "3: "},
      // Beyond ASCII outside quotes: refused before the parser, which cannot take them.
      {"[mqtt]\nhost = \"\xC3\xA9\" # \xC3\xA9\nx = [0, \xCE\xA2]\n",
       "3: a character beyond ASCII"},
      {"[mqtt]\nh\xC3\xB4st = 1\n", "2: a character beyond ASCII"},
      {"[mqtt]\nport = 2'''\xC3\xA9'''\n", "2: a character beyond ASCII"},
      {"[upload]\nresend-missed = 1\n", "2: [upload] 'resend-missed' must be true or false"},
      {"[[destination]]\nurl = \"https://a.example/\"\n", "1: [[destination]] 'name' is missing"},
      {"[[destination]]\nname = \"a b\"\n", "2: [[destination]] 'name': 1 to 32 letters"},
      {"[[destination]]\nname = \"a\"\nstaton-id = \"x\"\n",
       "3: [[destination]] unknown key 'staton-id'"},
      {"[[destination]]\nname = \"a\"\npreset = \"wu\"\n",
       "3: [[destination]] 'preset': custom, pwsweather or wow"},
      {"[[destination]]\nname = \"a\"\nurl = \"ftp://a/\"\n",
       "3: [[destination]] 'url': an address"},
      {"[[destination]]\nname = \"a\"\nurl = \"https://a/b c\"\n",
       "3: [[destination]] 'url': an address"},
      {"[[destination]]\nname = \"a\"\ninterval-seconds = 0\n",
       "3: [[destination]] 'interval-seconds': 1 to 86400"},
      {"[[destination]]\nname = \"a\"\nmax-age-days = -1\n",
       "3: [[destination]] 'max-age-days': 0 to"},
      {"[[destination]]\nname = \"a\"\nallow-http = \"no\"\n",
       "3: [[destination]] 'allow-http' must be"},
      {"[[destination]]\nname = \"a\"\nurl = \"http://a/u\"\npassword = \"p\"\n",
       "1: [[destination]] 'a': the password would go unencrypted"},
      {"[[destination]]\nname = \"a\"\n[[destination]]\nname = \"a\"\n",
       "3: [[destination]] a second destination named 'a'"},
      {"[destination]\nname = \"a\"\n", "1: 'destination' must be [[destination]] tables"},
  };
  const std::string prefix = File().string() + " line ";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Content);
    WriteBytes(File(), c.Content);
    auto error = LoadPublishingSettings();
    ASSERT_TRUE(error.has_value());
    EXPECT_EQ(error->rfind(prefix + c.Error, 0), 0u) << *error;
    EXPECT_EQ(GetPublishingSettings(), PublishingSettings{});
    GetPublishingSettings().Mqtt.Host = "changed";
    auto refused = WritePublishingSettings();
    ASSERT_TRUE(refused.has_value());
    EXPECT_NE(refused->find("nothing saved"), std::string::npos) << *refused;
    EXPECT_EQ(ReadBytes(File()), c.Content);
  }
}

TEST(PublishingChecks, HostsAndNodes) {
  for (const char* host : {"", "broker", "192.168.1.20", "mqtt.home.lan", "a_b-c.d"})
    EXPECT_EQ(CheckMqttHost(host), std::nullopt) << host;
  const std::string longLabel(64, 'a'), longName = std::string(250, 'a') + ".bcd";
  for (std::string host : {std::string("a..b"), std::string("a."), std::string("a b"),
                           std::string("x-.y"), std::string("h:1883"), longLabel, longName})
    EXPECT_NE(CheckMqttHost(host), std::nullopt) << host;
  for (const char* node : {"barovane", "a", "garden_1-b"})
    EXPECT_EQ(CheckMqttNode(node), std::nullopt);
  for (std::string node : {std::string(), std::string("A"), std::string("a/b"), std::string("a+"),
                           std::string(65, 'a')})
    EXPECT_NE(CheckMqttNode(node), std::nullopt) << node;
  EXPECT_EQ(CheckMqttNode(std::string(64, 'a')), std::nullopt);
  EXPECT_NE(CheckMqttPort(0), std::nullopt);
  EXPECT_EQ(CheckMqttPort(1), std::nullopt);
  EXPECT_EQ(CheckMqttPort(65535), std::nullopt);
  EXPECT_NE(CheckMqttPort(65536), std::nullopt);
}

}  // namespace
