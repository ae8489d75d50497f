// How the fuzz targets load a collection: read-only as a restore opens it, every record it holds visited,
// closed again. Results are not looked at: any answer but a crash is right for bad input.
#pragma once

#include <cstddef>
#include <cstdint>

#include "transfer/TransferClassHeaders.h"

class TStreamIOContainer;

namespace fuzzcollections {

// Where a collection is loaded from: its stream in an image container, or, without a container, the file
// fuzzinput::Folder() + Stream.FileName.
struct TPlace {
  TStreamIOContainer* Container = nullptr;
  TImageStream Stream;
};

// Lists every frame and fetches each one (each fetched frame is checked against its digests).
void FramesLoad(const TPlace& Place);
// Lists every entry with its frames and places.
void FilesLoad(const TPlace& Place);
void FoldersLoad(const TPlace& Place);
// Takes the partition table and the boot data.
void PartitioningLoad(const TPlace& Place);

// The input as the collection's stream in a file of its own.
void FromFile(const uint8_t* Data, size_t Size, const TImageStream& Stream,
              void (*Load)(const TPlace& Place));

}  // namespace fuzzcollections
