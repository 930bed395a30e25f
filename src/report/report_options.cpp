#include "report/report_options.h"

#include "report/history_page.h"

namespace report {
namespace {

constexpr char kDefaultLogName[] = "Barovane.log";
constexpr char kDefaultPageName[] = "Barovane-history.html";
constexpr char kFile[] = "a file name";

// Both separators: the Windows program accepts either, and a Linux path has no backslash folder.
std::string FolderOf(const std::string& path) {
  size_t separator = path.find_last_of("/\\");
  return separator == std::string::npos ? std::string() : path.substr(0, separator + 1);
}

// "--log FILE" or "--log=FILE"; false with an error when the value is missing.
bool TakeValue(const std::vector<std::string>& arguments, size_t* index, const std::string& name,
               const std::string& what, std::string* value, std::string* error) {
  const std::string& argument = arguments[*index];
  if (argument.size() > name.size() && argument[name.size()] == '=') {
    *value = argument.substr(name.size() + 1);
  } else if (*index + 1 < arguments.size()) {
    *value = arguments[++*index];
  } else {
    *error = "option " + name + " needs " + what;
    return false;
  }
  if (value->empty()) {
    *error = "option " + name + " needs " + what;
    return false;
  }
  return true;
}

bool Names(const std::string& argument, const std::string& name) {
  return argument == name || argument.rfind(name + "=", 0) == 0;
}

}  // namespace

OptionsResult ParseReportOptions(const std::vector<std::string>& arguments,
                                 const std::string& programFolder) {
  OptionsResult result;
  ReportOptions& options = result.Options;
  for (size_t i = 0; i < arguments.size(); ++i) {
    const std::string& argument = arguments[i];
    if (Names(argument, "--log")) {
      if (!TakeValue(arguments, &i, "--log", kFile, &options.LogPath, &result.Error)) return result;
    } else if (Names(argument, "--out")) {
      if (!TakeValue(arguments, &i, "--out", kFile, &options.OutPath, &result.Error)) return result;
    } else if (Names(argument, "--title")) {
      if (!TakeValue(arguments, &i, "--title", "a text", &options.Title, &result.Error))
        return result;
    } else if (Names(argument, "--tz")) {
      if (!TakeValue(arguments, &i, "--tz", "a time zone name", &options.TimeZone, &result.Error))
        return result;
    } else if (argument == "--help" || argument == "-h" || argument == "/?") {
      options.Help = true;
    } else if (argument == "--version") {
      options.Version = true;
    } else if (argument == "--open") {
      options.Open = true;
    } else {
      result.Error = "unknown option '" + argument + "' (see --help)";
      return result;
    }
  }
  if (options.LogPath.empty()) options.LogPath = programFolder + kDefaultLogName;
  if (options.OutPath.empty()) options.OutPath = FolderOf(options.LogPath) + kDefaultPageName;
  if (options.Title.empty()) options.Title = kDefaultTitle;
  result.Ok = true;
  return result;
}

std::string HelpText(const std::string& programName, const std::string& defaultLog) {
  return "Usage: " + programName +
         " [--log FILE] [--out FILE] [--title TEXT] [--tz ZONE] [--open]\n"
         "Makes a history page of the station's log: charts of temperature, dew point, sea-level\n"
         "pressure and humidity, tables per day, month and year, records, the pressure tendency\n"
         "and the latest reading, in one HTML file that any browser opens without a network.\n"
         "\n"
         "  --log FILE   the log to read (default: " +
         defaultLog +
         ")\n"
         "  --out FILE   the page to write (default: Barovane-history.html beside the log);\n"
         "               it is replaced whole, never left half written, and never the log\n"
         "  --title TEXT the page's heading, such as the station's name\n"
         "               (default: Barovane history)\n"
         "  --tz ZONE    the time zone of the log's clock, such as Europe/Berlin (Linux;\n"
         "               default: this computer's)\n"
         "  --open       open the page in the default browser once written\n"
         "  --help       show this text\n"
         "  --version    show the version\n"
         "\n"
         "Unreadable log lines and lines dated out of order are skipped and counted. Exit status:\n"
         "0 done, 1 the log could not be read or the page not written or opened, 2 a wrong\n"
         "option or a page that would replace the log.\n";
}

}  // namespace report
