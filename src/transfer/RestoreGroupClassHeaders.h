// Records of the restore's groups of written files (RestoreGroupClass.h).
#pragma once

#include <cstddef>
#include <cstdint>
#include <exception>
#include <string>
#include <vector>

#include "collections/AtomicUnitManager.h"
#include "collections/FilesCollcetionClassHeaders.h"

// One path's file as the restore wrote it, before it is announced and checked.
struct TWrittenFile {
  // The target's folder, ending with a delimiter.
  std::string Folder;
  TFilePreference Path;
  TAtomicUnit FileMetaInfo;
  TFrameMetaInfoArray Frames;
  // How many of its frames the writing began, and what ended it where it failed.
  size_t FramesBegun = 0;
  std::exception_ptr Failure;
  // A file of one frame keeps that frame's bytes, checked against the frame's unit when they were fetched:
  // when the drive gives back the very same bytes, the file has the frame's unit.
  std::vector<uint8_t> SoleFrameBytes;
  // A file of several frames is read back while it is written: the unit of what the drive gave back, or
  // what ended the reading back.
  bool ReadBack = false;
  TAtomicUnit ReadBackUnit;
  std::exception_ptr ReadBackFailure;
};
