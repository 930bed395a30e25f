#pragma once
// A fresh folder under the system's temporary folder, removed again at the end of the test.
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>

class ScratchFolder {
 public:
  ScratchFolder() {
    std::random_device random;
    path_ = std::filesystem::temp_directory_path() /
            ("barovane-test-" + std::to_string(random()) + std::to_string(random()));
    std::filesystem::create_directories(path_);
  }
  ~ScratchFolder() {
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
  }
  ScratchFolder(const ScratchFolder&) = delete;
  ScratchFolder& operator=(const ScratchFolder&) = delete;

  const std::filesystem::path& Path() const { return path_; }
  // With its trailing separator, as the program folder is given.
  std::string WithSeparator() const { return (path_ / "").string(); }

 private:
  std::filesystem::path path_;
};

inline void WriteBytes(const std::filesystem::path& path, const std::string& content) {
  std::ofstream(path, std::ios::binary | std::ios::trunc) << content;
}

inline std::string ReadBytes(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// Points the per-user key folder (Linux) elsewhere for one test and puts the old value back;
// DPAPI needs no folder, so it changes nothing on Windows.
class ScopedConfigHome {
 public:
  ScopedConfigHome() {
#ifndef _WIN32
    const char* old = std::getenv(kName);
    hadOld_ = old != nullptr;
    if (hadOld_) old_ = old;
#endif
  }
  ~ScopedConfigHome() {
#ifndef _WIN32
    if (hadOld_)
      setenv(kName, old_.c_str(), 1);
    else
      unsetenv(kName);
#endif
  }
  ScopedConfigHome(const ScopedConfigHome&) = delete;
  ScopedConfigHome& operator=(const ScopedConfigHome&) = delete;

  void Set([[maybe_unused]] const std::string& value) {
#ifndef _WIN32
    setenv(kName, value.c_str(), 1);
#endif
  }

 private:
  static constexpr char kName[] = "XDG_CONFIG_HOME";
  bool hadOld_ = false;
  std::string old_;
};

// Points the per-user key folder (Linux) at value for the rest of the run; prefer
// ScopedConfigHome, which puts the old value back.
inline void SetConfigHome([[maybe_unused]] const std::string& value) {
#ifndef _WIN32
  setenv("XDG_CONFIG_HOME", value.c_str(), 1);
#endif
}
