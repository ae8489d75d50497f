// Records of the catalogue check (CatalogueCheckWorks.h).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "drive/DiskFormatClassHeaders.h"

class TShortNamesCollection;

// One place of a stored file: its folder ("X:\" or "X:\dir\sub\", the source's letter) and its name.
struct TCataloguePath {
  std::string Folder;
  std::string Name;
};

// One stored content and the paths it is restored to.
struct TCatalogueFile {
  int64_t Size = 0;
  std::vector<TCataloguePath> Paths;
};

// What an image's files and folders catalogues list; folders by their path below the root ("dir\sub").
// The short names the image keeps (none when null) decide which names take long-name entries.
struct TImageCatalogue {
  std::vector<TCatalogueFile> Files;
  std::vector<std::string> Folders;
  const TShortNamesCollection* ShortNames = nullptr;
};

// The outcome of the check: what the catalogue takes of a volume, or why no volume can hold it.
struct TCatalogueVerdict {
  bool Valid = false;
  std::string Refusal;
  TVolumeContent Content;
  // The bytes of every path of every file, as the restore writes them.
  int64_t BytesTotal = 0;
};
