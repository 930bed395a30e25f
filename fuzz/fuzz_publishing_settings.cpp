// Barovane.toml bytes of any kind through the reader: it either names the file and a line, or
// gives settings that the writer saves (or refuses to save, saying why) and the reader reads back
// to the same values, the rest of the file kept.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>

#include "core/publishing_settings.h"
#include "fuzz_check.h"

namespace {

constexpr char kFileName[] = "Barovane.toml";
std::filesystem::path keyFolder;

void RemoveKeyFolder() {
  std::error_code ignored;
  std::filesystem::remove_all(keyFolder, ignored);
}

// The password key is made on first use under $XDG_CONFIG_HOME: keep it out of the user's home.
void UsePrivateKeyFolder() {
  std::string pattern = (std::filesystem::temp_directory_path() / "barovane-fuzz-XXXXXX").string();
  FUZZ_CHECK(mkdtemp(pattern.data()) != nullptr);
  keyFolder = pattern;
  FUZZ_CHECK(setenv("XDG_CONFIG_HOME", pattern.c_str(), 1) == 0);
  std::atexit(RemoveKeyFolder);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  UsePrivateKeyFolder();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string content(reinterpret_cast<const char*>(data), size);
  PublishingSettings read;
  if (auto error = ParsePublishing(content, kFileName, read)) {
    FUZZ_CHECK(error->rfind(std::string(kFileName) + " line ", 0) == 0);
    FUZZ_CHECK(read == PublishingSettings{});
    return 0;
  }
  std::string problem;
  auto written = FormatPublishing(read, &problem);
  if (!written) {
    // MQTT keys outside a [mqtt] table of their own: not saved, and it says why.
    FUZZ_CHECK(!read.Rewritable && problem.find("kept apart") != std::string::npos);
    return 0;
  }
  PublishingSettings again;
  FUZZ_CHECK(!ParsePublishing(*written, kFileName, again).has_value());
  // The plain password is protected on the way; everything else comes back as it was, and a
  // second save keeps the rest of the file as the first one left it.
  read.Mqtt.PlainPassword = false;
  for (DestinationSettings& destination : read.Destinations) destination.PlainPassword = false;
  FUZZ_CHECK(again.Mqtt == read.Mqtt && again.Rewritable);
  FUZZ_CHECK(again.Destinations == read.Destinations && again.ResendMissed == read.ResendMissed);
  written = FormatPublishing(again, &problem);
  FUZZ_CHECK(written.has_value());
  PublishingSettings third;
  FUZZ_CHECK(!ParsePublishing(*written, kFileName, third).has_value());
  FUZZ_CHECK(third.Others == again.Others && third.Mqtt == again.Mqtt &&
             third.Destinations == again.Destinations);
  return 0;
}
