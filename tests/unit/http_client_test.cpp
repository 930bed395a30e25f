#include "platform/http_client.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "platform/sockets.h"

#ifndef _WIN32
// HTTPS and the real proxy: a Python server with an openssl-made authority, and tinyproxy.
#include <fcntl.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#endif

namespace {

constexpr int kWaitMs = 10000;

std::string ReadRequestHead(platform::SocketHandle connection) {
  std::string got;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kWaitMs);
  while (got.find("\r\n\r\n") == std::string::npos && std::chrono::steady_clock::now() < deadline) {
    got += platform::ReceiveAll(connection, 100);
  }
  return got;
}

// Answers one connection on 127.0.0.1 with fixed bytes and keeps the request it got. An empty
// answer keeps the connection open without a word until the client gives up.
class OneReplyServer {
 public:
  explicit OneReplyServer(std::string answer) : answer_(std::move(answer)) {
    listener_ = platform::ListenLoopback(port_);
    thread_ = std::thread([this] {
      const platform::SocketHandle connection = platform::AcceptConnection(listener_, kWaitMs);
      if (connection == platform::kNoSocket) return;
      request_ = ReadRequestHead(connection);
      if (answer_.empty()) {
        platform::ReceiveAll(connection, kWaitMs);  // until the client closes
      } else {
        platform::SendOnce(connection, answer_);
      }
      platform::CloseSocket(connection);
    });
  }
  ~OneReplyServer() {
    if (thread_.joinable()) thread_.join();
    platform::CloseSocket(listener_);
  }
  uint16_t Port() const { return port_; }
  std::string Url(const std::string& pathAndQuery) const {
    return "http://127.0.0.1:" + std::to_string(port_) + pathAndQuery;
  }
  std::string Request() {
    thread_.join();
    return request_;
  }

 private:
  std::string answer_;
  uint16_t port_ = 0;
  platform::SocketHandle listener_ = platform::kNoSocket;
  std::thread thread_;
  std::string request_;
};

std::string Answer(const std::string& statusLine, const std::string& headers,
                   const std::string& body) {
  return "HTTP/1.1 " + statusLine + "\r\n" + headers +
         "Content-Length: " + std::to_string(body.size()) + "\r\nConnection: close\r\n\r\n" + body;
}

uint16_t RefusingPort() {
  uint16_t port = 0;
  platform::CloseSocket(platform::ListenLoopback(port));
  return port;
}

class HttpClient : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(platform::StartNetwork()); }
  void TearDown() override { platform::StopNetwork(); }
};

TEST_F(HttpClient, ReadsStatusRetryAfterAndTheBodysStart) {
  const std::string longBody = "success" + std::string(5000, 'x');
  struct Case {
    const char* legend;
    std::string answer;
    int status;
    std::string retryAfter, bodyStart;
  } cases[] = {
      {"accepted", Answer("200 OK", "", "success\n"), 200, "", "success\n"},
      {"throttled", Answer("429 Too Many Requests", "Retry-After: 120\r\n", ""), 429, "120", ""},
      {"header name in any case", Answer("503 Busy", "retry-after:  30 \r\n", "later"), 503, "30",
       "later"},
      {"refused login", Answer("401 Unauthorized", "", "ERROR: bad password"), 401, "",
       "ERROR: bad password"},
      {"long body kept short", Answer("200 OK", "", longBody), 200, "",
       longBody.substr(0, platform::kHttpBodyStartBytes)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.legend);
    OneReplyServer server(c.answer);
    platform::HttpRequest request;
    request.Url = server.Url("/upload?ID=a%20b&tempf=68.2");
    request.UserAgent = "Barovane test";
    const platform::HttpReply reply = platform::HttpGet(request);
    ASSERT_TRUE(reply.Replied) << reply.Failure;
    EXPECT_EQ(reply.Status, c.status);
    EXPECT_EQ(reply.RetryAfter, c.retryAfter);
    EXPECT_EQ(reply.BodyStart, c.bodyStart);
    const std::string sent = server.Request();
    EXPECT_EQ(sent.rfind("GET /upload?ID=a%20b&tempf=68.2 HTTP/1.1\r\n", 0), 0u) << sent;
    EXPECT_NE(sent.find("\r\nHost: 127.0.0.1:" + std::to_string(server.Port()) + "\r\n"),
              std::string::npos)
        << sent;
    EXPECT_NE(sent.find("\r\nUser-Agent: Barovane test\r\n"), std::string::npos) << sent;
  }
}

