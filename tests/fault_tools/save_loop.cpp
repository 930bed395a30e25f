// Saves the preferences over and over, alternating two settings sets, so that a test can kill
// it at any moment and look at what is left on disk.
//   save_loop save FOLDER FILE_A FILE_B   loads A, saves, loads B, saves, ... until killed
//   save_loop load FOLDER                 loads FOLDER's preferences and prints them as saved
#include <cstdio>
#include <optional>
#include <string>
#include <string_view>

#include "core/program_files.h"
#include "core/settings.h"
#include "platform/files.h"

namespace {

constexpr int kUsageError = 2;

std::optional<std::string> ReadSet(const char* path) {
  auto content = platform::ReadWholeFile(path);
  if (!content) {
    std::fprintf(stderr, "save_loop: cannot read %s: %s\n", path, content.Error().Text.c_str());
    return std::nullopt;
  }
  return *content;
}

WindowPoint MonitorPoint() {
  const Settings& s = GetSettings();
  return {s.MonitorX, s.MonitorY};
}

WindowPoint ConfigurationPoint() {
  const Settings& s = GetSettings();
  return {s.SettingsWindowX, s.SettingsWindowY};
}

// The positions of each set go back into the file unchanged, as a save from unmoved windows.
[[noreturn]] void SaveForever(const std::string& a, const std::string& b) {
  for (;;) {
    for (const std::string* set : {&a, &b}) {
      ApplyPreferences(*set);
      WritePreferences(MonitorPoint(), ConfigurationPoint());
    }
  }
}

int Load() {
  LoadPreferences();
  std::string saved = FormatPreferences(MonitorPoint(), ConfigurationPoint());
  std::fwrite(saved.data(), 1, saved.size(), stdout);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  const std::string_view mode = argc > 2 ? argv[1] : "";
  if (mode != "save" && mode != "load") {
    std::fprintf(stderr, "usage: save_loop save FOLDER FILE_A FILE_B | load FOLDER\n");
    return kUsageError;
  }
  SetProgramFolder(std::string(argv[2]) + "/");
  if (mode == "load") return Load();
  if (argc != 5) return kUsageError;
  auto a = ReadSet(argv[3]);
  auto b = ReadSet(argv[4]);
  if (!a || !b) return kUsageError;
  SaveForever(*a, *b);
}
