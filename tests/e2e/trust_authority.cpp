// Test tool for the Windows program's HTTPS: adds a certificate authority (a PEM file) to the
// local machine's trusted roots of the Wine prefix it runs in, as an administrator would, so that
// WinHTTP trusts the tests' own HTTPS servers. Prints "trusted" or "FAIL: ..." (exit code 1).
//   trust_authority PEM_FILE
#include <windows.h>
// The header below needs the types of <windows.h>.
#include <wincrypt.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

int Fail(const std::string& what) {
  std::printf("FAIL: %s (error %lu)\n", what.c_str(), GetLastError());
  return 1;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::printf("usage: trust_authority PEM_FILE\n");
    return 2;
  }
  std::ifstream file(argv[1], std::ios::binary);
  std::stringstream text;
  text << file.rdbuf();
  const std::string pem = text.str();
  if (pem.empty()) return Fail(std::string("cannot read ") + argv[1]);
  DWORD size = 0;
  if (!CryptStringToBinaryA(pem.c_str(), static_cast<DWORD>(pem.size()), CRYPT_STRING_BASE64HEADER,
                            nullptr, &size, nullptr, nullptr))
    return Fail("not a PEM certificate");
  std::vector<BYTE> der(size);
  if (!CryptStringToBinaryA(pem.c_str(), static_cast<DWORD>(pem.size()), CRYPT_STRING_BASE64HEADER,
                            der.data(), &size, nullptr, nullptr))
    return Fail("not a PEM certificate");
  HCERTSTORE root =
      CertOpenStore(CERT_STORE_PROV_SYSTEM_W, 0, 0, CERT_SYSTEM_STORE_LOCAL_MACHINE, L"Root");
  if (root == nullptr) return Fail("cannot open the machine's Root store");
  const BOOL added = CertAddEncodedCertificateToStore(root, X509_ASN_ENCODING, der.data(), size,
                                                      CERT_STORE_ADD_REPLACE_EXISTING, nullptr);
  CertCloseStore(root, 0);
  if (!added) return Fail("cannot add the certificate");
  std::printf("trusted\n");
  return 0;
}
