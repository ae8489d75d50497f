/*
 * Runs a directory search in two steps. First clears any earlier search, splits the pattern at its
 * last separator into a folder and a name pattern, and collects candidate entries into entries_.
 * Next then walks entries_ from next_ and returns those whose attributes pass the mask and whose
 * name matches. Because next_ and entries_ are kept across calls, each Next continues where the
 * last one stopped.
 */
#include "platform/FileSearch.h"

#include "platform/FileApi.h"
#include "platform/FileSystem.h"
#include "platform/Strings.h"

namespace platform {
namespace {

bool HasWildcards(const std::string& pattern) { return pattern.find_first_of("*?") != std::string::npos; }

// Matches greedily and backtracks only to the last '*' seen, so it does not recurse. Example: name
// "AB.TXT" against "*.TXT": the star is recorded at p=0, then '.' fails against 'A' and 'B', and
// each failure retries one unit later, until ".TXT" lines up at n=2.
bool MatchUnits(std::u16string_view name, std::u16string_view pattern) {
  size_t n = 0, p = 0, starP = std::u16string_view::npos, starN = 0;
  while (n < name.size()) {
    if (p < pattern.size() && (pattern[p] == u'?' || pattern[p] == name[n])) {
      ++n;
      ++p;
    } else if (p < pattern.size() && pattern[p] == u'*') {
      starP = p++;
      starN = n;
    } else if (starP != std::u16string_view::npos) {
      p = starP + 1;
      n = ++starN;
    } else {
      return false;
    }
  }
  while (p < pattern.size() && pattern[p] == u'*') ++p;
  return p == pattern.size();
}

}  // namespace

bool MatchesFilePattern(const std::string& name, const std::string& pattern) {
  // "*.*" matches names without a dot too, as on Windows.
  if (pattern == "*" || pattern == "*.*") return true;
  // Both sides are upper-cased before conversion, so case is ignored; '?' stands for one UTF-16
  // code unit.
  return MatchUnits(Utf8ToUtf16(UpperCase(name)), Utf8ToUtf16(UpperCase(pattern)));
}

bool FileSearch::First(const std::string& pattern, uint32_t attributeMask, FindData& found) {
  Close();
  // On a drive path '\', '/' and ':' all end the folder, so "E:*.txt" gives the name pattern
  // "*.txt"; host paths split only at '/'.
  const size_t separator =
      pattern.find_last_of(IsDrivePath(pattern) ? std::string_view("\\/:") : std::string_view("/"));
  namePattern_ = separator == std::string::npos ? pattern : pattern.substr(separator + 1);
  attributeMask_ = attributeMask;
  if (namePattern_.empty()) {
    SetFileApiLastError("No file name in the search pattern " + pattern);
    return false;
  }
  try {
    const auto fileSystem = FileSystemOf(pattern);
    // Without wildcards a single Lookup is enough; a miss leaves entries_ empty, so First reports
    // that nothing matches.
    if (!HasWildcards(namePattern_)) {
      FindData entry;
      if (fileSystem->Lookup(pattern, entry)) entries_.push_back(entry);
    } else if (!fileSystem->ListFolder(
                   separator == std::string::npos ? std::string() : pattern.substr(0, separator + 1),
                   entries_)) {
      SetFileApiLastError("The folder of " + pattern + " does not exist");
      return false;
    }
  } catch (const EFOpenError& e) {
    SetFileApiLastError(e.Message());
    return false;
  }
  if (Next(found)) return true;
  SetFileApiLastError("No file matches " + pattern);
  return false;
}

bool FileSearch::Next(FindData& found) {
  // Holds the special bits that the mask lacks. Example: mask FILE_ATTRIBUTE_DIRECTORY lets
  // folders through but still skips hidden and system entries.
  const uint32_t excluded = ~attributeMask_ & (FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM |
                                               FILE_ATTRIBUTE_VOLUME_LABEL | FILE_ATTRIBUTE_DIRECTORY);
  while (next_ < entries_.size()) {
    const FindData& entry = entries_[next_++];
    if ((entry.Attributes & excluded) != 0) continue;
    // The alternate name is tried only when the entry has one.
    if (!MatchesFilePattern(entry.Name, namePattern_) &&
        (entry.AlternateName.empty() || !MatchesFilePattern(entry.AlternateName, namePattern_))) {
      continue;
    }
    found = entry;
    return true;
  }
  return false;
}

void FileSearch::Close() {
  entries_.clear();
  next_ = 0;
}

}  // namespace platform
