#include "acquisition/acquisition.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <deque>
#include <stdexcept>
#include <string>
#include <vector>

#include "acquisition/port_keeper.h"
#include "core/seams.h"
#include "core/settings.h"
#include "platform/headless/ui_headless.h"
#include "platform/sockets.h"
#include "sensor/serial_port.h"
#include "sensor/station_record.h"

namespace {

// Every call of the line and every sleep lands in one record, in order.
using Calls = std::vector<std::string>;

// A scripted reply that makes the line fail instead (the device pulled out during the exchange).
const std::string kLineFails = "<fails>";

// A board that answers each written frame with the next scripted reply.
class FakeLine final : public platform::SerialLine {
 public:
  FakeLine(Calls& calls, std::deque<std::string> replies)
      : calls_(calls), replies_(std::move(replies)) {}

  bool ProbeSettings() override { return Note("probe", probeOk); }
  bool SetBufferSizes(int in, int out) override {
    return Note("buffers " + std::to_string(in) + " " + std::to_string(out), buffersOk);
  }
  bool SetNonBlockingReads() override { return Note("timeouts", true); }
  bool ReadSettings() override { return Note("read", true); }
  bool ApplyLineSettings() override { return Note("apply", true); }
  bool Write(std::string_view bytes) override {
    calls_.push_back("write " + std::string(bytes));
    if (!replies_.empty()) {
      if (replies_.front() == kLineFails) {
        fault = "Input/output error";
        input += "M00012";  // the start of an answer, cut
      } else {
        input += replies_.front();
      }
      replies_.pop_front();
    }
    return fault.empty();
  }
  int ReadByte() override {
    if (input.empty()) return -1;
    const unsigned char byte = static_cast<unsigned char>(input.front());
    input.erase(0, 1);
    return byte;
  }
  void SetDtr(bool on) override { calls_.push_back(on ? "DTR on" : "DTR off"); }
  void SetRts(bool on) override { calls_.push_back(on ? "RTS on" : "RTS off"); }
  bool Purge() override {
    input.clear();
    if (!purgeOk && fault.empty()) fault = "Input/output error";
    return Note("purge", purgeOk);
  }
  std::string Fault() const override { return fault; }
  void LookForHangUp() override {
    calls_.push_back("look");
    if (looksUntilHangUp > 0 && --looksUntilHangUp == 0) fault = "Input/output error";
  }

  std::string input;  // bytes waiting in the port
  bool probeOk = true, buffersOk = true, purgeOk = true;
  int looksUntilHangUp = 0;  // pulled out at that look during a pause; 0: never
  std::string fault;

 private:
  bool Note(const std::string& call, bool result) {
    calls_.push_back(call);
    return result;
  }
  Calls& calls_;
  std::deque<std::string> replies_;
};

struct ExitCalled : std::runtime_error {
  ExitCalled() : std::runtime_error("exit") {}
};

class AcquisitionTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ResetSettings();
    ResetStation();
    ui::headless::Reset();
    GetSettings().DelayMinutes = 1;
    GetSeams().Sleep = [this](uint32_t ms) { calls.push_back("sleep " + std::to_string(ms)); };
    GetSeams().Exit = [](int) { throw ExitCalled(); };
  }
  void TearDown() override {
    ResetSeams();
    ResetSettings();
    ResetStation();
  }
  Calls calls;
};

const Calls kReset = {"DTR on", "RTS off",    "sleep 2000", "DTR off",
                      "RTS on", "sleep 2000", "purge"};
const std::string kIdentity = "Mxx0A02qqqqqqqq01AABB0212AB";

void ExpectOneBox(const std::string& title, const std::string& text) {
  const std::vector<ui::headless::Box> boxes = ui::headless::Boxes();
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].Title, title);
  EXPECT_EQ(boxes[0].Text, text);
  EXPECT_EQ(boxes[0].Icon, ui::BoxIcon::Error);
}

Calls Concat(std::initializer_list<Calls> parts) {
  Calls all;
  for (const Calls& part : parts) all.insert(all.end(), part.begin(), part.end());
  return all;
}

TEST_F(AcquisitionTest, IdentifiesThenMeasuresOnTheExactSchedule) {
  GetSettings().Altitude = 250;
  FakeLine line(calls, {kIdentity + "Z", "M0001234567Z", "M0001234567Z"});
  AcquisitionCycle cycle(line);
  cycle.RunCycle();
  EXPECT_TRUE(cycle.BoardIdentified());
  EXPECT_EQ(GetStation().Firmware, 10);
  EXPECT_EQ(GetStation().Sensors[0].DataHex, "12AB");
  cycle.RunCycle();
  GetSettings().DelayMinutes = 2;  // read at the moment of the pause
  cycle.RunCycle();
  EXPECT_EQ(calls, Concat({kReset,
                           {"write G0047Z", "sleep 5000", "sleep 60000"},
                           {"write G0146Z", "sleep 5000", "sleep 60000"},
                           {"write G0146Z", "sleep 5000", "sleep 120000"}}));
  EXPECT_EQ(GetStation().Altitude, 250.0f);
}

