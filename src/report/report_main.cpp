// barovane-report: makes the history page of a Barovane log.
#include <optional>
#include <string>
#include <vector>

#include "platform/console_streams.h"
#include "platform/files.h"
#include "platform/open_document.h"
#include "platform/process.h"
#include "report/history_log.h"
#include "report/history_page.h"
#include "report/report_options.h"

namespace {

constexpr char kProgramName[] = "barovane-report";
constexpr int kExitDone = 0;
constexpr int kExitFailed = 1;
constexpr int kExitUsage = 2;

void Fail(const std::string& message) {
  platform::WriteStandardError(std::string(kProgramName) + ": " + message + "\n");
}

int Run(const report::ReportOptions& options) {
  report::HistoryLog log;
  {
    std::optional<std::string> text = platform::ReadWholeFile(options.LogPath);
    if (!text) {
      Fail("cannot read the log " + options.LogPath);
      return kExitFailed;
    }
    log = report::ParseHistoryLog(*text);
  }
  // A notice, not a failure: the page shows the count too.
  if (log.SkippedLines > 0) {
    platform::WriteNotice(std::string(kProgramName) + ": " + std::to_string(log.SkippedLines) +
                          (log.SkippedLines == 1 ? " unreadable line" : " unreadable lines") +
                          " skipped in " + options.LogPath + "\n");
  }
  std::string page = report::BuildHistoryPage(log, options.LogPath, report::BuiltInAssets());
  if (!platform::ReplaceFileSafely(options.OutPath, page)) {
    Fail("cannot write the page " + options.OutPath);
    return kExitFailed;
  }
  std::string error;
  if (options.Open && !platform::OpenWithDefaultProgram(options.OutPath, &error)) {
    Fail("cannot open " + options.OutPath + ": " + error);
    return kExitFailed;
  }
  return kExitDone;
}

}  // namespace

int main(int argc, char** argv) {
  platform::ConnectStandardStreams();
  std::vector<std::string> arguments = platform::ProgramArguments(argc, argv);
  // A program installed under /usr reads the packaged service's log, not one beside itself.
  std::string dataFolder = platform::DefaultDataFolder();
  report::OptionsResult parsed = report::ParseReportOptions(arguments, dataFolder);
  if (!parsed.Ok) {
    Fail(parsed.Error);
    return kExitUsage;
  }
  if (parsed.Options.Help) {
    platform::WriteStandardOutput(
        dataFolder == platform::ProgramFolder()
            ? report::HelpText(kProgramName)
            : report::HelpText(kProgramName, dataFolder + "Barovane.log"));
    return kExitDone;
  }
  if (parsed.Options.Version) {
    platform::WriteStandardOutput(std::string(kProgramName) + " " + BAROVANE_VERSION + "\n");
    return kExitDone;
  }
  return Run(parsed.Options);
}
