// The tree of a drive path as the file API lists it, in the form `mattrib -/ ::/` prints it, so that a
// volume read by our FAT driver can be compared line by line with mtools' view of the same volume.
#pragma once

#include <cstdint>
#include <string>

namespace testsupport {

// One line of such a listing: the attribute letters, then the path.
std::string MattribLine(uint32_t attributes, const std::string& path);

// driveRoot: "E:\". Lines "  A  SHR     ::/dir/name", depth first in directory order, the root first.
std::string MattribListing(const std::string& driveRoot);

}  // namespace testsupport
