/*
 * Collects received bytes into frames and builds the board's replies. Receive passes each frame
 * ended by 'Z' to Answer, which drops unknown ones, asks Ignores whether to stay silent, and then
 * picks garbage, identity or a measurement. answers_ and ignored_ carry the state that decides
 * when silence begins and ends.
 */
#include "sim_board.h"

#include <cerrno>
#include <cmath>
#include <cstring>

#include "answers.h"

namespace {

constexpr char kIdentifyFrame[] = "G0047Z";
constexpr char kMeasureFrame[] = "G0146Z";
constexpr size_t kLongestFrame = 64;
// Farther than this from what was wanted, the readings lie outside what the counts can say.
constexpr double kReachTolerance = 0.5;

void WarnWhenOutOfReach(const Readings& wanted, const Readings& got) {
  if (std::fabs(wanted.Temperature - got.Temperature) > kReachTolerance ||
      std::fabs(wanted.Pressure - got.Pressure) > kReachTolerance ||
      std::fabs(wanted.Humidity - got.Humidity) > kReachTolerance)
    std::fprintf(stderr, "board_sim: out of the board's range; sending %.2f C %.2f hPa %.2f%%\n",
                 got.Temperature, got.Pressure, got.Humidity);
}

}  // namespace

SimBoard::SimBoard(const SimOptions& options)
    : options_(options), model_(kPressureSensorData, kHumiditySensorData, options.AltitudeMetres) {}

SimBoard::~SimBoard() {
  if (log_ != nullptr) std::fclose(log_);
}

std::string SimBoard::OpenLog() {
  if (options_.LogPath.empty()) return {};
  log_ = std::fopen(options_.LogPath.c_str(), "a");
  if (log_ == nullptr) return options_.LogPath + ": " + std::strerror(errno);
  return {};
}

void SimBoard::Log(const std::string& line) {
  if (log_ == nullptr) return;
  std::fputs((line + "\n").c_str(), log_);
  std::fflush(log_);
}

std::optional<std::string> SimBoard::Receive(char byte, double seconds) {
  // A "G" always starts a frame afresh, so noise before it does not matter.
  if (byte == 'G') frame_.clear();
  // Bounds the buffer when no 'Z' arrives.
  if (frame_.size() >= kLongestFrame) frame_.clear();
  frame_.push_back(byte);
  if (byte != 'Z') return std::nullopt;
  std::string frame;
  // Leaves frame_ empty for the next frame.
  frame.swap(frame_);
  return Answer(frame, seconds);
}

// With SilentAfter 2 and ResumeAfter 3, two frames are answered and three ignored; ignored_ then
// stays at 3, so silence never returns. A negative ResumeAfter makes the silence permanent.
bool SimBoard::Ignores() {
  if (options_.Silent) return true;
  if (options_.SilentAfter < 0 || answers_ < options_.SilentAfter) return false;
  if (options_.ResumeAfter >= 0 && ignored_ >= options_.ResumeAfter) return false;
  ++ignored_;
  return true;
}

std::string SimBoard::Measure(double seconds) {
  Counts counts;
  Readings meant;
  // Fixed counts win over fixed values. Here the readings are derived from the counts; otherwise
  // the counts are derived from the readings.
  if (options_.FixedCounts) {
    counts = *options_.FixedCounts;
    meant = model_.Decode(counts);
  } else {
    meant = options_.FixedValues ? *options_.FixedValues : DriftingWeather(seconds);
    counts = model_.Encode(meant);
    WarnWhenOutOfReach(meant, model_.Decode(counts));
  }
  char line[160];
  std::snprintf(line, sizeof line, "measure %d %d %d %.4f %.4f %.4f", counts.D1, counts.D2,
                counts.N, meant.Temperature, meant.Pressure, meant.Humidity);
  Log(line);
  return MeasurementAnswer(counts, answers_);
}

std::optional<std::string> SimBoard::Answer(const std::string& frame, double seconds) {
  const bool identify = frame == kIdentifyFrame;
  if (!identify && frame != kMeasureFrame) return std::nullopt;
  if (Ignores()) {
    Log(identify ? "ignored identify" : "ignored measure");
    return std::nullopt;
  }
  // Counted before the answer is built, so Measure passes on a number that includes this one.
  // Garbage and identity answers count too.
  ++answers_;
  std::string text;
  if (options_.Garbage) {
    Log("garbage");
    text = GarbageAnswer(random_);
  } else if (identify) {
    Log("identify");
    text = IdentityAnswer();
  } else {
    text = Measure(seconds);
  }
  if (options_.ZFirst) text.insert(text.begin(), 'Z');
  // Cutting comes last, so an added 'Z' uses up one character: a cut of 3 leaves 'Z' and two more.
  // A cut of 0 returns an empty string, which still counts as an answer.
  if (options_.CutChars >= 0 && static_cast<size_t>(options_.CutChars) < text.size())
    text.resize(static_cast<size_t>(options_.CutChars));
  return text;
}
