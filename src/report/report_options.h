#pragma once
// The report program's command line.
#include <string>
#include <vector>

namespace report {

struct ReportOptions {
  std::string LogPath;   // given, or "Barovane.log" in the program folder
  std::string OutPath;   // given, or "Barovane-history.html" beside the log
  std::string Title;     // given, or the default heading
  std::string TimeZone;  // a time zone database name; empty: the machine's zone
  bool Help = false, Version = false, Open = false;
};

struct OptionsResult {
  bool Ok = false;
  std::string Error;  // one line naming the option, when not Ok
  ReportOptions Options;
};

// arguments without the program path; "--log FILE" and "--log=FILE" both work.
// programFolder is the folder of the default log (with its trailing separator).
OptionsResult ParseReportOptions(const std::vector<std::string>& arguments,
                                 const std::string& programFolder);

// defaultLog describes the log read without --log, as the help text shows it.
std::string HelpText(const std::string& programName,
                     const std::string& defaultLog = "Barovane.log beside this program");

}  // namespace report
