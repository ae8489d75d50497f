// The faults a FaultyBlockDevice injects, and the state the devices of one disk share.
#pragma once

#include <cerrno>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <set>
#include <string>

namespace testsupport {

// Sectors are 512 bytes, counted from the start of the disk. Every fault is off by default.
struct FaultPlan {
  // Reads or writes that reach this sector fail there with ErrorNumber; the bytes before it are moved.
  int64_t ReadFailSector = -1;
  int64_t WriteFailSector = -1;
  int ErrorNumber = EIO;
  // A write that reaches this sector stops before it without an error, as a short write does.
  int64_t ShortWriteSector = -1;
  // A write that reaches this sector waits there, as on a stick that stops answering, until the plan is
  // changed.
  int64_t StallWriteSector = -1;
  // Every read fails with ErrorNumber, as on a stick that died or was pulled.
  bool ReadsFail = false;
  // Every write is taken and lost, and flushes succeed: a fake stick that keeps nothing written to it.
  bool WritesVanish = false;
  // Every flush fails with ErrorNumber.
  bool FlushFails = false;
  // The power goes after this many writes (counted from when the plan was set): later writes are lost
  // although the device takes them, as on a pulled stick, and flushes fail with EIO.
  int64_t PowerCutAfterWrites = -1;
  // Sectors last written with bytes that contain this text read back inverted: the medium holds other
  // bytes than the ones written, and only a read of the medium can tell.
  std::string AlterReadsOfSectorsWith;
};

// Shared by every device opened on one disk, whichever layer opened it.
struct FaultState {
  std::mutex Mutex;
  FaultPlan Plan;
  std::condition_variable PlanChanged;
  int64_t Writes = 0;
  int64_t Flushes = 0;
  // Writes waiting at the stall sector now.
  int Stalled = 0;
  std::set<int64_t> AlteredSectors;
  // The first sectors of the reads that failed.
  std::set<int64_t> FailedReads;
};

}  // namespace testsupport
