#pragma once
// A further destination's own thread: it runs the catch-up engine, so a slow or unreachable
// service never delays the reading cycle. Live readings are handed over through a mailbox; the
// engine itself is touched only by the worker's thread.
//
// Call order: construct (the thread starts), then Live and Status from any thread; the
// destructor stops the thread, after the request in flight if any (bounded by its timeout).
#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "publish/catch_up.h"

class DestinationWorker {
 public:
  explicit DestinationWorker(std::unique_ptr<CatchUp> engine);
  ~DestinationWorker();
  DestinationWorker(const DestinationWorker&) = delete;
  DestinationWorker& operator=(const DestinationWorker&) = delete;

  // Never waits for the network.
  void Live(const LiveReading& reading);
  // Asks the thread to end after its step, without waiting for it (the destructor waits): a
  // set of workers stops together.
  void RequestStop();
  // As of the engine's last step.
  DestinationStatus Status() const;
  std::string StatusText() const;

 private:
  void Run();

  std::unique_ptr<CatchUp> engine_;
  mutable std::mutex lock_;
  std::condition_variable wake_;
  bool stop_ = false;
  std::optional<LiveReading> mailbox_;
  DestinationStatus status_;
  std::string statusText_;
  std::thread thread_;
};