TEST_F(AcquisitionTest, EmptyAnswersSendTheCycleBackToResetAndIdentify) {
  FakeLine line(calls, {"", kIdentity + "Z", "", kIdentity + "Z"});
  AcquisitionCycle cycle(line);
  cycle.RunCycle();  // silent board: stays unidentified
  EXPECT_FALSE(cycle.BoardIdentified());
  cycle.RunCycle();
  EXPECT_TRUE(cycle.BoardIdentified());
  GetStation().Temperature = 7.5f;
  cycle.RunCycle();  // empty measurement: nothing handed on
  EXPECT_FALSE(cycle.BoardIdentified());
  EXPECT_EQ(GetStation().Temperature, 7.5f);
  EXPECT_EQ(GetStation().Altitude, 0.0f);
  cycle.RunCycle();
  const Calls identify = Concat({kReset, {"write G0047Z", "sleep 5000", "sleep 60000"}});
  EXPECT_EQ(calls,
            Concat({identify, identify, {"write G0146Z", "sleep 5000", "sleep 60000"}, identify}));
}

TEST_F(AcquisitionTest, PauseIsClampedAndZeroMeansNoSleep) {
  struct Case {
    int32_t minutes;
    uint32_t milliseconds;
  };
  const Case cases[] = {{0, 0},
                        {-1, 0},
                        {INT32_MIN, 0},
                        {10, 600000},
                        {kMaxDelayMinutes, 2147460000u},
                        {kMaxDelayMinutes + 1, 2147460000u},
                        {INT32_MAX, 2147460000u}};
  for (const Case& c : cases) EXPECT_EQ(PauseMilliseconds(c.minutes), c.milliseconds) << c.minutes;

  GetSettings().DelayMinutes = 0;
  FakeLine line(calls, {kIdentity + "Z", "M0001234567Z"});
  AcquisitionCycle cycle(line);
  cycle.RunCycle();
  cycle.RunCycle();
  EXPECT_EQ(calls, Concat({kReset, {"write G0047Z", "sleep 5000", "write G0146Z", "sleep 5000"}}));
}

TEST_F(AcquisitionTest, FailingPurgeEndsTheProgram) {
  FakeLine line(calls, {kIdentity + "Z"});
  line.purgeOk = false;
  AcquisitionCycle cycle(line);
  EXPECT_THROW(cycle.RunCycle(), ExitCalled);
  EXPECT_EQ(calls, kReset);  // nothing is sent after the failed purge
  ExpectOneBox("Erreur", "PurgeComm()");
}

// Nobody clicks the upload's error box: readings still go on, and the box stays the only one.
TEST_F(AcquisitionTest, ReadingsGoOnWhileTheUploadErrorBoxIsOpen) {
  uint16_t refusing = 0;
  platform::CloseSocket(platform::ListenLoopback(refusing));
  Settings& settings = GetSettings();
  settings.UploadEnabled = 1;
  settings.ServerHost = "127.0.0.1";
  settings.ServerPort = refusing;
  ui::headless::SetHoldBoxesOpen(true);
  FakeLine line(calls, {kIdentity + "Z", "M0001234567Z", "M0001234567Z", "M0001234567Z"});
  AcquisitionCycle cycle(line);
  for (int i = 0; i < 4; ++i) cycle.RunCycle();
  const Calls measure = {"write G0146Z", "sleep 5000", "sleep 60000"};
  EXPECT_EQ(
      calls,
      Concat({kReset, {"write G0047Z", "sleep 5000", "sleep 60000"}, measure, measure, measure}));
  ExpectOneBox("Error", "Server 127.0.0.1:" + std::to_string(refusing) + " not found.");
  EXPECT_EQ(ui::headless::DismissOpenBoxes(), 1);
}

TEST_F(AcquisitionTest, TransactCollectsUpToTheZ) {
  struct Case {
    const char* legend;
    std::string waiting;
    std::string answer, left;
  };
  const Case cases[] = {
      {"answer before its Z", "A123Z", "A123", ""},
      {"nothing arrived", "", "", ""},
      {"Z first", "ZA12Z", "", "A12Z"},
      {"after the Z stays for the next answer", "A1ZB2", "A1", "B2"},
      {"cut answer", "A12", "A12", ""},
      {"zero bytes add nothing", std::string("A\0B\0Z", 5), "AB", ""},
      {"no Z within one buffer: the rest waits", std::string(kPortBufferBytes, 'F') + "12Z",
       std::string(kPortBufferBytes, 'F'), "12Z"},
  };
  for (const Case& c : cases) {
    FakeLine line(calls, {});
    line.input = c.waiting;
    calls.clear();
    EXPECT_EQ(Transact(line, "01"), c.answer) << c.legend;
    EXPECT_EQ(line.input, c.left) << c.legend;
    EXPECT_EQ(calls, (Calls{"write G0146Z", "sleep 5000"})) << c.legend;
  }
}

