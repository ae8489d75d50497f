// Frames into a scrambled image container and back, next to a plain file with the same writes and reads.
// Each frame is a 64-byte header write and a data write, as the frames collection stores it; reading takes
// the header and then the data of every frame in turn.
//
//   container [--size=<bytes>[K|M|G]] [--frame=<bytes>[K|M|G]] [--rounds=<n>]
//
// Defaults: 2G, 512K, 3 rounds; files in $TMPDIR. The plain file and the container take turns, and each
// figure is the best of the rounds, so that writeback and other load on the machine hit both alike. Rates
// are given by elapsed time and by the CPU time (user and system) of the measuring thread; on a busy
// machine the latter shows the container's own cost.
// Prints one figure per line: "<name>: <value> <unit>" (MB = 10^6 bytes).
#include <time.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "container/StreamEncryptionClass.h"
#include "container/StreamIOClass.h"
#include "container/StreamIOContainerClass.h"
#include "platform/FileApi.h"

namespace {

using Clock = std::chrono::steady_clock;
constexpr int32_t HeaderSize = 64;

struct Options {
  int64_t frameCount = 0;
  int32_t frameSize = 512 << 10;
  std::string plainPath;
  std::string containerPath;
};

struct Figures {
  double writeSeconds = 0;
  double readSeconds = 0;
  double readFirstHalfSeconds = 0;
  double writeCpuSeconds = 0;
  double readCpuSeconds = 0;
};

// The stream being measured: a plain file or a stream of the container.
class Target {
 public:
  virtual ~Target() = default;
  virtual void OpenForWrite() = 0;
  virtual void Write(const void* buffer, int32_t count) = 0;
  virtual void CloseWritten() = 0;
  virtual void OpenForRead() = 0;
  virtual void Read(void* buffer, int32_t count) = 0;
  virtual void Remove() = 0;
};

void Check(bool ok, const char* what) {
  if (!ok) {
    std::fprintf(stderr, "%s\n", what);
    std::exit(1);
  }
}

class PlainFile : public Target {
 public:
  explicit PlainFile(std::string path) : path_(std::move(path)) {}
  void OpenForWrite() override {
    file_ = std::make_unique<platform::FileStream>(path_, platform::fmCreate | platform::fmShareExclusive);
  }
  void Write(const void* buffer, int32_t count) override { file_->Write(buffer, static_cast<size_t>(count)); }
  void CloseWritten() override { file_->Close(); }
  void OpenForRead() override {
    file_ = std::make_unique<platform::FileStream>(path_, platform::fmOpenRead | platform::fmShareDenyWrite);
  }
  void Read(void* buffer, int32_t count) override {
    Check(file_->Read(buffer, static_cast<size_t>(count)) == static_cast<size_t>(count), "short plain read");
  }
  void Remove() override {
    file_.reset();
    // A benchmark's scratch file; one left behind is emptied by the next run.
    (void)platform::DeleteFile(path_);
  }

 private:
  std::string path_;
  std::unique_ptr<platform::FileStream> file_;
};

class ScrambledContainer : public Target {
 public:
  explicit ScrambledContainer(const std::string& path) {
    container_.SetFileName(path);
    container_.SetEncryption(true);
    container_.SetEncryptionCryptArrayDataLengthWhole(StreamEncryptionDataLengthWhole);
    container_.SetEncryptionCryptArrayDataSkipSequenceBytes(StreamEncryptionDataSkipSequenceBytes);
    container_.SetEncryptionCryptArrayMetaDataLengthWhole(StreamEncryptionMetaDataLengthWhole);
    container_.SetEncryptionCryptArrayMetaDataSkipSequenceBytes(StreamEncryptionMetaDataSkipSequenceBytes);
  }
  void OpenForWrite() override {
    container_.SetMoreReadOnly(false);
    container_.SetOverrideForce(true);
    container_.Open();
    Bind();
  }
  void Write(const void* buffer, int32_t count) override {
    Check(stream_->Write(buffer, count) == count, "short container write");
  }
  void CloseWritten() override {
    stream_.reset();
    container_.Close();
  }
  void OpenForRead() override {
    container_.SetMoreReadOnly(true);
    container_.SetOverrideForce(false);
    container_.Open();
    Bind();
  }
  void Read(void* buffer, int32_t count) override {
    Check(stream_->Read(buffer, count) == count, "short container read");
  }
  void Remove() override {
    stream_.reset();
    container_.Close();
    // A benchmark's scratch file; one left behind is emptied by the next run.
    (void)platform::DeleteFile(container_.FileName());
  }

 private:
  void Bind() {
    stream_ = std::make_unique<TStreamIO>("", 0, TStreamIO::IOTypeContainer, 905, "FramesCollection.bin");
    container_.StreamIORegister(stream_.get());
  }

