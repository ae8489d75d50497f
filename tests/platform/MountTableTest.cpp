// The mount table read from text: which mounts lie on a disk's devices, and the fields of a line as the
// kernel escapes them.
#include <gtest/gtest.h>
#include <sys/sysmacros.h>

#include <set>
#include <string>
#include <vector>

#include "platform/MountTable.h"

using namespace platform;

namespace {

// sdb (8:16) with sdb1 mounted under a name with a space and bound again inside sdb2's mount, sdb itself
// mounted under a name with a tab and a backslash; beside it devices whose numbers or names come close:
// sdl1 (8:177), nvme0n1p1 and loop0p1 (both major 259), loop0 and mmcblk0p1.
const char* const kMountInfo =
    R"(22 1 8:2 / / rw,relatime shared:1 - ext4 /dev/sda2 rw,errors=remount-ro
23 22 0:22 / /proc rw,nosuid,nodev,noexec,relatime shared:12 - proc proc rw
24 22 8:17 / /media/user/USB\040STICK rw,nosuid,nodev,relatime shared:40 - vfat /dev/sdb1 rw,fmask=0022
25 22 8:18 / /media/user/DATA rw,relatime shared:41 - ext4 /dev/sdb2 rw
26 25 8:17 /photos /media/user/DATA/photos rw,relatime shared:40 - vfat /dev/sdb1 rw,fmask=0022
27 22 8:177 / /mnt/sdl1 rw,relatime shared:42 - ext4 /dev/sdl1 rw
28 22 259:1 / /home rw,relatime shared:43 - ext4 /dev/nvme0n1p1 rw
29 22 7:0 / /mnt/loop rw,relatime shared:44 - ext2 /dev/loop0 rw
30 22 259:3 / /mnt/loop\040part rw,relatime shared:45 - vfat /dev/loop0p1 rw
31 22 179:1 / /boot/firmware rw,relatime shared:46 - vfat /dev/mmcblk0p1 rw
32 22 8:16 / /mnt/tab\011and\134back rw,relatime - vfat /dev/sdb rw
)";

TEST(MountTable, FindsTheMountPointsOfADiskNestedOnesFirst) {
  struct Case {
    const char* what;
    std::set<dev_t> devices;
    std::vector<std::string> points;
  };
  const Case cases[] = {
      {"sdb with its partitions",
       {makedev(8, 16), makedev(8, 17), makedev(8, 18)},
       {"/media/user/DATA/photos", "/media/user/USB STICK", "/mnt/tab\tand\\back", "/media/user/DATA"}},
      {"sdb1 alone, bind mount included",
       {makedev(8, 17)},
       {"/media/user/DATA/photos", "/media/user/USB STICK"}},
      {"loop0 with loop0p1", {makedev(7, 0), makedev(259, 3)}, {"/mnt/loop part", "/mnt/loop"}},
      {"mmcblk0 with mmcblk0p1", {makedev(179, 0), makedev(179, 1)}, {"/boot/firmware"}},
      {"sdc, nothing mounted", {makedev(8, 32), makedev(8, 33)}, {}},
  };
  const std::vector<MountEntry> mounts = MountTableParse(kMountInfo);
  ASSERT_EQ(mounts.size(), 11u);
  for (const Case& c : cases) {
    std::vector<std::string> points;
    for (const MountEntry& mount : MountsOn(mounts, c.devices)) points.push_back(mount.MountPoint);
    EXPECT_EQ(points, c.points) << c.what;
  }
  // What the user is told of a mount: device, type, mount point.
  EXPECT_EQ(MountText(MountsOn(mounts, {makedev(8, 18)}).front()),
            "/dev/sdb2 (ext4) mounted at /media/user/DATA");
}

TEST(MountTable, ReadsTheFieldsOfALineAndPassesOverLinesThatAreNoMount) {
  struct Case {
    const char* line;
    bool parsed;
    dev_t device;
    const char* point;
    const char* type;
    const char* source;
  };
  const Case cases[] = {
      {"36 35 98:0 /mnt1 /mnt/parent rw,noatime master:1 shared:2 - ext3 /dev/root rw", true, makedev(98, 0),
       "/mnt/parent", "ext3", "/dev/root"},
      {"40 22 8:33 / /mnt/x rw - vfat /dev/disk/by-label/MY\\040STICK rw", true, makedev(8, 33), "/mnt/x",
       "vfat", "/dev/disk/by-label/MY STICK"},
      // An escape ends the path; a backslash without three octal digits after it stays as it is.
      {"41 22 8:34 / /mnt/end\\040 rw - vfat /dev/sdc2 rw", true, makedev(8, 34), "/mnt/end ", "vfat",
       "/dev/sdc2"},
      {"42 22 8:35 / /mnt/a\\09b\\04 rw - fuse.sshfs /dev/sdc3 rw", true, makedev(8, 35), "/mnt/a\\09b\\04",
       "fuse.sshfs", "/dev/sdc3"},
      {"43 22 8:36 / /mnt/bare rw", true, makedev(8, 36), "/mnt/bare", "", ""},
      {"44 22 8:16x / /mnt/x rw - vfat /dev/sdb rw", false, 0, "", "", ""},
      {"44 22 8: / /mnt/x rw - vfat /dev/sdb rw", false, 0, "", "", ""},
      {"44 22 :16 / /mnt/x rw - vfat /dev/sdb rw", false, 0, "", "", ""},
      {"44 22 sdb / /mnt/x rw - vfat /dev/sdb rw", false, 0, "", "", ""},
      {"44 22 8:16 /", false, 0, "", "", ""},
      {"", false, 0, "", "", ""},
  };
  for (const Case& c : cases) {
    MountEntry entry;
    ASSERT_EQ(MountEntryParse(c.line, entry), c.parsed) << c.line;
    if (!c.parsed) continue;
    EXPECT_EQ(entry.Device, c.device) << c.line;
    EXPECT_EQ(entry.MountPoint, c.point) << c.line;
    EXPECT_EQ(entry.Type, c.type) << c.line;
    EXPECT_EQ(entry.Source, c.source) << c.line;
  }
}

}  // namespace