TEST_F(AcquisitionTest, ConfigureSensorLine) {
  {
    FakeLine line(calls, {});
    EXPECT_TRUE(ConfigureSensorLine(line));
    EXPECT_EQ(calls, (Calls{"probe", "buffers 4096 4096", "timeouts", "read", "apply"}));
  }
  {
    calls.clear();
    FakeLine line(calls, {});
    line.probeOk = false;  // no serial port: nothing more is done, nothing reported
    EXPECT_FALSE(ConfigureSensorLine(line));
    EXPECT_EQ(calls, (Calls{"probe"}));
  }
  {
    calls.clear();
    FakeLine line(calls, {});
    line.buffersOk = false;
    EXPECT_THROW(ConfigureSensorLine(line), ExitCalled);
    EXPECT_EQ(calls, (Calls{"probe", "buffers 4096 4096"}));
    ExpectOneBox("Erreur", "SetupComm()");
  }
}

TEST_F(AcquisitionTest, PortFailuresEndTheExchangeWhenWaitingForTheDevice) {
  {
    FakeLine line(calls, {});
    line.purgeOk = false;
    AcquisitionCycle cycle(line, PortPolicy::WaitForDevice);
    EXPECT_EQ(cycle.Exchange(), ExchangeResult::PortFailed);  // no box, no end
    EXPECT_EQ(calls, kReset);
    EXPECT_TRUE(ui::headless::Boxes().empty());
  }
  {
    calls.clear();
    GetSettings().LogEnabled = 0;
    FakeLine line(calls, {kIdentity + "Z", kLineFails});
    AcquisitionCycle cycle(line, PortPolicy::WaitForDevice);
    EXPECT_EQ(cycle.Exchange(), ExchangeResult::Identified);
    GetStation().Temperature = 7.5f;
    EXPECT_EQ(cycle.Exchange(), ExchangeResult::PortFailed);  // the cut answer is dropped
    EXPECT_EQ(GetStation().Temperature, 7.5f);
    EXPECT_FALSE(cycle.BoardIdentified());
  }
}

// The port keeper with a scripted opener: each attempt takes the next outcome, a line to open
// or the reason of a failure.
class PortKeeperTest : public AcquisitionTest {
 protected:
  void SetUp() override {
    AcquisitionTest::SetUp();
    GetSettings().LogEnabled = 0;
    GetSettings().DelayMinutes = 0;
  }
  PortKeeper MakeKeeper() {
    return PortKeeper(
        "/dev/serial/by-id/usb-board",
        [this](platform::SerialOpenError& error) -> std::unique_ptr<platform::SerialLine> {
          calls.push_back("open");
          if (outcomes.empty()) throw std::logic_error("no outcome left");
          Outcome next = std::move(outcomes.front());
          outcomes.pop_front();
          if (next.line) return std::move(next.line);
          error = next.error;
          return nullptr;
        },
        [this](const std::string& line) {
          notices.push_back(line);
          calls.push_back("notice");
        });
  }
  void Missing() { outcomes.push_back({nullptr, {{ENOENT, "No such file or directory"}, true}}); }
  void Busy() { outcomes.push_back({nullptr, {{EBUSY, "Device or resource busy"}, false}}); }
  FakeLine* Board(std::deque<std::string> replies) {
    auto line = std::make_unique<FakeLine>(calls, std::move(replies));
    FakeLine* board = line.get();
    outcomes.push_back({std::move(line), {}});
    return board;
  }

  struct Outcome {
    std::unique_ptr<platform::SerialLine> line;
    platform::SerialOpenError error;
  };
  std::deque<Outcome> outcomes;
  std::vector<std::string> notices;
};

const std::string kPortNotice = "Barovane: /dev/serial/by-id/usb-board";
const Calls kConfigure = {"probe", "buffers 4096 4096", "timeouts", "read", "apply"};

