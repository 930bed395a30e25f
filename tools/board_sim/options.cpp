/*
 * Turns the command line into a SimOptions, one argument at a time. ParseOptions offers an
 * argument to ApplyFlag first; if that declines, it splits off a name, checks it against
 * kValuedOptions, finds the value and hands both to ApplyValued. Fields are written as parsing
 * goes, so after a failure the options seen earlier remain set, and a repeated option overwrites
 * its earlier value.
 */
#include "options.h"

#include <cstdlib>
#include <sstream>
#include <string_view>
#include <vector>

const char kUsageText[] =
    "Usage: board_sim [options]\n"
    "Simulates the Barovane sensor board on a pseudo-terminal and prints the terminal's\n"
    "device path (one line). It answers G0047Z (identify) and G0146Z (measure).\n"
    "\n"
    "  --link PATH          also make PATH a symlink to the device (e.g. for Wine's COM1)\n"
    "  --log FILE           append one line per answer: 'identify', or 'measure D1 D2 N T P H'\n"
    "                       with the temperature, pressure and humidity the board meant\n"
    "  --values T,P,H       fixed readings (C, hPa at sea level, %) instead of slow drifts\n"
    "  --fixed-counts D1,D2,N  fixed raw counts instead of readings\n"
    "  --altitude M         station altitude in metres for the pressure (default 0)\n"
    "  --silent             never answer\n"
    "  --silent-after N     stop answering after N answers...\n"
    "  --resume-after K     ...and answer again after K ignored frames\n"
    "  --exit-after N       exit once N answers have been sent\n"
    "  --z-first            begin every answer with 'Z'\n"
    "  --late MS            start every answer MS milliseconds late\n"
    "  --cut N              send only the first N characters of every answer\n"
    "  --garbage            answer with random bytes that hold no 'Z'\n"
    "  --pace / --no-pace   send at 300 bit/s, 11 bits a character (default) / at once\n"
    "  --help               this text\n"
    "Ctrl-C or SIGTERM ends it and removes the link.\n";

namespace {

// strtol stops at the first character it cannot use, so "12x" fails because end rests on 'x'. The
// separate empty test is needed because "" also leaves end on the terminator. value is untouched
// on failure.
bool ParseInt(std::string_view text, int& value) {
  std::string s(text);
  char* end = nullptr;
  long v = std::strtol(s.c_str(), &end, 10);
  if (s.empty() || *end != '\0') return false;
  value = static_cast<int>(v);
  return true;
}

// Appends to values as it goes, so a failed call can leave some behind: "1,,3" stores 1 and 0,
// then stops at the empty item. Success means exactly three numbers, which lets ApplyValued index
// 0 to 2 unchecked.
bool ParseNumbers(std::string_view text, std::vector<double>& values) {
  std::stringstream stream{std::string(text)};
  std::string item;
  while (std::getline(stream, item, ',')) {
    char* end = nullptr;
    values.push_back(std::strtod(item.c_str(), &end));
    if (item.empty() || *end != '\0') return false;
  }
  return values.size() == 3;
}

// A name listed here also needs a branch in ApplyValued; without one its value is accepted and
// dropped, since that chain ends in true.
constexpr std::string_view kValuedOptions[] = {
    "--link", "--log", "--altitude",   "--values",       "--fixed-counts",
    "--late", "--cut", "--exit-after", "--silent-after", "--resume-after"};

bool TakesValue(std::string_view name) {
  for (std::string_view known : kValuedOptions)
    if (name == known) return true;
  return false;
}

bool ApplyValued(std::string_view name, std::string_view value, SimOptions& o) {
  std::vector<double> v;
  if (name == "--link") {
    o.LinkPath = value;
  } else if (name == "--log") {
    o.LogPath = value;
  } else if (name == "--altitude") {
    int metres = 0;
    if (!ParseInt(value, metres)) return false;
    o.AltitudeMetres = metres;
  } else if (name == "--values") {
    if (!ParseNumbers(value, v)) return false;
    o.FixedValues = Readings{v[0], v[1], v[2]};
  } else if (name == "--fixed-counts") {
    if (!ParseNumbers(value, v)) return false;
    // The counts are parsed as doubles, so the conversion drops any fraction: 100.9 becomes 100.
    o.FixedCounts = Counts{int(v[0]), int(v[1]), int(v[2])};
  } else if (name == "--late") {
    return ParseInt(value, o.LateMs);
  } else if (name == "--cut") {
    return ParseInt(value, o.CutChars);
  } else if (name == "--exit-after") {
    return ParseInt(value, o.ExitAfter);
  } else if (name == "--silent-after") {
    return ParseInt(value, o.SilentAfter);
  } else if (name == "--resume-after") {
    return ParseInt(value, o.ResumeAfter);
  }
  return true;
}

// Compares the whole argument, so "--silent=1" is no flag here and ends up reported as an unknown
// option.
bool ApplyFlag(std::string_view name, SimOptions& o) {
  if (name == "--silent") {
    o.Silent = true;
  } else if (name == "--z-first") {
    o.ZFirst = true;
  } else if (name == "--garbage") {
    o.Garbage = true;
  } else if (name == "--pace" || name == "--no-pace") {
    o.Pace = name == "--pace";
  } else if (name == "--help" || name == "-h") {
    o.Help = true;
  } else {
    return false;
  }
  return true;
}

}  // namespace

bool ParseOptions(int argc, char** argv, SimOptions& options, std::string& error) {
  for (int i = 1; i < argc; ++i) {
    std::string_view arg = argv[i];
    if (ApplyFlag(arg, options)) continue;
    // Both "--name value" and "--name=value".
    size_t equals = arg.find('=');
    // Without '=' equals is npos and substr gives the whole argument. Only the first '=' splits:
    // "--log=a=b" gives the name "--log" and the value "a=b".
    std::string_view name = arg.substr(0, equals);
    if (!TakesValue(name)) {
      error = "unknown option " + std::string(name);
      return false;
    }
    std::string_view value;
    if (equals != std::string_view::npos) {
      value = arg.substr(equals + 1);
    } else if (i + 1 < argc) {
      // Advancing i keeps the value from being parsed as an option. It is taken whatever it looks
      // like: "--log --silent" logs to a file named "--silent".
      value = argv[++i];
    } else {
      error = "missing value for " + std::string(name);
      return false;
    }
    if (!ApplyValued(name, value, options)) {
      error = "bad value for " + std::string(name) + ": " + std::string(value);
      return false;
    }
  }
  return true;
}
