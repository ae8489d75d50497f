// The check of an image's catalogues before a restore touches its target: every stored path must lie inside
// the volume's tree and every size fit a FAT file, since anything else comes from a forged or damaged image.
// What passes is measured as the directory entries and file sizes a volume must hold, for the fit check.
#pragma once

#include <cstdint>
#include <string>

#include "transfer/CatalogueCheckWorksHeaders.h"

class TCatalogueCheckWorks {
 public:
  static TCatalogueVerdict Check(const TImageCatalogue& Catalogue);
  // Raises TImageDamagedException for a walk of the files catalogue that did not end (FileEnumerateAll's
  // result, code and the collection's reason, taken once the walk is over): a walk that ends early would
  // restore, plan or size the volume for part of the image.
  static void WalkCheck(bool Walked, uint32_t Code, const std::string& Reason);
};