TEST_F(PortKeeperTest, LateDeviceIsSaidOnceThenReadingsStart) {
  PortKeeper keeper = MakeKeeper();
  Missing();
  Missing();
  Busy();  // there now, but another program has it
  Busy();
  Board({kIdentity + "Z", "M0001234567Z"});
  GetStation().Temperature = -40.0f;
  for (int step = 0; step < 7; ++step) keeper.Step();
  ExpectOneBox("Barovane",
               "Can't open the following port: /dev/serial/by-id/usb-board\n"
               "This port is may be in use");
  EXPECT_EQ(notices, (std::vector<std::string>{
                         kPortNotice + ": No such file or directory; waiting for it to appear",
                         kPortNotice + ": Device or resource busy; trying again every 10 s",
                         kPortNotice + " opened; resetting and identifying the board"}));
  EXPECT_EQ(calls, Concat({{"open", "notice", "sleep 1000", "open", "sleep 1000"},
                           {"open", "notice", "sleep 10000", "open", "sleep 10000"},
                           {"open"},
                           kConfigure,
                           {"notice"},
                           kReset,
                           {"write G0047Z", "sleep 5000", "write G0146Z", "sleep 5000"}}));
  EXPECT_TRUE(keeper.PortOpen());
  EXPECT_NE(GetStation().Temperature, -40.0f);  // the reading was taken
}

TEST_F(PortKeeperTest, LostPortIsClosedAndReadingsGoOnOnceItIsBack) {
  PortKeeper keeper = MakeKeeper();
  Board({kIdentity + "Z", "M0001234567Z", kLineFails});
  Missing();
  Missing();
  Board({kIdentity + "Z", "M0001234567Z"});
  keeper.Step();  // opened: no notice, it was never away
  keeper.Step();  // identified
  keeper.Step();  // a reading
  GetStation().Temperature = -40.0f;
  keeper.Step();  // the line fails during the second measurement
  EXPECT_FALSE(keeper.PortOpen());
  EXPECT_EQ(GetStation().Temperature, -40.0f);  // nothing from the cut answer
  calls.clear();
  for (int step = 0; step < 5; ++step) keeper.Step();
  EXPECT_TRUE(ui::headless::Boxes().empty());
  EXPECT_EQ(notices, (std::vector<std::string>{
                         kPortNotice + " failed (Input/output error); waiting for it to come back",
                         kPortNotice + " opened; resetting and identifying the board"}));
  EXPECT_EQ(calls, Concat({{"open", "sleep 1000", "open", "sleep 1000", "open"},
                           kConfigure,
                           {"notice"},
                           kReset,
                           {"write G0047Z", "sleep 5000", "write G0146Z", "sleep 5000"}}));
  EXPECT_NE(GetStation().Temperature, -40.0f);
}

TEST_F(PortKeeperTest, PortPulledOutDuringThePauseIsSaidAtOnce) {
  GetSettings().DelayMinutes = 10;
  PortKeeper keeper = MakeKeeper();
  Board({kIdentity + "Z"})->looksUntilHangUp = 3;
  keeper.Step();  // opened
  calls.clear();
  keeper.Step();  // identified, then pulled out three seconds into the pause
  EXPECT_FALSE(keeper.PortOpen());
  EXPECT_EQ(notices,
            (std::vector<std::string>{
                kPortNotice + " failed (Input/output error); waiting for it to come back"}));
  EXPECT_EQ(calls, Concat({kReset,
                           {"write G0047Z", "sleep 5000"},
                           {"sleep 1000", "look", "sleep 1000", "look", "sleep 1000", "look"},
                           {"notice"}}));
}

TEST_F(PortKeeperTest, DeviceThatIsNoSerialPortIsTriedAgainLater) {
  PortKeeper keeper = MakeKeeper();
  FakeLine* notSerial = Board({});
  notSerial->probeOk = false;
  notSerial->fault = "Inappropriate ioctl for device";
  keeper.Step();
  EXPECT_EQ(notices, (std::vector<std::string>{
                         kPortNotice + ": not a serial port (Inappropriate ioctl for device); "
                                       "trying again every 10 s"}));
  EXPECT_EQ(calls, (Calls{"open", "probe", "notice", "sleep 10000"}));
  EXPECT_TRUE(ui::headless::Boxes().empty());  // it could be opened
  EXPECT_FALSE(keeper.PortOpen());
}

TEST_F(PortKeeperTest, ReadingStatusKeepsOneDecimal) {
  const platform::DateTime noon{2026, 12, 16, 12, 5, 30};
  EXPECT_EQ(ReadingStatus(noon, 20.19f, 1013.2f, 55.0f), "12:05 20.1 \u00B0C 1013.2 hPa 55.0 %");
  EXPECT_EQ(ReadingStatus({2026, 1, 1, 0, 0, 0}, -3.0f, 987.0f, 100.0f),
            "00:00 -3.0 \u00B0C 987.0 hPa 100.0 %");
}

TEST_F(AcquisitionTest, PortThatCannotBeOpenedIsReported) {
  EXPECT_EQ(OpenSensorLine("/nonexistent/barovane-port"), nullptr);
  ExpectOneBox(
      "Barovane",
      "Can't open the following port: /nonexistent/barovane-port\nThis port is may be in use");
}

}  // namespace
