// The yardstick of the transfer benchmark: one MD5 + SHA-1 pass with OpenSSL over every file under a
// folder, each file read once and both digests made from that read on one thread. The pass is timed three
// times with the files in the page cache and the fastest is kept, so that the yardstick does not wander
// with the machine's load. Prints "<bytes> <seconds>".
#include <openssl/evp.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <vector>

namespace {

constexpr size_t kBlock = 1 << 20;
constexpr int kPasses = 3;

struct DigestContexts {
  std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> md5{EVP_MD_CTX_new(), EVP_MD_CTX_free};
  std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> sha1{EVP_MD_CTX_new(), EVP_MD_CTX_free};
};

// Digests one file; false when it cannot be read.
bool FileDigest(const std::filesystem::path& file, DigestContexts& contexts, std::vector<char>& block) {
  std::ifstream in(file, std::ios::binary);
  if (!in) return false;
  EVP_DigestInit_ex(contexts.md5.get(), EVP_md5(), nullptr);
  EVP_DigestInit_ex(contexts.sha1.get(), EVP_sha1(), nullptr);
  while (in.read(block.data(), static_cast<std::streamsize>(block.size())) || in.gcount() > 0) {
    const auto count = static_cast<size_t>(in.gcount());
    EVP_DigestUpdate(contexts.md5.get(), block.data(), count);
    EVP_DigestUpdate(contexts.sha1.get(), block.data(), count);
  }
  unsigned char digest[EVP_MAX_MD_SIZE];
  EVP_DigestFinal_ex(contexts.md5.get(), digest, nullptr);
  EVP_DigestFinal_ex(contexts.sha1.get(), digest, nullptr);
  return !in.bad();
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: digest_pass FOLDER\n");
    return 2;
  }
  std::vector<std::filesystem::path> files;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(argv[1])) {
    if (entry.is_regular_file()) files.push_back(entry.path());
  }
  DigestContexts contexts;
  std::vector<char> block(kBlock);
  uintmax_t bytes = 0;
  double fastest = 0;
  for (int pass = 0; pass < kPasses; ++pass) {
    bytes = 0;
    const auto start = std::chrono::steady_clock::now();
    for (const auto& file : files) {
      if (!FileDigest(file, contexts, block)) {
        std::fprintf(stderr, "digest_pass: cannot read %s\n", file.c_str());
        return 1;
      }
      bytes += std::filesystem::file_size(file);
    }
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    if (pass == 0 || seconds < fastest) fastest = seconds;
  }
  std::printf("%ju %.6f\n", bytes, fastest);
  return 0;
}
