#include "publish/destination_worker.h"

#include <chrono>
#include <utility>

DestinationWorker::DestinationWorker(std::unique_ptr<CatchUp> engine)
    : engine_(std::move(engine)),
      status_(engine_->Status()),
      statusText_(engine_->StatusText()),
      thread_([this] { Run(); }) {}

DestinationWorker::~DestinationWorker() {
  RequestStop();
  thread_.join();
}

void DestinationWorker::RequestStop() {
  {
    std::lock_guard<std::mutex> hold(lock_);
    stop_ = true;
  }
  wake_.notify_all();
}

void DestinationWorker::Live(const LiveReading& reading) {
  {
    std::lock_guard<std::mutex> hold(lock_);
    mailbox_ = reading;
  }
  wake_.notify_all();
}

DestinationStatus DestinationWorker::Status() const {
  std::lock_guard<std::mutex> hold(lock_);
  return status_;
}

std::string DestinationWorker::StatusText() const {
  std::lock_guard<std::mutex> hold(lock_);
  return statusText_;
}

void DestinationWorker::Run() {
  std::unique_lock<std::mutex> hold(lock_);
  while (!stop_) {
    std::optional<LiveReading> reading = std::exchange(mailbox_, std::nullopt);
    hold.unlock();
    // The engine and the network only without the lock: Live never waits for a request.
    if (reading) engine_->Live(*reading);
    const int64_t wait = engine_->Step();
    const DestinationStatus status = engine_->Status();
    std::string text = engine_->StatusText();
    hold.lock();
    status_ = status;
    statusText_ = std::move(text);
    if (stop_ || mailbox_) continue;
    if (wait == CatchUp::kIdle) {
      wake_.wait(hold, [this] { return stop_ || mailbox_.has_value(); });
    } else if (wait > 0) {
      wake_.wait_for(hold, std::chrono::milliseconds(wait),
                     [this] { return stop_ || mailbox_.has_value(); });
    }
  }
}
