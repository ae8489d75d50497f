// Files stored through the frames collection into a scrambled image container and fetched back, next to the
// cost of digesting the same bytes once (MD5 and SHA-1, the atomic unit) in the same run.
//
//   frames [--size=<bytes>[K|M|G]] [--frame=<bytes>[K|M|G]]
//
// Defaults: 1G of files, frames of 512K; the image goes to $TMPDIR. The files have sizes between 256 KiB
// and 8 MiB; a quarter of the bytes are copies of earlier files, so their frames are found stored already.
// Storing offers every frame of every file to FrameAdd; fetching asks FrameGet for every frame of every
// file, copies included, as a restore does. Only the calls themselves are timed, never the making of the
// bytes. Rates are given by elapsed time and by the CPU time of the measuring thread (which other load on
// the machine does not inflate).
// Prints one figure per line: "<name>: <value> <unit>" (MB = 10^6 bytes).
#include <time.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "collections/AtomicUnitManager.h"
#include "collections/FramesCollectionClass.h"
#include "container/StreamEncryptionClass.h"
#include "container/StreamIOContainerClass.h"
#include "platform/FileApi.h"

namespace {

using Clock = std::chrono::steady_clock;

struct FileSpec {
  uint64_t seed;
  int64_t size;
};

// Elapsed and thread CPU seconds, summed over the timed calls.
struct Timer {
  double seconds = 0;
  double cpuSeconds = 0;

  template <typename Call>
  void Time(Call call) {
    const auto start = Clock::now();
    const double cpuStart = CpuSeconds();
    call();
    cpuSeconds += CpuSeconds() - cpuStart;
    seconds += std::chrono::duration<double>(Clock::now() - start).count();
  }

  static double CpuSeconds() {
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) / 1e9;
  }
};

void Check(bool ok, const std::string& what) {
  if (!ok) {
    std::fprintf(stderr, "%s\n", what.c_str());
    std::exit(1);
  }
}

uint64_t Next(uint64_t& state) {
  state += 0x9E3779B97F4A7C15ull;
  uint64_t z = state;
  z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
  z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
  return z ^ (z >> 31);
}

// The files: unique ones, and copies of earlier unique ones until they make up a quarter of the bytes.
std::vector<FileSpec> FilesPlan(int64_t totalSize) {
  std::vector<FileSpec> files;
  std::vector<size_t> unique;
  uint64_t random = 1;
  int64_t planned = 0, copied = 0;
  while (planned < totalSize) {
    FileSpec file;
    if (!unique.empty() && copied * 4 < planned) {
      file = files[unique[Next(random) % unique.size()]];
      copied += file.size;
    } else {
      file = {Next(random), static_cast<int64_t>((256 << 10) + Next(random) % ((8 << 20) - (256 << 10)))};
      unique.push_back(files.size());
    }
    file.size = std::min(file.size, totalSize - planned);
    planned += file.size;
    files.push_back(file);
  }
  return files;
}

// Frame number index of a file: the same bytes for the same file, different ones for every other frame.
void FrameFill(const FileSpec& file, int64_t index, size_t length, std::vector<uint8_t>& frame) {
  frame.resize(length);
  uint64_t state = file.seed ^ (static_cast<uint64_t>(index) * 0xD1B54A32D192ED03ull);
  size_t i = 0;
  for (; i + 8 <= length; i += 8) {
    const uint64_t word = Next(state);
    std::memcpy(frame.data() + i, &word, 8);
  }
  for (; i < length; ++i) frame[i] = static_cast<uint8_t>(Next(state));
}

template <typename Visit>
void ForEachFrame(const std::vector<FileSpec>& files, int64_t frameSize, std::vector<uint8_t>& frame,
                  Visit visit) {
  for (const FileSpec& file : files) {
    for (int64_t index = 0, done = 0; done < file.size; ++index, done += frameSize) {
      FrameFill(file, index, static_cast<size_t>(std::min(frameSize, file.size - done)), frame);
      visit();
    }
  }
}

void ContainerSetUp(TStreamIOContainer& container, const std::string& path, bool readOnly) {
  container.SetFileName(path);
  container.SetMoreReadOnly(readOnly);
  container.SetEncryption(true);
  container.SetEncryptionCryptArrayDataLengthWhole(StreamEncryptionDataLengthWhole);
  container.SetEncryptionCryptArrayDataSkipSequenceBytes(StreamEncryptionDataSkipSequenceBytes);
  container.SetEncryptionCryptArrayMetaDataLengthWhole(StreamEncryptionMetaDataLengthWhole);
  container.SetEncryptionCryptArrayMetaDataSkipSequenceBytes(StreamEncryptionMetaDataSkipSequenceBytes);
  container.Open();
}

void FramesSetUp(TFramesCollection& frames, TStreamIOContainer& container, bool readOnly) {
  frames.SetFileFolder(".\\Out\\");
  frames.SetFileName("Frames.collection");
  frames.SetFileSize(INT64_MAX);
  frames.SetOutputTo(2);
  frames.SetStreamIOIOID(905);
  frames.SetStreamIOIOName("FramesCollection.bin");
  frames.SetStreamIOContainer(&container);
  frames.SetModeReadOnly(readOnly);
  uint32_t code = 0;
  Check(frames.CollectionOpen(code), "frames collection open error " + std::to_string(code));
}

