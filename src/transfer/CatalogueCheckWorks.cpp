#include "transfer/CatalogueCheckWorks.h"

#include <map>

#include "collections/ShortNamesCollectionClass.h"
#include "common/FailureReason.h"
#include "platform/Strings.h"
#include "platform/fat/FatNames.h"
#include "transfer/TransferClassHeaders.h"

namespace {

// A file on a FAT volume holds at most 4 GiB less one byte.
constexpr int64_t kFatFileSizeMax = 0xFFFFFFFF;
constexpr const char* kRefusal = "the image holds a folder, file path or file size that is not valid";

// A name of one folder or file as a FAT volume may hold it: no delimiters, no "." or "..".
bool PathPartValid(const std::string& Part) {
  return !Part.empty() && Part != "." && Part != ".." && Part.find_first_of("\\/:") == std::string::npos &&
         Part.find('\0') == std::string::npos;
}

// "dir\sub": parts joined by single backslashes, each valid.
bool RelativePathValid(const std::string& Path) {
  size_t start = 0;
  while (true) {
    const size_t end = Path.find('\\', start);
    if (!PathPartValid(Path.substr(start, end - start))) return false;
    if (end == std::string::npos) return true;
    start = end + 1;
  }
}

// "X:\" or "X:\dir\sub\", as every stored file's folder is.
bool StoredFolderValid(const std::string& Folder) {
  if (Folder.size() < 3 || Folder[1] != ':' || Folder[2] != '\\' || Folder.back() != '\\') return false;
  return Folder.size() == 3 || RelativePathValid(Folder.substr(3, Folder.size() - 4));
}

// "dir\sub" of "X:\dir\sub\", "" of "X:\", in upper case: the key of a folder's entry count.
std::string FolderKey(const std::string& StoredFolder) {
  const size_t length = StoredFolder.size() - 3 - (StoredFolder.size() > 3 ? 1 : 0);
  return platform::UpperCase(StoredFolder.substr(3, length));
}

// The folder entries a name takes, with the short name the image keeps for it where it keeps one.
uint32_t NameEntryCount(const TImageCatalogue& Catalogue, const std::string& PathBelowRoot,
                        const std::string& Name) {
  const platform::ExactShortName* shortName =
      Catalogue.ShortNames != nullptr ? Catalogue.ShortNames->Find(PathBelowRoot) : nullptr;
  return shortName != nullptr ? platform::FatNameEntryCount(Name, *shortName)
                              : platform::FatNameEntryCount(Name);
}

// A forged name may carry any byte; the refusal is shown and logged, so control characters become '?'.
TCatalogueVerdict Refused(std::string What) {
  for (char& c : What) {
    if (static_cast<unsigned char>(c) < 0x20) c = '?';
  }
  TCatalogueVerdict verdict;
  verdict.Refusal = std::string(kRefusal) + ": " + What;
  return verdict;
}

}  // namespace

TCatalogueVerdict TCatalogueCheckWorks::Check(const TImageCatalogue& Catalogue) {
  TCatalogueVerdict verdict;
  // Entries of each folder, by its key ("" for the root).
  std::map<std::string, int64_t> folderEntries;
  for (const TCatalogueFile& file : Catalogue.Files) {
    if (file.Size < 0 || file.Size > kFatFileSizeMax) {
      return Refused("a file of " + std::to_string(file.Size) + " bytes");
    }
    verdict.BytesTotal += file.Size * static_cast<int64_t>(file.Paths.size());
    for (const TCataloguePath& path : file.Paths) {
      if (!StoredFolderValid(path.Folder) || !PathPartValid(path.Name)) {
        return Refused("the file path \"" + path.Folder + path.Name + "\"");
      }
      verdict.Content.FileSizes.push_back(file.Size);
      folderEntries[FolderKey(path.Folder)] +=
          NameEntryCount(Catalogue, path.Folder.substr(3) + path.Name, path.Name);
    }
  }
  for (const std::string& folder : Catalogue.Folders) {
    if (!RelativePathValid(folder)) return Refused("the folder \"" + folder + "\"");
    const size_t slash = folder.rfind('\\');
    const std::string parent = slash == std::string::npos ? "" : folder.substr(0, slash);
    const std::string name = slash == std::string::npos ? folder : folder.substr(slash + 1);
    folderEntries[platform::UpperCase(parent)] += NameEntryCount(Catalogue, folder, name);
    // "." and "..".
    folderEntries[platform::UpperCase(folder)] += 2;
  }
  for (const auto& [folder, entries] : folderEntries) {
    if (folder.empty()) {
      verdict.Content.RootEntries = entries;
    } else {
      verdict.Content.FolderEntries.push_back(entries);
    }
  }
  verdict.Valid = true;
  return verdict;
}

void TCatalogueCheckWorks::WalkCheck(bool Walked, uint32_t Code, const std::string& Reason) {
  if (!Walked) {
    throw TImageDamagedException(
        MessageWithReason("the image's files catalogue cannot be read, code 0x" + platform::Hex8(Code), Reason));
  }
}
