#include "platform/protect.h"

#include <fcntl.h>
#include <sodium.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <vector>

#include "platform/files.h"
#include "platform/key_file.h"
#include "platform/system_error.h"

namespace platform {
namespace {

constexpr char kKeyFolderName[] = "barovane";
constexpr char kKeyFileName[] = "password.key";
constexpr mode_t kPrivateFolderMode = 0700;
constexpr mode_t kOthersMayAccess = 0077;
constexpr int kBase64Variant = sodium_base64_VARIANT_ORIGINAL;
constexpr char kNoHome[] = "no home folder to keep the key in";
constexpr char kNoRandom[] = "the random source failed";
constexpr char kDamaged[] = "the protected text is damaged";
constexpr char kOtherKey[] = "it was protected with another key";

bool SodiumReady() {
  static const bool ready = sodium_init() >= 0;
  return ready;
}

// $XDG_CONFIG_HOME/barovane/, or ~/.config/barovane/; empty when neither can be named.
std::string KeyFolder() {
  const char* config = std::getenv("XDG_CONFIG_HOME");
  if (config != nullptr && config[0] == '/') return std::string(config) + "/" + kKeyFolderName;
  const char* home = std::getenv("HOME");
  if (home == nullptr || home[0] != '/') return {};
  return std::string(home) + "/.config/" + kKeyFolderName;
}

bool MakeFolder(const std::string& folder) {
  return ::mkdir(folder.c_str(), kPrivateFolderMode) == 0 || errno == EEXIST;
}

bool MakeFolders(const std::string& folder) {
  size_t parentEnd = folder.rfind('/');
  if (parentEnd != 0 && parentEnd != std::string::npos) MakeFolder(folder.substr(0, parentEnd));
  return MakeFolder(folder);
}

std::string ModeText(mode_t mode) {
  char text[8];
  std::snprintf(text, sizeof text, "%04o", static_cast<unsigned>(mode & 07777));
  return text;
}

// The key file's state, and its bytes in *key when it is usable. Opened without following a
// link and without waiting (a planted pipe), then judged by what the open file is.
KeyCheck ExamineKey(const std::string& path, std::vector<unsigned char>* key) {
  KeyCheck check{KeyState::Usable, path, {}};
  int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) {
    const int error = errno;
    if (error == ENOENT) return {KeyState::Missing, path, {}};
    if (error == ELOOP) return {KeyState::Damaged, path, "it is a symbolic link"};
    return {KeyState::Unreadable, path, SystemErrorText(error)};
  }
  struct stat info {};
  if (::fstat(fd, &info) != 0) {
    check = {KeyState::Unreadable, path, SystemErrorText(errno)};
  } else if (!S_ISREG(info.st_mode)) {
    check = {KeyState::Damaged, path, "it is not a regular file"};
  } else if ((info.st_mode & kOthersMayAccess) != 0) {
    check = {KeyState::TooOpen, path,
             "others may read or change it (mode " + ModeText(info.st_mode) + ")"};
  } else if (info.st_size != static_cast<off_t>(crypto_secretbox_KEYBYTES)) {
    check = {KeyState::Damaged, path,
             info.st_size == 0 ? std::string("it is empty")
                               : "it holds " + std::to_string(info.st_size) + " bytes instead of " +
                                     std::to_string(crypto_secretbox_KEYBYTES)};
  } else {
    std::vector<unsigned char> bytes(crypto_secretbox_KEYBYTES);
    ssize_t got;
    do {
      got = ::read(fd, bytes.data(), bytes.size());
    } while (got < 0 && errno == EINTR);
    if (got != static_cast<ssize_t>(bytes.size())) {
      check = {KeyState::Unreadable, path,
               got < 0 ? SystemErrorText(errno) : std::string("it was cut short while read")};
      sodium_memzero(bytes.data(), bytes.size());
    } else if (key != nullptr) {
      *key = std::move(bytes);
    } else {
      sodium_memzero(bytes.data(), bytes.size());
    }
  }
  ::close(fd);
  return check;
}

std::optional<std::vector<unsigned char>> ReadKey(const std::string& path) {
  std::vector<unsigned char> key;
  if (ExamineKey(path, &key).State != KeyState::Usable) return std::nullopt;
  return key;
}

// The key is written to a private temporary file and linked to its name, which never replaces
// an existing key: two first uses at once end up with the same key.
Result<std::vector<unsigned char>> CreateKey(const std::string& folder, const std::string& path) {
  if (!MakeFolders(folder)) return LastSystemError();
  std::vector<unsigned char> key(crypto_secretbox_KEYBYTES);
  crypto_secretbox_keygen(key.data());
  std::string temporary = folder + "/.key-XXXXXX";
  int fd = ::mkstemp(temporary.data());  // 0600
  if (fd < 0) return LastSystemError();
  SystemError error;
  if (::write(fd, key.data(), key.size()) != static_cast<ssize_t>(key.size()) || ::fsync(fd) != 0)
    error = LastSystemError();
  ::close(fd);
  if (!error.Failed() && ::link(temporary.c_str(), path.c_str()) != 0 && errno != EEXIST)
    error = LastSystemError();
  ::unlink(temporary.c_str());
  sodium_memzero(key.data(), key.size());
  if (error.Failed()) return error;
  std::vector<unsigned char> made;
  const KeyCheck check = ExamineKey(path, &made);
  if (check.State != KeyState::Usable) return OwnError(check.Reason);
  return made;
}

std::string& ChosenKeyFile() {
  static std::string path;
  return path;
}

// The per-user key of earlier versions; empty when no home can be named.
std::string PerUserKeyFile() {
  std::string folder = KeyFolder();
  return folder.empty() ? std::string() : folder + "/" + kKeyFileName;
}

std::string CurrentKeyFile() {
  return ChosenKeyFile().empty() ? PerUserKeyFile() : ChosenKeyFile();
}

// The key that protects from now on: the chosen file, else the per-user one; or why not.
Result<std::vector<unsigned char>> CurrentKey(bool create) {
  std::string path = CurrentKeyFile();
  if (path.empty()) return OwnError(kNoHome);
  std::vector<unsigned char> key;
  const KeyCheck check = ExamineKey(path, &key);
  if (check.State == KeyState::Usable) return key;
  // A damaged or refused key is never replaced unasked: ReplaceSecretKey does it on request.
  if (check.State != KeyState::Missing) return OwnError("the key " + path + ": " + check.Reason);
  if (!create) return OwnError("there is no key " + path);
  Result<std::vector<unsigned char>> made = CreateKey(path.substr(0, path.rfind('/')), path);
  if (!made) return OwnError("cannot make the key " + path + ": " + made.Error().Text);
  return made;
}

bool Open(const std::vector<unsigned char>& sealed, size_t length, std::vector<unsigned char>& key,
          std::string& plain) {
  const unsigned char* box = sealed.data() + crypto_secretbox_NONCEBYTES;
  size_t boxLength = length - crypto_secretbox_NONCEBYTES;
  plain.assign(boxLength - crypto_secretbox_MACBYTES, '\0');
  bool opened = crypto_secretbox_open_easy(reinterpret_cast<unsigned char*>(plain.data()), box,
                                           boxLength, sealed.data(), key.data()) == 0;
  sodium_memzero(key.data(), key.size());
  return opened;
}

}  // namespace

