#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "core/seams.h"
#include "core/settings.h"
#include "platform/headless/ui_headless.h"
#include "platform/sockets.h"
#include "sensor/station_record.h"
#include "upload/upload_request.h"

#ifdef _WIN32
#include <winsock2.h>
constexpr int kConnectionRefused = WSAECONNREFUSED;
#else
#include <cerrno>
constexpr int kConnectionRefused = ECONNREFUSED;
#endif
#ifndef _WIN32
// The real-proxy test runs tinyproxy, which only the Linux build has.
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#endif

namespace {

constexpr platform::DateTime kSendingTime{2002, 2, 24, 14, 5, 9};
constexpr char kExampleRequest[] =
    "GET "
    "http://192.0.2.10:80/WeatherUnderground?ID=TEST01&PASSWORD=&dateutc=2002-02-24+14:05:09&"
    "tempf=68.18&baromin=29.919794&humidity=45.5 HTTP/1.1\r\n"
    "Host: 192.0.2.10:80\r\n"
    "User-Agent: Barovane 1.2\r\n"
    "\r\n";
constexpr int kWaitMs = 5000;
// Uploads connect before they return, so a connection, if any, is already queued by then.
constexpr int kQuietMs = 200;

// Reads until the peer closes, or (behind a proxy that keeps its side open) until the empty
// line that ends a request head.
std::string ReadRequest(platform::SocketHandle connection, bool untilHeadEnd) {
  if (!untilHeadEnd) return platform::ReceiveAll(connection, kWaitMs);
  std::string got;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kWaitMs);
  while (got.find("\r\n\r\n") == std::string::npos && std::chrono::steady_clock::now() < deadline) {
    got += platform::ReceiveAll(connection, 100);
  }
  return got;
}

// A server on 127.0.0.1 that takes one connection and keeps what arrives.
class CaptureServer {
 public:
  CaptureServer() { listener_ = platform::ListenLoopback(port_); }
  ~CaptureServer() {
    if (thread_.joinable()) thread_.join();
    platform::CloseSocket(listener_);
  }
  int32_t Port() const { return port_; }

  void StartReceiving(bool untilHeadEnd = false) {
    thread_ = std::thread([this, untilHeadEnd] {
      const platform::SocketHandle connection = platform::AcceptConnection(listener_, kWaitMs);
      if (connection == platform::kNoSocket) return;
      received_ = ReadRequest(connection, untilHeadEnd);
      platform::CloseSocket(connection);
    });
  }
  std::string Received() {
    thread_.join();
    return received_;
  }
  bool NothingQueued() {
    const platform::SocketHandle connection = platform::AcceptConnection(listener_, kQuietMs);
    platform::CloseSocket(connection);
    return connection == platform::kNoSocket;
  }

 private:
  uint16_t port_ = 0;
  platform::SocketHandle listener_ = platform::kNoSocket;
  std::thread thread_;
  std::string received_;
};

// A loopback port that refuses connections: it was just free.
int32_t RefusingPort() {
  uint16_t port = 0;
  platform::CloseSocket(platform::ListenLoopback(port));
  return port;
}

std::string NotFound(const std::string& host, int32_t port) {
  return "Server " + host + ":" + std::to_string(port) + " not found.";
}

std::vector<std::string> BoxTexts() {
  std::vector<std::string> texts;
  for (const ui::headless::Box& box : ui::headless::Boxes()) {
    EXPECT_EQ(box.Title, "Error");
    EXPECT_EQ(box.Icon, ui::BoxIcon::Error);
    texts.push_back(box.Text);
  }
  return texts;
}

std::string ExampleRequestFor(const std::string& host, int32_t port) {
  UploadTarget target;
  target.StationId = "TEST01";
  target.ServerHost = host;
  target.ServerPort = port;
  return BuildUploadRequest(target, kSendingTime, 20.1f, 1013.2f, 45.5f);
}

std::string PercentDecode(const std::string& text) {
  std::string plain;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '%' && i + 2 < text.size()) {
      plain += static_cast<char>(std::stoi(text.substr(i + 1, 2), nullptr, 16));
      i += 2;
    } else {
      plain += text[i];
    }
  }
  return plain;
}

std::vector<std::string> Split(const std::string& text, char separator) {
  std::vector<std::string> parts;
  size_t start = 0;
  for (size_t end; (end = text.find(separator, start)) != std::string::npos; start = end + 1) {
    parts.push_back(text.substr(start, end - start));
  }
  parts.push_back(text.substr(start));
  return parts;
}

