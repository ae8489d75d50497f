// Reference digests from OpenSSL's libcrypto, as upper-case hexadecimal text.
#pragma once

#include <openssl/evp.h>

#include <string>

namespace digeststest {

// Computes MD5 and SHA-1 digests with OpenSSL's EVP_Digest into a buffer of EVP_MAX_MD_SIZE bytes,
// then writes each byte as two upper-case hex digits, high nibble first, so 0x3A becomes "3A".
inline std::string ToHex(const unsigned char* bytes, unsigned length) {
  static const char kDigits[] = "0123456789ABCDEF";
  std::string text;
  for (unsigned i = 0; i < length; ++i) {
    text += kDigits[bytes[i] >> 4];
    text += kDigits[bytes[i] & 15];
  }
  return text;
}

inline std::string OpenSSLHex(const EVP_MD* md, const std::string& data) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned length = 0;
  // length receives the digest size, 16 bytes for MD5 or 20 for SHA-1, so the text has 32 or 40
  // characters.
  EVP_Digest(data.data(), data.size(), digest, &length, md, nullptr);
  return ToHex(digest, length);
}

inline std::string OpenSSLMD5(const std::string& data) { return OpenSSLHex(EVP_md5(), data); }
inline std::string OpenSSLSHA1(const std::string& data) { return OpenSSLHex(EVP_sha1(), data); }

}  // namespace digeststest