Result<std::string> ProtectSecret(std::string_view plain) {
  if (!SodiumReady()) return OwnError(kNoRandom);
  auto key = CurrentKey(true);
  if (!key) return key.Error();
  // Stored as nonce followed by the sealed text.
  std::vector<unsigned char> sealed(crypto_secretbox_NONCEBYTES + crypto_secretbox_MACBYTES +
                                    plain.size());
  randombytes_buf(sealed.data(), crypto_secretbox_NONCEBYTES);
  crypto_secretbox_easy(sealed.data() + crypto_secretbox_NONCEBYTES,
                        reinterpret_cast<const unsigned char*>(plain.data()), plain.size(),
                        sealed.data(), key->data());
  sodium_memzero(key->data(), key->size());
  std::string text(sodium_base64_ENCODED_LEN(sealed.size(), kBase64Variant), '\0');
  sodium_bin2base64(text.data(), text.size(), sealed.data(), sealed.size(), kBase64Variant);
  text.resize(text.size() - 1);  // the terminating zero
  return text;
}

Result<std::string> UnprotectSecret(std::string_view protectedText) {
  if (!SodiumReady()) return OwnError(kNoRandom);
  if (protectedText.empty()) return OwnError(kDamaged);
  std::vector<unsigned char> sealed(protectedText.size());
  size_t length = 0;
  if (sodium_base642bin(sealed.data(), sealed.size(), protectedText.data(), protectedText.size(),
                        nullptr, &length, nullptr, kBase64Variant) != 0 ||
      length < crypto_secretbox_NONCEBYTES + crypto_secretbox_MACBYTES)
    return OwnError(kDamaged);
  std::string plain;
  auto key = CurrentKey(false);
  if (key && Open(sealed, length, *key, plain)) return plain;
  // A line saved before the key moved beside the settings.
  if (!ChosenKeyFile().empty() && !PerUserKeyFile().empty()) {
    if (auto old = ReadKey(PerUserKeyFile()); old && Open(sealed, length, *old, plain))
      return plain;
  }
  return key ? OwnError(kOtherKey) : key.Error();
}

void UseSecretKeyFile(const std::string& path) {
  ChosenKeyFile() = path;
}

KeyCheck CheckSecretKey() {
  std::string path = CurrentKeyFile();
  if (path.empty()) return {KeyState::Unreadable, path, kNoHome};
  return ExamineKey(path, nullptr);
}

// Written to a private temporary file first and renamed over the old key (or the link or
// whatever stands there), so the key's name always holds a whole key.
SystemError ReplaceSecretKey() {
  std::string path = CurrentKeyFile();
  if (path.empty()) return OwnError(kNoHome);
  if (!SodiumReady()) return OwnError(kNoRandom);
  std::string folder = path.substr(0, path.rfind('/'));
  if (!MakeFolders(folder)) return LastSystemError();
  std::vector<unsigned char> key(crypto_secretbox_KEYBYTES);
  crypto_secretbox_keygen(key.data());
  std::string temporary = folder + "/.key-XXXXXX";
  int fd = ::mkstemp(temporary.data());  // 0600
  if (fd < 0) return LastSystemError();
  SystemError error;
  if (::write(fd, key.data(), key.size()) != static_cast<ssize_t>(key.size()) || ::fsync(fd) != 0)
    error = LastSystemError();
  if (::close(fd) != 0 && !error.Failed()) error = LastSystemError();
  if (!error.Failed() && ::rename(temporary.c_str(), path.c_str()) != 0) error = LastSystemError();
  if (error.Failed()) ::unlink(temporary.c_str());
  sodium_memzero(key.data(), key.size());
  const bool done = !error.Failed();
  if (done) {
    int folderFd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folderFd >= 0) {
      ::fsync(folderFd);
      ::close(folderFd);
    }
  }
  return error;
}

}  // namespace platform