class Upload : public ::testing::Test {
 protected:
  void SetUp() override {
    ResetSettings();
    ResetStation();
    ui::headless::Reset();
    GetSeams().UtcTime = [] { return kSendingTime; };
    GetStation().Temperature = 20.1f;
    GetStation().Pressure = 1013.2f;
    GetStation().Humidity = 45.5f;
  }
  void TearDown() override {
    SetNetworkStarter(nullptr);
    ReleaseNetwork();
    ResetSeams();
    ResetSettings();
    ResetStation();
    ui::headless::Reset();
  }
};

TEST_F(Upload, SendsTheDocumentedRequestFromTheSettings) {
  const std::string documented = ExampleRequestFor("192.0.2.10", 80);
  EXPECT_EQ(documented, kExampleRequest);
  EXPECT_EQ(documented.size(), 195u);

  CaptureServer server;
  Settings& settings = GetSettings();
  settings.StationId = "TEST01";
  settings.ServerHost = "127.0.0.1";
  settings.ServerPort = server.Port();
  server.StartReceiving();
  UploadCurrentReading();
  EXPECT_EQ(server.Received(), ExampleRequestFor("127.0.0.1", server.Port()));
  EXPECT_TRUE(ui::headless::Boxes().empty());
}

TEST(UploadRequest, FormatsDateAndReadings) {
  struct Case {
    float Temperature, Pressure, Humidity;
    platform::DateTime Utc;
    const char* Query;  // from the date on
  };
  const Case cases[] = {
      {0.0f,
       1000.0f,
       100.0f,
       {2002, 2, 4, 9, 5, 3},
       "2002-02-04+09:05:03&tempf=32&baromin=29.529999&humidity=100"},
      {21.37f,
       1013.2f,
       45.5f,
       {2002, 12, 31, 23, 59, 59},
       "2002-12-31+23:59:59&tempf=70.46&baromin=29.919794&humidity=45.5"},
      {-3.25f,
       1013.2f,
       45.5f,
       {999, 10, 10, 0, 0, 0},
       "999-10-10+00:00:00&tempf=26.15&baromin=29.919794&humidity=45.5"},
  };
  for (const Case& c : cases) {
    UploadTarget target;
    target.ServerHost = "h";
    const std::string request =
        BuildUploadRequest(target, c.Utc, c.Temperature, c.Pressure, c.Humidity);
    EXPECT_NE(request.find(std::string("&PASSWORD=&dateutc=") + c.Query + " HTTP/1.1\r\n"),
              std::string::npos)
        << request;
  }
  EXPECT_EQ(TwoDigits(7), "07");
  EXPECT_EQ(TwoDigits(123), "123");
}

TEST_F(Upload, EscapesStationIdAndPasswordSoTheyDecodeBack) {
  const std::string stationId = "my station&ID=x";
  const std::string password = "p&w=d 100%#\r\nX:\xE9";
  CaptureServer server;
  server.StartReceiving();
  UploadReading(stationId, password, "127.0.0.1", server.Port(), "", 0, 0);
  const std::string received = server.Received();

  const std::string requestLine = received.substr(0, received.find("\r\n"));
  const std::vector<std::string> words = Split(requestLine, ' ');
  ASSERT_EQ(words.size(), 3u) << requestLine;
  const std::vector<std::string> pairs = Split(words[1].substr(words[1].find('?') + 1), '&');
  ASSERT_EQ(pairs.size(), 6u) << requestLine;
  EXPECT_EQ(pairs[0], "ID=my%20station%26ID%3Dx");
  EXPECT_EQ(PercentDecode(pairs[0].substr(3)), stationId);
  EXPECT_EQ(pairs[1].substr(0, 9), "PASSWORD=");
  EXPECT_EQ(PercentDecode(pairs[1].substr(9)), password);
  EXPECT_EQ(pairs[2].substr(0, 8), "dateutc=");
}

