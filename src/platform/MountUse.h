// Which mounted file systems programs use, as /proc tells it: a program with a file of one open, its working
// or root folder in one, or a file of one mapped into its memory (a program running from it). Such a file
// system cannot be unmounted without pulling it from under the program, so a restore refuses its drive
// instead of waiting for it.
#pragma once

#include <string>
#include <vector>

#include "platform/MountTableHeaders.h"

namespace platform {

// The mounts among Mounts whose file systems a process uses, in their order. Processes whose entries this
// user may not read (another user's, for a user who is not root) are passed over; unmounting then tells.
std::vector<MountEntry> MountsInUse(const std::vector<MountEntry>& Mounts);
// The refusal that names a mount in use.
std::string MountInUseText(const MountEntry& Mount);

}  // namespace platform
