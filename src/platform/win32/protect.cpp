#include "platform/protect.h"

#include <windows.h>
// wincrypt.h needs the types of windows.h first.
#include <wincrypt.h>

#include <optional>

namespace platform {
namespace {

// One line: without NOCRLF the encoder breaks the text every 64 characters.
constexpr DWORD kEncodeFlags = CRYPT_STRING_BASE64 | CRYPT_STRING_NOCRLF;

DATA_BLOB Blob(const void* data, size_t size) {
  return DATA_BLOB{static_cast<DWORD>(size),
                   static_cast<BYTE*>(const_cast<void*>(static_cast<const void*>(data)))};
}

std::optional<std::string> Encode(const DATA_BLOB& blob) {
  DWORD length = 0;
  if (!CryptBinaryToStringA(blob.pbData, blob.cbData, kEncodeFlags, nullptr, &length))
    return std::nullopt;
  std::string text(length, '\0');
  if (!CryptBinaryToStringA(blob.pbData, blob.cbData, kEncodeFlags, text.data(), &length))
    return std::nullopt;
  text.resize(length);  // without the terminating zero
  return text;
}

std::optional<std::string> Decode(std::string_view text) {
  DWORD length = 0;
  DWORD textLength = static_cast<DWORD>(text.size());
  if (text.empty() || !CryptStringToBinaryA(text.data(), textLength, CRYPT_STRING_BASE64, nullptr,
                                            &length, nullptr, nullptr))
    return std::nullopt;
  std::string bytes(length, '\0');
  if (!CryptStringToBinaryA(text.data(), textLength, CRYPT_STRING_BASE64,
                            reinterpret_cast<BYTE*>(bytes.data()), &length, nullptr, nullptr))
    return std::nullopt;
  bytes.resize(length);
  return bytes;
}

}  // namespace

Result<std::string> ProtectSecret(std::string_view plain) {
  DATA_BLOB in = Blob(plain.data(), plain.size());
  DATA_BLOB out{};
  if (!CryptProtectData(&in, nullptr, nullptr, nullptr, nullptr, CRYPTPROTECT_UI_FORBIDDEN, &out))
    return LastSystemError();
  auto text = Encode(out);
  SystemError error = text ? SystemError{} : LastSystemError();
  LocalFree(out.pbData);
  if (!text) return error;
  return *text;
}

Result<std::string> UnprotectSecret(std::string_view protectedText) {
  auto bytes = Decode(protectedText);
  if (!bytes) return OwnError("the protected text is damaged");
  DATA_BLOB in = Blob(bytes->data(), bytes->size());
  DATA_BLOB out{};
  if (!CryptUnprotectData(&in, nullptr, nullptr, nullptr, nullptr, CRYPTPROTECT_UI_FORBIDDEN, &out))
    return LastSystemError();
  std::string plain(reinterpret_cast<const char*>(out.pbData), out.cbData);
  SecureZeroMemory(out.pbData, out.cbData);
  LocalFree(out.pbData);
  return plain;
}

}  // namespace platform