  TStreamIOContainer container_;
  std::unique_ptr<TStreamIO> stream_;
};

double Seconds(Clock::time_point since) {
  return std::chrono::duration<double>(Clock::now() - since).count();
}

double CpuSeconds() {
  timespec now{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
  return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) / 1e9;
}

// Writes and reads every frame; each frame carries its number so that the read-back is checked.
Figures Run(const Options& options, Target& target) {
  std::vector<uint8_t> header(HeaderSize), data(static_cast<size_t>(options.frameSize)), back(data.size());
  for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<uint8_t>(i * 131 + (i >> 11));
  Figures f;
  auto start = Clock::now();
  double cpuStart = CpuSeconds();
  target.OpenForWrite();
  for (int64_t n = 0; n < options.frameCount; ++n) {
    std::memcpy(header.data(), &n, sizeof n);
    std::memcpy(data.data(), &n, sizeof n);
    target.Write(header.data(), HeaderSize);
    target.Write(data.data(), options.frameSize);
  }
  target.CloseWritten();
  f.writeSeconds = Seconds(start);
  f.writeCpuSeconds = CpuSeconds() - cpuStart;

  start = Clock::now();
  cpuStart = CpuSeconds();
  target.OpenForRead();
  for (int64_t n = 0; n < options.frameCount; ++n) {
    if (n == options.frameCount / 2) f.readFirstHalfSeconds = Seconds(start);
    target.Read(header.data(), HeaderSize);
    target.Read(back.data(), options.frameSize);
    Check(std::memcmp(header.data(), &n, sizeof n) == 0 && std::memcmp(back.data(), &n, sizeof n) == 0,
          "a frame read back wrong");
  }
  f.readSeconds = Seconds(start);
  f.readCpuSeconds = CpuSeconds() - cpuStart;
  target.Remove();
  return f;
}

void KeepBest(Figures& best, const Figures& round, bool first) {
  if (first || round.writeSeconds < best.writeSeconds) best.writeSeconds = round.writeSeconds;
  if (first || round.writeCpuSeconds < best.writeCpuSeconds) best.writeCpuSeconds = round.writeCpuSeconds;
  if (first || round.readCpuSeconds < best.readCpuSeconds) best.readCpuSeconds = round.readCpuSeconds;
  if (first || round.readSeconds < best.readSeconds) {
    best.readSeconds = round.readSeconds;
    best.readFirstHalfSeconds = round.readFirstHalfSeconds;
  }
}

int64_t ParseSize(const char* text) {
  char* end = nullptr;
  int64_t value = std::strtoll(text, &end, 10);
  if (*end == 'G' || *end == 'g') value <<= 30;
  if (*end == 'M' || *end == 'm') value <<= 20;
  if (*end == 'K' || *end == 'k') value <<= 10;
  return value;
}

}  // namespace

int main(int argc, char** argv) {
  Options options;
  int64_t totalSize = int64_t{2} << 30;
  int rounds = 3;
  for (int i = 1; i < argc; ++i) {
    if (std::strncmp(argv[i], "--size=", 7) == 0) {
      totalSize = ParseSize(argv[i] + 7);
    } else if (std::strncmp(argv[i], "--frame=", 8) == 0) {
      options.frameSize = static_cast<int32_t>(ParseSize(argv[i] + 8));
    } else if (std::strncmp(argv[i], "--rounds=", 9) == 0) {
      rounds = std::atoi(argv[i] + 9);
    } else {
      std::fprintf(stderr, "usage: %s [--size=<bytes>[K|M|G]] [--frame=<bytes>[K|M|G]] [--rounds=<n>]\n",
                   argv[0]);
      return 2;
    }
  }
  Check(options.frameSize > 0 && rounds > 0 && totalSize >= 2 * int64_t{options.frameSize},
        "frame and rounds must be positive and the size at least two frames");
  const char* tmp = std::getenv("TMPDIR");
  const std::string folder = std::string(tmp != nullptr && *tmp != '\0' ? tmp : "/tmp") + "/";
  options.frameCount = totalSize / options.frameSize;

  PlainFile plainFile(folder + "velloran-bench-plain.bin");
  ScrambledContainer container(folder + "velloran-bench-container.qimg");
  Figures plain, scrambled;
  for (int round = 0; round < rounds; ++round) {
    KeepBest(plain, Run(options, plainFile), round == 0);
    KeepBest(scrambled, Run(options, container), round == 0);
  }

  const double megabytes = static_cast<double>(options.frameCount) * (HeaderSize + options.frameSize) / 1e6;
  const int64_t firstHalf = options.frameCount / 2;
  std::printf("frames: %lld\n", static_cast<long long>(options.frameCount));
  std::printf("frame-size: %d bytes\n", options.frameSize);
  std::printf("plain-write: %.0f MB/s\n", megabytes / plain.writeSeconds);
  std::printf("container-write: %.0f MB/s\n", megabytes / scrambled.writeSeconds);
  std::printf("container-write-slowdown: %.2f x\n", scrambled.writeSeconds / plain.writeSeconds);
  std::printf("plain-read: %.0f MB/s\n", megabytes / plain.readSeconds);
  std::printf("container-read: %.0f MB/s\n", megabytes / scrambled.readSeconds);
  std::printf("container-read-slowdown: %.2f x\n", scrambled.readSeconds / plain.readSeconds);
  std::printf("plain-write-cpu: %.0f MB/s\n", megabytes / plain.writeCpuSeconds);
  std::printf("container-write-cpu: %.0f MB/s\n", megabytes / scrambled.writeCpuSeconds);
  std::printf("container-write-cpu-slowdown: %.2f x\n", scrambled.writeCpuSeconds / plain.writeCpuSeconds);
  std::printf("plain-read-cpu: %.0f MB/s\n", megabytes / plain.readCpuSeconds);
  std::printf("container-read-cpu: %.0f MB/s\n", megabytes / scrambled.readCpuSeconds);
  std::printf("container-read-cpu-slowdown: %.2f x\n", scrambled.readCpuSeconds / plain.readCpuSeconds);
  // Equal times per frame in both halves: finding a frame does not grow with the frames before it.
  std::printf("container-read-first-half: %.1f us/frame\n",
              scrambled.readFirstHalfSeconds / static_cast<double>(firstHalf) * 1e6);
  std::printf("container-read-second-half: %.1f us/frame\n",
              (scrambled.readSeconds - scrambled.readFirstHalfSeconds) /
                  static_cast<double>(options.frameCount - firstHalf) * 1e6);
  return 0;
}