int64_t ParseSize(const char* text) {
  char* end = nullptr;
  int64_t value = std::strtoll(text, &end, 10);
  if (*end == 'G' || *end == 'g') value <<= 30;
  if (*end == 'M' || *end == 'm') value <<= 20;
  if (*end == 'K' || *end == 'k') value <<= 10;
  return value;
}

void Rate(const char* name, double bytes, double seconds) {
  std::printf("%s: %.0f MB/s\n", name, bytes / seconds / 1e6);
}

}  // namespace

int main(int argc, char** argv) {
  int64_t totalSize = int64_t{1} << 30;
  int64_t frameSize = 512 << 10;
  for (int i = 1; i < argc; ++i) {
    if (std::strncmp(argv[i], "--size=", 7) == 0) {
      totalSize = ParseSize(argv[i] + 7);
    } else if (std::strncmp(argv[i], "--frame=", 8) == 0) {
      frameSize = ParseSize(argv[i] + 8);
    } else {
      std::fprintf(stderr, "usage: %s [--size=<bytes>[K|M|G]] [--frame=<bytes>[K|M|G]]\n", argv[0]);
      return 2;
    }
  }
  Check(totalSize > 0 && frameSize > 0 && frameSize <= (64 << 20), "size must be positive, frame 1 to 64M");
  const char* tmp = std::getenv("TMPDIR");
  const std::string path =
      std::string(tmp != nullptr && *tmp != '\0' ? tmp : "/tmp") + "/velloran-bench-frames.qimg";
  // A benchmark's scratch file; one left behind is emptied by the next run.
  (void)platform::DeleteFile(path);

  const std::vector<FileSpec> files = FilesPlan(totalSize);
  std::vector<uint8_t> frame;
  volatile uint32_t sink = 0;

  // Each frame is digested right before it is stored or fetched, so that the load of the machine at that
  // moment weighs on both figures alike.
  Timer digestStore, store, digestFetch, fetch;
  std::vector<TAtomicUnit> units;
  int64_t framesStored = 0, framesFound = 0;
  {
    TStreamIOContainer container;
    ContainerSetUp(container, path, false);
    TFramesCollection frames;
    FramesSetUp(frames, container, false);
    TFramesCollection::TFrameMetaInfo info;
    ForEachFrame(files, frameSize, frame, [&] {
      digestStore.Time([&] { sink = AtomicUnitOfBuffer(frame.data(), frame.size()).SHA1.A; });
      uint32_t code = 0;
      bool stored = false;
      store.Time([&] { stored = frames.FrameAdd(frame, info, code); });
      Check(stored, "FrameAdd error " + std::to_string(code));
      (code == 10 ? framesFound : framesStored) += 1;
      units.push_back(info.AtomicUnit);
    });
    Check(frames.FramesNonDeletedCounter() == framesStored, "frame counter differs from the frames stored");
    uint32_t code = 0;
    Check(frames.CollectionClose(code), "frames collection close error");
    container.Close();
  }
  {
    TStreamIOContainer container;
    ContainerSetUp(container, path, true);
    TFramesCollection frames;
    FramesSetUp(frames, container, true);
    std::vector<uint8_t> back;
    size_t next = 0;
    ForEachFrame(files, frameSize, frame, [&] {
      digestFetch.Time([&] { sink = AtomicUnitOfBuffer(frame.data(), frame.size()).SHA1.A; });
      uint32_t code = 0;
      bool fetched = false;
      back.clear();
      fetch.Time([&] { fetched = frames.FrameGet(units[next++], back, code); });
      Check(fetched && back == frame, "FrameGet error " + std::to_string(code));
    });
    uint32_t code = 0;
    Check(frames.CollectionClose(code), "CollectionClose error " + std::to_string(code));
    container.Close();
  }
  // A benchmark's scratch file; one left behind is emptied by the next run.
  (void)platform::DeleteFile(path);

  const double bytes = static_cast<double>(totalSize);
  std::printf("files: %zu\n", files.size());
  std::printf("frames: %zu\n", units.size());
  std::printf("frames-stored: %lld\n", static_cast<long long>(framesStored));
  std::printf("frames-found-stored: %lld\n", static_cast<long long>(framesFound));
  Rate("digest-once", 2 * bytes, digestStore.seconds + digestFetch.seconds);
  Rate("store", bytes, store.seconds);
  Rate("fetch", bytes, fetch.seconds);
  std::printf("store-to-digest: %.2f x\n", digestStore.seconds / store.seconds);
  std::printf("fetch-to-digest: %.2f x\n", digestFetch.seconds / fetch.seconds);
  Rate("digest-once-cpu", 2 * bytes, digestStore.cpuSeconds + digestFetch.cpuSeconds);
  Rate("store-cpu", bytes, store.cpuSeconds);
  Rate("fetch-cpu", bytes, fetch.cpuSeconds);
  std::printf("store-to-digest-cpu: %.2f x\n", digestStore.cpuSeconds / store.cpuSeconds);
  std::printf("fetch-to-digest-cpu: %.2f x\n", digestFetch.cpuSeconds / fetch.cpuSeconds);
  return 0;
}
