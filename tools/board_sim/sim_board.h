#pragma once
// What the simulated board does with each frame it receives: which answer it gives, if any,
// shaped by the misbehaviours chosen on the command line.
#include <cstdio>
#include <optional>
#include <random>
#include <string>

#include "board_model.h"
#include "options.h"

class SimBoard {
 public:
  explicit SimBoard(const SimOptions& options);
  ~SimBoard();
  SimBoard(const SimBoard&) = delete;
  SimBoard& operator=(const SimBoard&) = delete;

  // "" on success, else what went wrong.
  std::string OpenLog();
  // Takes one received byte; gives the bytes to send back when it completed a frame that the
  // board answers. seconds is the time since the start, for the drifting weather.
  std::optional<std::string> Receive(char byte, double seconds);

 private:
  std::optional<std::string> Answer(const std::string& frame, double seconds);
  std::string Measure(double seconds);
  bool Ignores();
  void Log(const std::string& line);

  SimOptions options_;
  BoardModel model_;
  std::string frame_;
  int answers_ = 0;
  int ignored_ = 0;
  std::mt19937 random_{12345};
  std::FILE* log_ = nullptr;
};
