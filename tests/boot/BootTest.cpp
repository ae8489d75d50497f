// Bootable sticks made with Debian's own tools (mkfs.fat with a label and serial number, GRUB's core image
// in the sectors after the master boot record, SYSLINUX installed into the partition) are backed up and
// restored by velloran-cli onto a larger and a smaller drive; each restored drive must keep its volume's
// identity and boot in qemu (SeaBIOS, the drive as an IDE disk, snapshot mode) up to the source's marker.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <thread>

#include "drive/SyslinuxWorks.h"
#include "platform/LittleEndian.h"
#include "platform/VolumeTable.h"
#include "platform/fat/FatFileSystem.h"
#include "support/FatImageBuilder.h"
#include "support/TempDir.h"

using testsupport::BlankDisk;
using testsupport::ReadFileBytes;
using testsupport::RunCommand;
using testsupport::ShellQuote;
using testsupport::TempDir;
using testsupport::WriteFileBytes;
using testsupport::WriteRange;

namespace {

constexpr uint64_t kMiB = 1 << 20;
constexpr uint64_t kPartitionStart = 2048;
const char* const kMarker = "VELLORAN-BOOT-MARKER";
const char* const kQemu =
    "timeout -s KILL 60 qemu-system-x86_64 -machine pc,accel=tcg -m 64 -display none -nic none -snapshot ";

std::string Must(const std::string& command) {
  std::string output;
  const int status = RunCommand(command + " 2>&1", &output);
  if (status != 0)
    throw std::runtime_error("failed (" + std::to_string(status) + "): " + command + "\n" + output);
  return output;
}

// A disk image with an active partition of the type at sector 2048 to the end, and boot code in front.
void DiskCreate(const std::string& image, uint64_t bytes, uint8_t type, const std::string& bootCode) {
  BlankDisk(image, bytes);
  std::string sector = bootCode.substr(0, 440);
  sector.resize(512, '\0');
  sector[446] = static_cast<char>(0x80);
  sector[450] = static_cast<char>(type);
  const uint32_t first = kPartitionStart;
  const uint32_t count = static_cast<uint32_t>(bytes / 512 - kPartitionStart);
  platform::PutLe32(sector.data() + 454, first);
  platform::PutLe32(sector.data() + 458, count);
  sector[510] = 0x55;
  sector[511] = static_cast<char>(0xAA);
  WriteRange(image, 0, sector);
}

std::string Mtools(const std::string& image, const std::string& program, const std::string& arguments) {
  return testsupport::Mtools(image, kPartitionStart * 512, program, arguments);
}

struct Stick {
  std::string Image;
  std::string Label;
  std::string Uuid;
};

enum class Loader { Grub, Syslinux };

struct BootCase {
  Loader loader;
  int fatBits;
};

void PrintTo(const BootCase& c, std::ostream* out) {
  *out << (c.loader == Loader::Grub ? "GRUB" : "SYSLINUX") << " FAT" << c.fatBits;
}

// mkfs.fat with label and serial, the volume behind the partition.
Stick FatStick(const TempDir& dir, const std::string& name, int fatBits, const std::string& bootCode) {
  Stick stick{dir.File(name), fatBits == 16 ? "LIVE_2026" : "RESCUE32",
              fatBits == 16 ? "1A2B-3C4D" : "0BAD-F00D"};
  const uint64_t bytes = 64 * kMiB;
  DiskCreate(stick.Image, bytes, fatBits == 16 ? 0x0E : 0x0C, bootCode);
  Must("mkfs.fat -F " + std::to_string(fatBits) + " -n " + stick.Label + " -i " +
       (fatBits == 16 ? std::string("1A2B3C4D") : std::string("0BADF00D")) + " -h " +
       std::to_string(kPartitionStart) + " --offset=" + std::to_string(kPartitionStart) + " " +
       ShellQuote(stick.Image) + " " + std::to_string((bytes / 512 - kPartitionStart) / 2));
  return stick;
}

// GRUB's boot code in the master boot record and its core image after it; the core's early configuration
// finds the volume by serial number (FAT32) or label (FAT16), as installed systems and live images do.
Stick GrubStick(const TempDir& dir, int fatBits) {
  const std::string bootImage = ReadFileBytes("/usr/lib/grub/i386-pc/boot.img");
  Stick stick = FatStick(dir, "grub.img", fatBits, bootImage);
  const std::string search = fatBits == 32 ? "search --no-floppy --fs-uuid --set=root " + stick.Uuid
                                           : "search --no-floppy --label --set=root " + stick.Label;
  WriteFileBytes(dir.File("early.cfg"),
                 search + "\nset prefix=($root)/boot/grub\nconfigfile ($root)/boot/grub/grub.cfg\n");
  WriteFileBytes(
      dir.File("grub.cfg"),
      std::string("serial --unit=0 --speed=115200\nterminal_output serial\necho ") + kMarker + "\nhalt\n");
  Must("grub-mkimage -O i386-pc -o " + ShellQuote(dir.File("core.img")) + " -c " +
       ShellQuote(dir.File("early.cfg")) +
       " -p /boot/grub biosdisk part_msdos fat search search_fs_uuid search_label configfile echo serial "
       "terminal "
       "halt normal");
  Must("dd if=" + ShellQuote(dir.File("core.img")) + " of=" + ShellQuote(stick.Image) +
       " bs=512 seek=1 conv=notrunc status=none");
  Mtools(stick.Image, "mmd", "::/boot ::/boot/grub");
  Mtools(stick.Image, "mcopy", ShellQuote(dir.File("grub.cfg")) + " ::/boot/grub/");
  return stick;
}

// SYSLINUX's master boot record, its boot sector and ldlinux.sys installed by syslinux itself; a file
// written before it makes ldlinux.sys lie further in on the source than on a restored drive.
Stick SyslinuxStick(const TempDir& dir, int fatBits) {
  Stick stick = FatStick(dir, "syslinux.img", fatBits, ReadFileBytes("/usr/lib/syslinux/mbr/mbr.bin"));
  WriteFileBytes(dir.File("syslinux.cfg"), std::string("SAY ") + kMarker + "\nPROMPT 0\n");
  WriteFileBytes(dir.File("padding.bin"), std::string(3 * kMiB, 'p'));
  Mtools(stick.Image, "mmd", "::/boot ::/boot/syslinux");
  Mtools(stick.Image, "mcopy", ShellQuote(dir.File("padding.bin")) + " ::/");
  Mtools(stick.Image, "mcopy", ShellQuote(dir.File("syslinux.cfg")) + " ::/boot/syslinux/");
  Must("syslinux --install --directory /boot/syslinux --offset " + std::to_string(kPartitionStart * 512) +
       " " + ShellQuote(stick.Image));
  Mtools(stick.Image, "mdel", "::/padding.bin");
  return stick;
}

std::string Cli(const std::string& arguments) {
  return Must("LC_ALL=C.UTF-8 " + ShellQuote(std::string(VELLORAN_BINARY_DIR) + "/velloran-cli") + " " +
              arguments + " </dev/null");
}

// GRUB prints the marker on the serial port and halts the machine.
std::string GrubBoot(const std::string& image) {
  std::string output;
  RunCommand(std::string(kQemu) + "-drive file=" + ShellQuote(image) +
                 ",format=raw,if=ide -serial stdio -monitor none </dev/null 2>&1",
             &output);
  return output;
}

// SYSLINUX shows the marker on the VGA text screen, read through qemu's monitor until it appears.
std::string SyslinuxBoot(const TempDir& dir, const std::string& image) {
  const std::string dump = dir.File("screen.bin");
  std::remove(dump.c_str());
  FILE* monitor = popen((std::string(kQemu) + "-drive file=" + ShellQuote(image) +
                         ",format=raw,if=ide -serial none -monitor stdio >/dev/null 2>&1")
                            .c_str(),
                        "w");
  if (monitor == nullptr) throw std::runtime_error("cannot start qemu");
  std::string screen;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (screen.find(kMarker) == std::string::npos && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    std::fprintf(monitor, "pmemsave 0xb8000 4000 \"%s\"\n", dump.c_str());
    std::fflush(monitor);
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    const std::string cells = ReadFileBytes(dump);
    screen.clear();
    for (size_t i = 0; i < cells.size(); i += 2) screen.push_back(cells[i]);
  }
  std::fprintf(monitor, "quit\n");
  pclose(monitor);
  return screen;
}

std::string Blkid(const std::string& image) {
  return Must("blkid -p -o export -O " + std::to_string(kPartitionStart * 512) + " " + ShellQuote(image));
}

// Where two byte strings first differ, for messages that stay short; npos when they are equal.
size_t FirstDifference(const std::string& a, const std::string& b) {
  const auto [at, other] = std::mismatch(a.begin(), a.end(), b.begin(), b.end());
  return at == a.end() && other == b.end() ? std::string::npos : static_cast<size_t>(at - a.begin());
}

class BootTest : public testing::TestWithParam<BootCase> {};

TEST_P(BootTest, RestoredDrivesBootLikeTheSource) {
  const BootCase& c = GetParam();
  TempDir dir;
  const Stick source = c.loader == Loader::Grub ? GrubStick(dir, c.fatBits) : SyslinuxStick(dir, c.fatBits);
  const std::string image = dir.File("stick.qimg");
  Cli("backup " + ShellQuote(source.Image) + " " + ShellQuote(image));
  const std::string info = Cli("info " + ShellQuote(image));
  EXPECT_NE(info.find(c.loader == Loader::Grub ? "Boot loader:  GRUB" : "Boot loader:  SYSLINUX"),
            std::string::npos)
      << info;
  EXPECT_NE(info.find("Volume label: " + source.Label), std::string::npos) << info;
  EXPECT_NE(info.find("Serial:       " + source.Uuid), std::string::npos) << info;

  for (const uint64_t size : {128 * kMiB, 48 * kMiB}) {
    SCOPED_TRACE(size / kMiB);
    const std::string target = dir.File("target.img");
    BlankDisk(target, size);
    Cli("restore " + ShellQuote(image) + " " + ShellQuote(target));
    const std::string blkid = Blkid(target);
    EXPECT_NE(blkid.find("\nLABEL=" + source.Label + "\n"), std::string::npos) << blkid;
    EXPECT_NE(blkid.find("\nUUID=" + source.Uuid + "\n"), std::string::npos) << blkid;
    const std::string screen = c.loader == Loader::Grub ? GrubBoot(target) : SyslinuxBoot(dir, target);
    EXPECT_NE(screen.find(kMarker), std::string::npos) << screen;
  }
}

INSTANTIATE_TEST_SUITE_P(Sticks, BootTest,
                         testing::Values(BootCase{Loader::Grub, 16}, BootCase{Loader::Grub, 32},
                                         BootCase{Loader::Syslinux, 16}, BootCase{Loader::Syslinux, 32}),
                         [](const testing::TestParamInfo<BootCase>& test) {
                           return std::string(test.param.loader == Loader::Grub ? "Grub" : "Syslinux") +
                                  "Fat" + std::to_string(test.param.fatBits);
                         });

// The pointers worked out for the file's own sectors are those SYSLINUX's installer wrote.
TEST(SyslinuxPatchTest, PatchingInPlaceReproducesTheInstaller) {
  TempDir dir;
  const Stick source = SyslinuxStick(dir, 16);
  platform::VolumeTable& table = platform::VolumeTable::Instance();
  const char letter = table.RegisterDisk(source.Image).front();
  const std::string file = std::string(1, letter) + ":\\boot\\syslinux\\ldlinux.sys";
  const std::vector<uint64_t> sectors = table.Mount(letter)->FileSectors(file);
  table.RemoveDisk(source.Image);

  const std::string installed = Mtools(source.Image, "mtype", "::/boot/syslinux/ldlinux.sys");
  const std::string disk = ReadFileBytes(source.Image);
  const std::string bootInstalled = disk.substr(kPartitionStart * 512, 512);
  ASSERT_EQ(sectors.size(), (installed.size() + 511) / 512);
  std::vector<uint8_t> bytes(installed.begin(), installed.end());
  std::vector<uint8_t> boot(bootInstalled.begin(), bootInstalled.end());
  // Pointers of another place first, so that patching has to write every one of them.
  std::vector<uint64_t> elsewhere(sectors.size());
  for (size_t i = 0; i < elsewhere.size(); ++i) elsewhere[i] = 5000 + 2 * i;
  ASSERT_EQ(TSyslinuxWorks::Patch(bytes, elsewhere, boot).Result, TSyslinuxResult::Reinstalled);
  EXPECT_NE(FirstDifference(std::string(bytes.begin(), bytes.end()), installed), std::string::npos);

  const TSyslinuxOutcome outcome = TSyslinuxWorks::Patch(bytes, sectors, boot);
  EXPECT_EQ(outcome.Result, TSyslinuxResult::Reinstalled) << outcome.Text;
  EXPECT_EQ(FirstDifference(std::string(bytes.begin(), bytes.end()), installed), std::string::npos);
  EXPECT_EQ(FirstDifference(std::string(boot.begin(), boot.end()), bootInstalled), std::string::npos);
}

// A patch area whose checksum is off by one: the files are restored, ldlinux.sys stays as it was, and the
// restore ends with the warning that the drive may not boot.
TEST(SyslinuxPatchTest, DamagedPatchAreaRestoresTheFilesAndWarns) {
  TempDir dir;
  const Stick source = SyslinuxStick(dir, 32);
  std::string disk = ReadFileBytes(source.Image);
  const std::string installed = Mtools(source.Image, "mtype", "::/boot/syslinux/ldlinux.sys");
  const size_t file = disk.find(installed.substr(0, 512), kPartitionStart * 512);
  const size_t area = installed.find("\xFE\x02\xB2\x3E");
  ASSERT_NE(file, std::string::npos);
  ASSERT_NE(area, std::string::npos);
  ++disk[file + area + 16];
  WriteFileBytes(source.Image, disk);
  const std::string damaged = Mtools(source.Image, "mtype", "::/boot/syslinux/ldlinux.sys");

  const std::string image = dir.File("stick.qimg");
  Cli("backup " + ShellQuote(source.Image) + " " + ShellQuote(image));
  const std::string target = dir.File("target.img");
  BlankDisk(target, 96 * kMiB);
  const std::string restore = Cli("restore " + ShellQuote(image) + " " + ShellQuote(target) + " 2>&1");
  EXPECT_NE(restore.find("warning: The files were restored, but the drive may not boot"), std::string::npos)
      << restore;
  EXPECT_NE(restore.find("wrong checksum"), std::string::npos) << restore;
  EXPECT_EQ(FirstDifference(Mtools(target, "mtype", "::/boot/syslinux/ldlinux.sys"), damaged),
            std::string::npos);
  EXPECT_EQ(Mtools(target, "mtype", "::/boot/syslinux/syslinux.cfg"),
            std::string("SAY ") + kMarker + "\nPROMPT 0\n");
  std::string report;
  EXPECT_EQ(
      testsupport::FsckVolume(target, kPartitionStart * 512, 96 * kMiB - kPartitionStart * 512, &report), 0)
      << report;
}

}  // namespace
