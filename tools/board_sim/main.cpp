// board_sim: a simulated Barovane sensor board on a pseudo-terminal.
#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <deque>
#include <string>
#include <thread>

#include "options.h"
#include "pty_port.h"
#include "sim_board.h"

namespace {

using Clock = std::chrono::steady_clock;
// 300 bit/s with 11 bits per character (start, 8 data, 2 stop).
constexpr auto kCharTime = std::chrono::microseconds(11 * 1000000 / 300);
// Upper bound on one sleep with an empty queue. A signal that lands after the loop tested
// stopRequested but before poll began interrupts nothing, so the flag is then seen only when this
// timeout ends.
constexpr int kIdlePollMs = 1000;
// Closing the terminal would discard the last answer: give the program time to read it (it
// reads once its answer wait is over).
constexpr auto kLastAnswerGrace = std::chrono::seconds(10);

// A signal handler may portably write only a flag of this type, so the handler just sets it and
// Serve tests it on each pass.
volatile sig_atomic_t stopRequested = 0;

void RequestStop(int) {
  stopRequested = 1;
}

void CatchStopSignals() {
  struct sigaction action {};
  action.sa_handler = RequestStop;
  sigemptyset(&action.sa_mask);  // no SA_RESTART: poll must wake up
  sigaction(SIGINT, &action, nullptr);
  sigaction(SIGTERM, &action, nullptr);
  sigaction(SIGHUP, &action, nullptr);
  signal(SIGPIPE, SIG_IGN);
}

struct Outgoing {
  std::string Text;
  size_t Sent = 0;
  Clock::time_point NotBefore;
};

// Strictly first in, first out: only the front answer is looked at, so one with a late NotBefore
// also holds back those queued behind it.
class Sender {
 public:
  Sender(int fd, bool pace) : fd_(fd), pace_(pace) {}
  void Queue(std::string text, Clock::time_point notBefore) {
    queue_.push_back({std::move(text), 0, notBefore});
  }
  // Milliseconds until the next byte is due, or kIdlePollMs when nothing waits.
  int WaitMs(Clock::time_point now) const {
    if (queue_.empty()) return kIdlePollMs;
    auto due = NextDue();
    if (due <= now) return 0;
    // Rounded up because poll counts whole milliseconds: a paced gap of 36666 microseconds gives
    // 37. Rounding down would wake the loop early and make it spin with zero timeouts until the
    // byte is due.
    return static_cast<int>(std::chrono::ceil<std::chrono::milliseconds>(due - now).count());
  }
  // Sends what is due; gives the number of answers completed.
  int SendDue(Clock::time_point now) {
    int completed = 0;
    while (!queue_.empty() && NextDue() <= now) {
      Outgoing& front = queue_.front();
      size_t count = pace_ ? 1 : front.Text.size() - front.Sent;
      if (count > 0) {
        ssize_t n = write(fd_, front.Text.data() + front.Sent, count);
        if (n <= 0) break;  // the terminal's buffer is full: try again later
        // A write may take fewer bytes than offered. Sent keeps the position, so the next call
        // resumes there and the answer leaves the queue only once complete.
        front.Sent += static_cast<size_t>(n);
        lastByte_ = now;
      }
      if (front.Sent == front.Text.size()) {
        queue_.pop_front();
        ++completed;
      }
      if (pace_) break;
    }
    return completed;
  }

 private:
  Clock::time_point NextDue() const {
    const Outgoing& front = queue_.front();
    if (!pace_) return front.NotBefore;
    // lastByte_ outlives the answer it came from, so the first character of the next answer keeps
    // its distance too.
    return std::max(front.NotBefore, lastByte_ + kCharTime);
  }
  int fd_;
  bool pace_;
  std::deque<Outgoing> queue_;
  Clock::time_point lastByte_{};
};

int Serve(const SimOptions& options, PtyPort& port, SimBoard& board) {
  const auto start = Clock::now();
  Sender sender(port.MasterFd(), options.Pace);
  int answersSent = 0;
  while (!stopRequested) {
    pollfd watch{port.MasterFd(), POLLIN, 0};
    int ready = poll(&watch, 1, sender.WaitMs(Clock::now()));
    // An interrupted poll is no error: the pass goes on without reading, and the loop condition
    // then sees the stop flag.
    if (ready < 0 && errno != EINTR) {
      std::perror("board_sim: poll");
      return 1;
    }
    auto now = Clock::now();
    if (ready > 0 && (watch.revents & POLLIN)) {
      char bytes[256];
      ssize_t n = read(port.MasterFd(), bytes, sizeof bytes);
      for (ssize_t i = 0; i < n; ++i) {
        double seconds = std::chrono::duration<double>(now - start).count();
        if (auto answer = board.Receive(bytes[i], seconds))
          sender.Queue(std::move(*answer), now + std::chrono::milliseconds(options.LateMs));
      }
    }
    answersSent += sender.SendDue(Clock::now());
    // Counts answers fully written, not merely queued. Zero means no limit, and one unpaced
    // SendDue can complete several answers, hence >= rather than ==.
    if (options.ExitAfter > 0 && answersSent >= options.ExitAfter) break;
  }
  const auto deadline = Clock::now() + kLastAnswerGrace;
  while (!stopRequested && port.UnreadBytes() > 0 && Clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  SimOptions options;
  std::string error;
  if (!ParseOptions(argc, argv, options, error)) {
    std::fprintf(stderr, "board_sim: %s\n%s", error.c_str(), kUsageText);
    return 2;
  }
  if (options.Help) {
    std::fputs(kUsageText, stdout);
    return 0;
  }
  // Installed before the setup, so a signal during it is only recorded and Serve then returns 0 at
  // its first test.
  CatchStopSignals();
  PtyPort port;
  SimBoard board(options);
  error = port.Open();
  if (error.empty() && !options.LinkPath.empty()) error = port.Link(options.LinkPath);
  if (error.empty()) error = board.OpenLog();
  if (!error.empty()) {
    std::fprintf(stderr, "board_sim: %s\n", error.c_str());
    return 1;
  }
  std::printf("%s\n", port.DevicePath().c_str());
  // Piped output is fully buffered, so without the flush a reader waiting for the device path
  // would get nothing while Serve runs.
  std::fflush(stdout);
  return Serve(options, port, board);
}
