// barovane-report: makes the history page of a Barovane log.
#include <memory>
#include <string>
#include <vector>

#include "platform/console_streams.h"
#include "platform/file_identity.h"
#include "platform/file_reader.h"
#include "platform/files.h"
#include "platform/open_document.h"
#include "platform/process.h"
#include "platform/time_zone.h"
#include "report/history_data.h"
#include "report/history_page.h"
#include "report/report_options.h"

namespace {

constexpr char kProgramName[] = "barovane-report";
// Where Windows shows an error in a box (started from a shortcut), this is its title.
constexpr char kBoxTitle[] = "Barovane History";
constexpr int kExitDone = 0;
constexpr int kExitFailed = 1;
constexpr int kExitUsage = 2;
// Read as it was when the report began, the log came up short: it was cut meanwhile.
constexpr char kLogShrank[] = "it became shorter while it was read";

void Fail(const std::string& message) {
  platform::WriteStandardError(std::string(kProgramName) + ": " + message + "\n");
}

std::string Plural(int64_t count, const char* one, const char* many) {
  return std::to_string(count) + (count == 1 ? one : many);
}

int Run(const report::ReportOptions& options) {
  // Writing the page over the log would lose it: compare the files themselves, so a symbolic
  // or hard link to the log is refused too.
  if (platform::IsSameFile(options.LogPath, options.OutPath) == platform::SameFile::Yes) {
    Fail("the page " + options.OutPath + " would replace the log " + options.LogPath +
         "; choose another --out");
    return kExitUsage;
  }
  if (!options.TimeZone.empty()) {
    if (platform::SystemError error = platform::SelectTimeZone(options.TimeZone); error.Failed()) {
      Fail(error.Text);
      return kExitUsage;
    }
  }
  report::History history;
  {
    auto file = platform::OpenFileReader(options.LogPath);
    if (!file) {
      Fail("cannot read the log " + options.LogPath + ": " + file.Error().Text);
      return kExitFailed;
    }
    if (!report::ReadHistory(file->get(), platform::UtcOffsetMinutes, &history)) {
      const platform::SystemError error = (*file)->LastError();
      Fail("cannot read the log " + options.LogPath + ": " +
           (error.Failed() ? error.Text : kLogShrank));
      return kExitFailed;
    }
  }
  if (history.Unreadable > 0 || history.OutOfOrder > 0) {
    std::string notice;
    if (history.Unreadable > 0)
      notice = Plural(history.Unreadable, " unreadable line", " unreadable lines");
    if (history.OutOfOrder > 0)
      notice += (notice.empty() ? "" : " and ") +
                Plural(history.OutOfOrder, " line dated out of order", " lines dated out of order");
    // A notice, not a failure: the page shows the counts too.
    platform::WriteNotice(std::string(kProgramName) + ": " + notice + " skipped in " +
                          options.LogPath + "\n");
  }
  std::string page =
      report::BuildHistoryPage(history, options.LogPath, options.Title, report::BuiltInAssets());
  if (platform::SystemError error = platform::ReplaceFileSafely(options.OutPath, page);
      error.Failed()) {
    Fail("cannot write the page " + options.OutPath + ": " + error.Text);
    return kExitFailed;
  }
  if (options.Open) {
    if (platform::SystemError error = platform::OpenWithDefaultProgram(options.OutPath);
        error.Failed()) {
      Fail("cannot open " + options.OutPath + ": " + error.Text);
      return kExitFailed;
    }
  }
  return kExitDone;
}

}  // namespace

int main(int argc, char** argv) {
  platform::ConnectStandardStreams(kBoxTitle);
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
        dataFolder == platform::ExecutableFolder()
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