TEST_F(HttpClient, FailuresSayWhy) {
  const uint16_t refusing = RefusingPort();
  OneReplyServer silent("");
  struct Case {
    const char* legend;
    std::string url;
    int timeoutMs;
    std::string failureStart;
  } cases[] = {
      {"nobody listens", "http://127.0.0.1:" + std::to_string(refusing) + "/", 10000,
       "cannot connect to 127.0.0.1:" + std::to_string(refusing) + ": "},
      {"no answer in time", silent.Url("/"), 1000,
       "no reply from 127.0.0.1:" + std::to_string(silent.Port()) + " within 1 s"},
      {"not http", "ftp://127.0.0.1/file", 10000, "not a usable http or https address: "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.legend);
    platform::HttpRequest request;
    request.Url = c.url;
    request.TimeoutMs = c.timeoutMs;
    const platform::HttpReply reply = platform::HttpGet(request);
    EXPECT_FALSE(reply.Replied);
    EXPECT_EQ(reply.Failure.rfind(c.failureStart, 0), 0u) << reply.Failure;
  }
}

TEST_F(HttpClient, GoesThroughTheProxyWhenOneIsSet) {
  // Plain HTTP: the proxy gets the whole address and answers for the server.
  OneReplyServer proxy(Answer("200 OK", "", "success"));
  platform::HttpRequest request;
  request.Url = "http://upload.invalid:8080/path?ID=x";
  request.ProxyHost = "127.0.0.1";
  request.ProxyPort = proxy.Port();
  const platform::HttpReply reply = platform::HttpGet(request);
  ASSERT_TRUE(reply.Replied) << reply.Failure;
  EXPECT_EQ(reply.BodyStart, "success");
  const std::string sent = proxy.Request();
  EXPECT_EQ(sent.rfind("GET http://upload.invalid:8080/path?ID=x HTTP/1.1\r\n", 0), 0u) << sent;

  // HTTPS: a tunnel is asked for; a proxy that refuses it is named in the failure.
  OneReplyServer refusingProxy(Answer("403 Forbidden", "", ""));
  request.Url = "https://upload.invalid/path?ID=x";
  request.ProxyPort = refusingProxy.Port();
  const platform::HttpReply refused = platform::HttpGet(request);
  EXPECT_FALSE(refused.Replied);
  EXPECT_NE(refused.Failure.find("proxy 127.0.0.1:" + std::to_string(refusingProxy.Port())),
            std::string::npos)
      << refused.Failure;
  const std::string asked = refusingProxy.Request();
  EXPECT_EQ(asked.rfind("CONNECT upload.invalid:443 HTTP/1.1\r\n", 0), 0u) << asked;
}

#ifndef _WIN32
// The Python test servers of tests/http_server, in a folder of their own.
class TestServers {
 public:
  TestServers() {
    char folder[] = "/tmp/barovane_https_XXXXXX";
    folder_ = mkdtemp(folder);
    const std::string script =
        std::string(BAROVANE_TESTS_DIR) + "/http_server/https_test_server.py";
    pid_ = fork();
    if (pid_ == 0) {
      execlp("python3", "python3", script.c_str(), folder_.c_str(), nullptr);
      _exit(127);
    }
    // Making the certificates takes a few seconds; wait for the ports file, generously.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!std::filesystem::exists(folder_ + "/ports") &&
           std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    std::ifstream ports(folder_ + "/ports");
    std::string entry;
    while (ports >> entry) {
      const size_t equals = entry.find('=');
      if (equals != std::string::npos) ports_[entry.substr(0, equals)] = entry.substr(equals + 1);
    }
  }
  ~TestServers() {
    if (pid_ > 0) {
      kill(pid_, SIGTERM);
      waitpid(pid_, nullptr, 0);
    }
    std::filesystem::remove_all(folder_);
  }
  bool Ready() const { return ports_.size() == 4; }
  std::string Url(const std::string& server, const std::string& host = "127.0.0.1") const {
    const std::string scheme = server == "plain" ? "http" : "https";
    return scheme + "://" + host + ":" + ports_.at(server) + "/station?ID=test";
  }
  std::string TestAuthority() const { return folder_ + "/ca.pem"; }

 private:
  std::string folder_;
  pid_t pid_ = -1;
  std::map<std::string, std::string> ports_;
};

