/*
 * Builds an mtools-style attribute listing by walking a drive's folders through the platform file
 * search: the root line comes first, then one line per entry, and each folder is recursed into
 * right after its own line.
 */
#include "support/VolumeListing.h"

#include "platform/FileApi.h"

namespace testsupport {

std::string MattribLine(uint32_t attributes, const std::string& path) {
  using namespace platform;
  // Column layout: two spaces, A, two spaces, then S, H and R; each letter is a space when its
  // attribute is clear.
  std::string flags = "  ";
  flags += (attributes & FILE_ATTRIBUTE_ARCHIVE) != 0 ? 'A' : ' ';
  flags += "  ";
  flags += (attributes & FILE_ATTRIBUTE_SYSTEM) != 0 ? 'S' : ' ';
  flags += (attributes & FILE_ATTRIBUTE_HIDDEN) != 0 ? 'H' : ' ';
  flags += (attributes & FILE_ATTRIBUTE_READONLY) != 0 ? 'R' : ' ';
  return flags + "     " + path + "\n";
}

namespace {

void Walk(const std::string& folder, const std::string& mtoolsFolder, std::string& out) {
  platform::FileSearch search;
  platform::FindData found;
  if (!search.First(folder + "*", platform::kSearchAnyFile, found)) return;
  do {
    // Skips the dot entries so the walk never recurses into the same folder or its parent.
    if (found.Name == "." || found.Name == "..") continue;
    const std::string mtoolsPath = mtoolsFolder + found.Name;
    out += MattribLine(found.Attributes, mtoolsPath);
    if ((found.Attributes & platform::FILE_ATTRIBUTE_DIRECTORY) != 0) {
      Walk(folder + found.Name + "\\", mtoolsPath + "/", out);
    }
  } while (search.Next(found));
}

}  // namespace

std::string MattribListing(const std::string& driveRoot) {
  std::string out = MattribLine(0, "::/");
  Walk(driveRoot, "::/", out);
  return out;
}

}  // namespace testsupport
