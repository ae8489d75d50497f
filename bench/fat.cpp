// Writing and reading through the FAT driver next to dd moving the same bytes to and from an image file of
// the same size. Prints one figure per line: "<figure-name>: <value> <unit>".
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "platform/FileApi.h"
#include "platform/VolumeTable.h"

using namespace platform;

namespace {

constexpr uint64_t kImageBytes = 768ull << 20;
constexpr int kRuns = 5;
constexpr size_t kLargeBytes = 256u << 20;
constexpr size_t kBlock = 4u << 20;  // the restore's default write buffer
constexpr int kSmallFiles = 5000;
constexpr size_t kSmallBytes = 4096;

double Seconds(const std::function<void()>& work) {
  const auto start = std::chrono::steady_clock::now();
  work();
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

void Shell(const std::string& command) {
  const int status = std::system(command.c_str());
  if (status == -1 || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    std::fprintf(stderr, "failed: %s\n", command.c_str());
    std::exit(1);
  }
}

std::string SmallName(const std::string& folder, int i) {
  char name[64];
  std::snprintf(name, sizeof name, "\\file number %05d.dat", i);
  return folder + name;
}

void Report(const char* name, double seconds, double ddSeconds, size_t bytes) {
  const double mib = static_cast<double>(bytes) / (1 << 20);
  std::printf("%s_fat: %.1f MiB/s\n", name, mib / seconds);
  std::printf("%s_dd: %.1f MiB/s\n", name, mib / ddSeconds);
  std::printf("%s_time_ratio_to_dd: %.2f x\n", name, seconds / ddSeconds);
}

}  // namespace

int main() {
  const std::string dir =
      (std::filesystem::temp_directory_path() / ("velloran-bench-" + std::to_string(getpid()))).string();
  std::filesystem::create_directories(dir);
  const std::string image = dir + "/fat32.img";
  const std::string plain = dir + "/plain.img";
  // Both image files are written through once first, so that neither side pays for allocating blocks of
  // the host's file system: our allocator moves on through the volume while dd rewrites one region.
  for (const std::string& file : {image, plain}) {
    Shell("dd if=/dev/zero of=" + file + " bs=4M count=" + std::to_string(kImageBytes >> 22) +
          " status=none");
  }
  Shell("mkfs.fat -F 32 -s 8 " + image + " >/dev/null");
  const std::string root = std::string(1, VolumeTable::Instance().RegisterDisk(image).at(0)) + ":\\";

  std::vector<char> block(kBlock);
  for (size_t i = 0; i < block.size(); ++i) block[i] = static_cast<char>(i * 131 + 7);

  // The machine is shared: each side runs several times, taking turns, and the best run counts. Every
  // run starts with no dirty pages left from the one before.
  const auto measure = [&](const char* name, size_t bytes, const std::function<void()>& ours,
                           const std::string& dd) {
    double fat = 1e9, plainDd = 1e9;
    for (int run = 0; run < kRuns; ++run) {
      sync();
      fat = std::min(fat, Seconds(ours));
      sync();
      plainDd = std::min(plainDd, Seconds([&] { Shell(dd); }));
    }
    Report(name, fat, plainDd, bytes);
  };
  const std::string count = std::to_string(kSmallFiles);
  const auto writeLarge = [&](const char* name, bool flush) {
    FileStream stream(root + name, fmCreate);
    for (size_t done = 0; done < kLargeBytes; done += kBlock) stream.Write(block.data(), kBlock);
    if (flush) stream.Flush();
    stream.Close();
  };

  // One large file, written and read in blocks of the restore's write buffer.
  measure(
      "large_write_256MiB", kLargeBytes, [&] { writeLarge("large.bin", false); },
      "dd if=/dev/zero of=" + plain + " bs=4M count=64 conv=notrunc status=none");
  measure(
      "large_write_256MiB_synced", kLargeBytes, [&] { writeLarge("large2.bin", true); },
      "dd if=/dev/zero of=" + plain + " bs=4M count=64 conv=notrunc,fsync status=none");
  measure(
      "large_read_256MiB", kLargeBytes,
      [&] {
        FileStream stream(root + "large.bin", fmOpenRead | fmShareDenyWrite);
        while (stream.Read(block.data(), kBlock) > 0) {
        }
      },
      "dd if=" + plain + " of=/dev/null bs=4M count=64 status=none");

  // Many small files in one folder, a new folder for each run.
  double smallWrite = 1e9;
  int folders = 0;
  measure(
      "small_write_5000x4KiB", kSmallFiles * kSmallBytes,
      [&] {
        const std::string folder = root + "small" + std::to_string(folders++);
        if (!CreateDirectory(folder)) std::exit(1);
        smallWrite = std::min(smallWrite, Seconds([&] {
                                for (int i = 0; i < kSmallFiles; ++i) {
                                  FileStream stream(SmallName(folder, i), fmCreate);
                                  stream.Write(block.data(), kSmallBytes);
                                  stream.Close();
                                }
                              }));
      },
      "dd if=/dev/zero of=" + plain + " bs=4K count=" + count + " conv=notrunc status=none");
  measure(
      "small_read_5000x4KiB", kSmallFiles * kSmallBytes,
      [&] {
        for (int i = 0; i < kSmallFiles; ++i) {
          FileStream stream(SmallName(root + "small0", i), fmOpenRead | fmShareDenyWrite);
          stream.Read(block.data(), kSmallBytes);
        }
      },
      "dd if=" + plain + " of=/dev/null bs=4K count=" + count + " status=none");
  const double dismount = Seconds([&] { VolumeTable::Instance().RemoveDisk(image); });

  std::printf("small_write_per_file: %.1f us\n", smallWrite / kSmallFiles * 1e6);
  std::printf("dismount_with_sync: %.3f s\n", dismount);
  std::filesystem::remove_all(dir);
  return 0;
}