TEST_F(Upload, RefusesServerHostsThatWouldChangeTheRequest) {
  const std::string badHosts[] = {"",
                                  "127.0.0.1 x",
                                  "127.0.0.1\r\nX-Extra: 1",
                                  "127.0.0.1/p",
                                  "user@127.0.0.1",
                                  "127.0.0.1:80",
                                  "127.0.0.1#",
                                  "127.0.0.1?q"};
  CaptureServer server;
  std::vector<std::string> expectedBoxes;
  for (const std::string& host : badHosts) {
    EXPECT_EQ(ExampleRequestFor(host, 80), "") << host;
    UploadReading("TEST01", "", host, server.Port(), "", 0, 0);
    expectedBoxes.push_back(NotFound(host, server.Port()));
    UploadReading("TEST01", "", host, 80, "127.0.0.1", server.Port(), 1);
    expectedBoxes.push_back(NotFound("127.0.0.1", server.Port()));
  }
  EXPECT_TRUE(server.NothingQueued());
  EXPECT_EQ(BoxTexts(), expectedBoxes);
  EXPECT_NE(ExampleRequestFor("weather-1.up_load.example", 80), "");
}

TEST_F(Upload, ProxyGetsTheSameBytesAndAFailureNamesTheProxy) {
  CaptureServer proxy;
  proxy.StartReceiving();
  UploadReading("TEST01", "", "192.0.2.10", 80, "127.0.0.1", proxy.Port(), 2);
  EXPECT_EQ(proxy.Received(), kExampleRequest);

  const int32_t refusing = RefusingPort();
  UploadReading("TEST01", "", "192.0.2.10", 80, "127.0.0.1", refusing, 1);
  EXPECT_EQ(BoxTexts(), std::vector<std::string>{NotFound("127.0.0.1", refusing)});
}

TEST_F(Upload, ShowsUnreachableServerOnlyWhileGuiEnabled) {
  const int32_t refusing = RefusingPort();
  GetSettings().GuiEnabled = 0;
  UploadReading("TEST01", "", "127.0.0.1", refusing, "", 0, 0);
  EXPECT_TRUE(ui::headless::Boxes().empty());

  GetSettings().GuiEnabled = 1;
  UploadReading("TEST01", "", "127.0.0.1", refusing, "", 0, 0);
  EXPECT_EQ(BoxTexts(), std::vector<std::string>{NotFound("127.0.0.1", refusing)});
}

// The Linux program adds the reason on a line of its own after the box's exact text.
TEST_F(Upload, TheReasonFollowsTheBoxWhereANoticeIsSet) {
  std::vector<std::string> notices;
  SetUploadNotice([&notices](const std::string& line) { notices.push_back(line); });
  const int32_t refusing = RefusingPort();
  UploadReading("TEST01", "", "127.0.0.1", refusing, "", 0, 0);
  SetUploadNotice(nullptr);
  EXPECT_EQ(BoxTexts(), std::vector<std::string>{NotFound("127.0.0.1", refusing)});
  EXPECT_EQ(notices,
            std::vector<std::string>{"cannot reach 127.0.0.1:" + std::to_string(refusing) + ": " +
                                     platform::SystemErrorText(kConnectionRefused)});
}

// The box does not hold the upload; while it is open no other opens, and once dismissed the
// next failure (of either kind) shows one again.
TEST_F(Upload, KeepsAtMostOneErrorBoxOpen) {
  namespace hl = ui::headless;
  hl::SetHoldBoxesOpen(true);
  const int32_t refusing = RefusingPort();
  const std::string notFound = NotFound("127.0.0.1", refusing);
  for (int i = 0; i < 3; ++i) UploadReading("TEST01", "", "127.0.0.1", refusing, "", 0, 0);
  EXPECT_EQ(BoxTexts(), std::vector<std::string>{notFound});
  EXPECT_EQ(hl::DismissOpenBoxes(), 1);

  ReleaseNetwork();  // so that the next upload starts the layer again, and fails
  SetNetworkStarter([] { return false; });
  UploadReading("TEST01", "", "127.0.0.1", refusing, "", 0, 0);
  UploadReading("TEST01", "", "127.0.0.1", refusing, "", 0, 0);
  const std::string failed = "Network can't be initialized.";
  EXPECT_EQ(BoxTexts(), (std::vector<std::string>{notFound, failed}));
  EXPECT_EQ(hl::DismissOpenBoxes(), 1);

  // With the window hidden nothing opens, and nothing is left blocking the next box.
  GetSettings().GuiEnabled = 0;
  UploadReading("TEST01", "", "127.0.0.1", refusing, "", 0, 0);
  GetSettings().GuiEnabled = 1;
  UploadReading("TEST01", "", "127.0.0.1", refusing, "", 0, 0);
  EXPECT_EQ(BoxTexts(), (std::vector<std::string>{notFound, failed, failed}));
  EXPECT_EQ(hl::DismissOpenBoxes(), 1);
}

