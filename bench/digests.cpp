// Throughput of our MD5 and SHA-1 next to OpenSSL's on the same 1 MiB buffer, in the same run, and of
// two MD5 or SHA-1 messages fed together, the atomic unit (both digests) and the portable SHA-1 block
// function. Prints one figure per line: "<name>: <value> MB/s" (MB = 10^6 bytes).
#include <openssl/evp.h>

#include <chrono>
#include <cstdio>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "collections/AtomicUnitManager.h"
#include "collections/MD5calc.h"
#include "collections/SHA1Calc.h"

namespace {

constexpr size_t kBufferSize = 1 << 20;
constexpr int kRepetitions = 7;
constexpr double kSecondsPerRepetition = 0.15;

// Best of several timed repetitions, each digesting the buffer as often as fits in its time.
double MegabytesPerSecond(const std::function<void()>& digestOnce) {
  using Clock = std::chrono::steady_clock;
  double best = 0;
  for (int repetition = 0; repetition < kRepetitions; ++repetition) {
    const auto start = Clock::now();
    size_t rounds = 0;
    double seconds = 0;
    do {
      digestOnce();
      ++rounds;
      seconds = std::chrono::duration<double>(Clock::now() - start).count();
    } while (seconds < kSecondsPerRepetition);
    const double rate = static_cast<double>(rounds * kBufferSize) / seconds / 1e6;
    if (rate > best) best = rate;
  }
  return best;
}

class TOpenSSLDigest {
 public:
  explicit TOpenSSLDigest(const char* name)
      : md_(EVP_MD_fetch(nullptr, name, nullptr)), context_(EVP_MD_CTX_new()) {}
  ~TOpenSSLDigest() {
    EVP_MD_CTX_free(context_);
    EVP_MD_free(md_);
  }
  unsigned Digest(const std::vector<uint8_t>& data) {
    unsigned char out[EVP_MAX_MD_SIZE];
    unsigned length = 0;
    EVP_DigestInit_ex(context_, md_, nullptr);
    EVP_DigestUpdate(context_, data.data(), data.size());
    EVP_DigestFinal_ex(context_, out, &length);
    return out[0];
  }

 private:
  EVP_MD* md_;
  EVP_MD_CTX* context_;
};

void Print(const char* name, double value) { std::printf("%s: %.1f MB/s\n", name, value); }

}  // namespace

int main() {
  std::vector<uint8_t> data(kBufferSize);
  std::mt19937_64 random(20240611);
  for (auto& byte : data) byte = static_cast<uint8_t>(random());

  volatile unsigned sink = 0;
  TOpenSSLDigest md5("MD5"), sha1("SHA1");

  Print("md5", MegabytesPerSecond([&] { sink = MD5Buffer(data.data(), data.size()).Bytes[0]; }));
  // Two messages fed the same bytes together, as a file and the frame cut from it: per byte of each.
  Print("md5-two-messages", 2 * MegabytesPerSecond([&] {
                              TMD5Context file, frame;
                              MD5Init(file);
                              MD5Init(frame);
                              MD5UpdateBoth(file, frame, data.data(), data.size());
                              sink = MD5Final(frame).Bytes[0] ^ MD5Final(file).Bytes[0];
                            }));
  Print("md5-openssl", MegabytesPerSecond([&] { sink = md5.Digest(data); }));
  Print("sha1", MegabytesPerSecond([&] { sink = SHA1Buffer(data.data(), data.size()).A; }));
  Print("sha1-two-messages", 2 * MegabytesPerSecond([&] {
                               TSHA1Context file, frame;
                               SHA1Init(file);
                               SHA1Init(frame);
                               SHA1UpdateBoth(file, frame, data.data(), data.size());
                               sink = SHA1Final(frame).A ^ SHA1Final(file).A;
                             }));
  Print("sha1-openssl", MegabytesPerSecond([&] { sink = sha1.Digest(data); }));
  // Both digests of each piece, as every stored and every fetched frame costs.
  Print("atomic-unit",
        MegabytesPerSecond([&] { sink = AtomicUnitOfBuffer(data.data(), data.size()).SHA1.A; }));
  if (SHA1EngineInUse() != TSHA1Engine::Portable) {
    SHA1EngineSelect(TSHA1Engine::Portable);
    Print("sha1-portable", MegabytesPerSecond([&] { sink = SHA1Buffer(data.data(), data.size()).A; }));
  }
  return 0;
}