// tinyproxy in the foreground on a free loopback port.
class Tinyproxy {
 public:
  Tinyproxy() : port_(RefusingPort()) {
    config_ = "/tmp/barovane_http_tinyproxy_" + std::to_string(getpid()) + ".conf";
    std::ofstream(config_) << "Port " << port_ << "\nListen 127.0.0.1\nAllow 127.0.0.1\n"
                           << "Timeout 10\nLogLevel Critical\n";
    pid_ = fork();
    if (pid_ == 0) {
      const int quiet = open("/dev/null", O_WRONLY);
      dup2(quiet, STDOUT_FILENO);
      dup2(quiet, STDERR_FILENO);
      execl("/usr/bin/tinyproxy", "tinyproxy", "-d", "-c", config_.c_str(), nullptr);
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
  uint16_t Port() const { return port_; }
  bool WaitReady() {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (std::chrono::steady_clock::now() < deadline) {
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

class Https : public HttpClient {
 protected:
  static void SetUpTestSuite() { servers_ = new TestServers(); }
  static void TearDownTestSuite() {
    delete servers_;
    servers_ = nullptr;
  }
  void SetUp() override {
    HttpClient::SetUp();
    ASSERT_TRUE(servers_->Ready()) << "the test servers did not start";
  }
  static TestServers* servers_;
};
TestServers* Https::servers_ = nullptr;

TEST_F(Https, ChecksTheCertificateAgainstTheTrustedAuthorities) {
  struct Case {
    const char* legend;
    std::string server, host;
    bool trustTestAuthority;
    std::string failureStart;  // empty: accepted
  } cases[] = {
      {"test authority trusted", "good", "127.0.0.1", true, ""},
      {"host name on the certificate", "good", "localhost", true, ""},
      {"plain HTTP", "plain", "127.0.0.1", false, ""},
      {"only the system's authorities", "good", "127.0.0.1", false,
       "certificate verification failed for 127.0.0.1: "},
      {"another authority", "other", "127.0.0.1", true,
       "certificate verification failed for 127.0.0.1: "},
      {"made out for another host", "wrong", "127.0.0.1", true,
       "certificate verification failed for 127.0.0.1: "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.legend);
    platform::HttpRequest request;
    request.Url = servers_->Url(c.server, c.host);
    if (c.trustTestAuthority) request.ExtraCaFile = servers_->TestAuthority();
    const platform::HttpReply reply = platform::HttpGet(request);
    if (c.failureStart.empty()) {
      ASSERT_TRUE(reply.Replied) << reply.Failure;
      EXPECT_EQ(reply.Status, 200);
      EXPECT_EQ(reply.BodyStart, "success path=/station?ID=test via=-");
    } else {
      EXPECT_FALSE(reply.Replied);
      EXPECT_EQ(reply.Failure.rfind(c.failureStart, 0), 0u) << reply.Failure;
    }
  }
}

TEST_F(Https, ReadsTheAnswerOfARefusal) {
  platform::HttpRequest request;
  request.Url = servers_->Url("good");
  request.Url.replace(request.Url.find("/station"), 8, "/reply/429/90");
  request.ExtraCaFile = servers_->TestAuthority();
  const platform::HttpReply reply = platform::HttpGet(request);
  ASSERT_TRUE(reply.Replied) << reply.Failure;
  EXPECT_EQ(reply.Status, 429);
  EXPECT_EQ(reply.RetryAfter, "90");
}

TEST_F(Https, PassesThroughARealProxy) {
  if (access("/usr/bin/tinyproxy", X_OK) != 0) GTEST_SKIP() << "tinyproxy is not installed";
  Tinyproxy proxy;
  ASSERT_TRUE(proxy.WaitReady());
  platform::HttpRequest request;
  request.ProxyHost = "127.0.0.1";
  request.ProxyPort = proxy.Port();
  request.ExtraCaFile = servers_->TestAuthority();

  // Plain HTTP is forwarded, and the proxy says so in its Via header.
  request.Url = servers_->Url("plain");
  platform::HttpReply reply = platform::HttpGet(request);
  ASSERT_TRUE(reply.Replied) << reply.Failure;
  EXPECT_EQ(reply.BodyStart.rfind("success path=/station?ID=test via=1.1 ", 0), 0u)
      << reply.BodyStart;

  // HTTPS goes through a tunnel, the certificate still checked end to end.
  request.Url = servers_->Url("good");
  reply = platform::HttpGet(request);
  ASSERT_TRUE(reply.Replied) << reply.Failure;
  EXPECT_EQ(reply.BodyStart, "success path=/station?ID=test via=-");
  request.Url = servers_->Url("other");
  reply = platform::HttpGet(request);
  EXPECT_FALSE(reply.Replied);
  EXPECT_EQ(reply.Failure.rfind("certificate verification failed for 127.0.0.1: ", 0), 0u)
      << reply.Failure;
}
#endif

}  // namespace