int networkStarts = 0;

TEST_F(Upload, RetriesAFailedNetworkStartAtEveryUpload) {
  networkStarts = 0;
  SetNetworkStarter([] {
    ++networkStarts;
    return false;
  });
  CaptureServer server;
  UploadReading("TEST01", "", "127.0.0.1", server.Port(), "", 0, 0);
  UploadReading("TEST01", "", "127.0.0.1", server.Port(), "", 0, 0);
  GetSettings().GuiEnabled = 0;
  UploadReading("TEST01", "", "127.0.0.1", server.Port(), "", 0, 0);
  EXPECT_EQ(networkStarts, 3);
  EXPECT_TRUE(server.NothingQueued());
  const std::string failed = "Network can't be initialized.";
  EXPECT_EQ(BoxTexts(), (std::vector<std::string>{failed, failed}));

  // Once the layer starts, uploads go out again.
  SetNetworkStarter(nullptr);
  server.StartReceiving();
  UploadReading("TEST01", "", "127.0.0.1", server.Port(), "", 0, 0);
  EXPECT_EQ(server.Received(), ExampleRequestFor("127.0.0.1", server.Port()));
}

#ifndef _WIN32
constexpr char kTinyproxyPath[] = "/usr/bin/tinyproxy";

// tinyproxy in the foreground on a free loopback port, with a generated configuration.
class Tinyproxy {
 public:
  Tinyproxy() : port_(RefusingPort()) {
    config_ = "/tmp/barovane_tinyproxy_" + std::to_string(getpid()) + ".conf";
    std::ofstream(config_) << "Port " << port_ << "\nListen 127.0.0.1\nAllow 127.0.0.1\n"
                           << "Timeout 10\nLogLevel Critical\n";
    pid_ = fork();
    if (pid_ == 0) {
      // Only async-signal-safe calls here: other tests may have left threads running.
      const int quiet = open("/dev/null", O_WRONLY);
      dup2(quiet, STDOUT_FILENO);
      dup2(quiet, STDERR_FILENO);
      execl(kTinyproxyPath, "tinyproxy", "-d", "-c", config_.c_str(), nullptr);
      _exit(127);
    }
  }
  ~Tinyproxy() {
    if (pid_ > 0) {
      kill(pid_, SIGTERM);
      waitpid(pid_, nullptr, 0);
    }
    std::remove(config_.c_str());
  }
  int32_t Port() const { return port_; }
  // True once it accepts connections.
  bool WaitReady() {
    for (int tries = 0; tries < 100; ++tries) {
      const platform::SocketHandle probe = platform::ConnectTcp("127.0.0.1", port_);
      if (probe != platform::kNoSocket) {
        platform::CloseSocket(probe);
        return true;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return false;
  }

 private:
  uint16_t port_;
  std::string config_;
  pid_t pid_ = -1;
};

TEST_F(Upload, PassesThroughARealProxy) {
  if (access(kTinyproxyPath, X_OK) != 0) GTEST_SKIP() << "tinyproxy is not installed";
  Tinyproxy proxy;
  ASSERT_TRUE(proxy.WaitReady());
  CaptureServer server;
  server.StartReceiving(true);
  UploadReading("ID 1&x", "p=w", "127.0.0.1", server.Port(), "127.0.0.1", proxy.Port(), 1);
  const std::string received = server.Received();

  // The proxy turns the absolute URL into a path; path and query must arrive intact.
  UploadTarget target;
  target.StationId = "ID 1&x";
  target.Password = "p=w";
  target.ServerHost = "127.0.0.1";
  target.ServerPort = server.Port();
  const std::string sent = BuildUploadRequest(target, kSendingTime, 20.1f, 1013.2f, 45.5f);
  const size_t path = sent.find("/WeatherUnderground?ID=ID%201%26x&PASSWORD=p%3Dw&dateutc=");
  ASSERT_NE(path, std::string::npos) << sent;
  const std::string pathAndQuery = sent.substr(path, sent.find(' ', path) - path);
  EXPECT_EQ(received.rfind("GET " + pathAndQuery + " HTTP/1.", 0), 0u) << received;
  EXPECT_NE(received.find("\r\nHost: 127.0.0.1:" + std::to_string(server.Port()) + "\r\n"),
            std::string::npos)
      << received;
  EXPECT_TRUE(ui::headless::Boxes().empty());
}
#endif

}  // namespace
