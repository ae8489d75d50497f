// Records of the short names collection.
#pragma once

#include <cstdint>
#include <string>

#include "platform/FileApiHeaders.h"

// The codes the operations of the short names collection leave in ErrorCode.
struct TShortNamesCollectionErrorCode {
  static constexpr uint32_t OK = 0;
  static constexpr uint32_t NotOpen = 1;
  static constexpr uint32_t AlreadyOpen = 2;
  // The collection has no file name.
  static constexpr uint32_t NameEmpty = 3;
  // Reading the existing stream failed.
  static constexpr uint32_t Damaged = 4;
  static constexpr uint32_t CreateFailed = 5;
  // Writing or releasing the stream failed.
  static constexpr uint32_t CloseFailed = 6;
  // The path has a short name already, or another entry of its folder has this one.
  static constexpr uint32_t AlreadyRecorded = 7;
  static constexpr uint32_t ReadOnly = 8;
  // The path is no drive path below a root, or the short name cannot stand in a short entry.
  static constexpr uint32_t RecordInvalid = 9;
  // The first of the six codes of a failed data-header check (10 to 15).
  static constexpr uint32_t DataHeaderFirst = 10;
};

// The short name of one folder or file of the source volume. Path is its drive path with the source's
// letter, as the files catalogue stores a file's folder and name: "D:\dir\name".
struct TShortNameRecord {
  std::string Path;
  platform::ExactShortName ShortName;
};
