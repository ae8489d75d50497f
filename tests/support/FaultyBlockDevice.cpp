/*
 * Wraps a real block device and applies the plan in the shared FaultState to each call, holding
 * the state's mutex for the whole call so that every device of one disk sees one plan and one set
 * of counts. Reads stop before the read-fail sector, and the bytes of altered sectors are inverted
 * after the real read. Writes may wait at the stall sector until the plan changes, vanish, or stop
 * early, and each sector written is marked or unmarked as altered by its new bytes. Flush can be
 * made to fail; Size, Control and WriteBackStart go straight through.
 */
#include "support/FaultyBlockDevice.h"

#include <algorithm>
#include <string_view>

namespace testsupport {
namespace {

constexpr uint64_t kSector = 512;

// The bytes of [offset, offset + size) that lie before the sector, or size when the range misses it.
size_t BytesBefore(int64_t sector, uint64_t offset, size_t size) {
  // A negative sector is the plan's "off" value, so the whole range goes through.
  if (sector < 0) return size;
  const uint64_t start = static_cast<uint64_t>(sector) * kSector;
  // Example: sector 3 covers bytes [1536, 2048); a range of 1024 bytes at 1024 reaches it, giving
  // 1536 - 1024 = 512 bytes before it, and a range that starts inside the sector gives 0.
  if (start + kSector <= offset || start >= offset + size) return size;
  return start <= offset ? 0 : static_cast<size_t>(start - offset);
}

}  // namespace

FaultyBlockDevice::FaultyBlockDevice(std::shared_ptr<platform::BlockDevice> real,
                                     std::shared_ptr<FaultState> state)
    : real_(std::move(real)), state_(std::move(state)) {}

int FaultyBlockDevice::ReadAt(uint64_t offset, void* buffer, size_t size, size_t& done) {
  std::lock_guard lock(state_->Mutex);
  const FaultPlan& plan = state_->Plan;
  if (plan.ReadsFail) {
    done = 0;
    // The sector recorded is the one where the read began, not a failing sector.
    state_->FailedReads.insert(static_cast<int64_t>(offset / kSector));
    return plan.ErrorNumber;
  }
  // Only the bytes before the failing sector are asked of the real device; the rest of the buffer
  // is left untouched.
  const size_t before = BytesBefore(plan.ReadFailSector, offset, size);
  const int error = real_->ReadAt(offset, buffer, before, done);
  if (error != 0) return error;
  auto* bytes = static_cast<uint8_t*>(buffer);
  // Only the bytes actually read (done) are inverted, clipped to the read's range, so a read that
  // starts in the middle of a sector inverts only its part.
  for (uint64_t sector = offset / kSector; sector * kSector < offset + done; ++sector) {
    if (state_->AlteredSectors.count(static_cast<int64_t>(sector)) == 0) continue;
    const uint64_t from = std::max(sector * kSector, offset);
    const uint64_t to = std::min((sector + 1) * kSector, offset + done);
    for (uint64_t at = from; at < to; ++at) bytes[at - offset] = static_cast<uint8_t>(~bytes[at - offset]);
  }
  // The error is returned only when the fault cut the read and the real device delivered every
  // byte before it; a real short read returns 0 with its smaller done.
  return before < size && done == before ? plan.ErrorNumber : 0;
}

int FaultyBlockDevice::WriteAt(uint64_t offset, const void* buffer, size_t size, size_t& done) {
  // The condition variable wait below needs a unique_lock, which it releases while waiting so that
  // SetPlan can take the mutex.
  std::unique_lock lock(state_->Mutex);
  const FaultPlan& plan = state_->Plan;
  // Plan refers to state_->Plan, so after SetPlan replaces it the wait tests the new stall sector.
  const auto answers = [&] { return BytesBefore(plan.StallWriteSector, offset, size) == size; };
  if (!answers()) {
    ++state_->Stalled;
    state_->PlanChanged.wait(lock, answers);
    --state_->Stalled;
  }
  done = 0;
  // Counted after any stall and before any fault, so lost and failed writes count too. With
  // PowerCutAfterWrites = 2, the first two writes reach the device, and the third and later report
  // full success but write nothing.
  ++state_->Writes;
  if (plan.WritesVanish || (plan.PowerCutAfterWrites >= 0 && state_->Writes > plan.PowerCutAfterWrites)) {
    done = size;
    return 0;
  }
  const size_t failAt = BytesBefore(plan.WriteFailSector, offset, size);
  const size_t shortAt = BytesBefore(plan.ShortWriteSector, offset, size);
  // The write stops at whichever of the fail and short sectors comes first; a short write returns
  // 0 with done below size.
  const size_t wanted = std::min(failAt, shortAt);
  const int error = real_->WriteAt(offset, buffer, wanted, done);
  if (error != 0) return error;
  const auto* bytes = static_cast<const char*>(buffer);
  // Each sector this write covers has its mark reset from its new bytes, so a later read inverts
  // only sectors whose last write held the text; the text is searched only within the part of the
  // sector that this write covers.
  for (uint64_t sector = offset / kSector; sector * kSector < offset + done; ++sector) {
    const uint64_t from = std::max(sector * kSector, offset);
    const uint64_t to = std::min((sector + 1) * kSector, offset + done);
    const std::string_view written(bytes + (from - offset), to - from);
    const bool altered = !plan.AlterReadsOfSectorsWith.empty() &&
                         written.find(plan.AlterReadsOfSectorsWith) != std::string_view::npos;
    if (altered) {
      state_->AlteredSectors.insert(static_cast<int64_t>(sector));
    } else {
      state_->AlteredSectors.erase(static_cast<int64_t>(sector));
    }
  }
  return failAt < size && done == failAt ? plan.ErrorNumber : 0;
}

int FaultyBlockDevice::Flush() {
  std::lock_guard lock(state_->Mutex);
  ++state_->Flushes;
  const FaultPlan& plan = state_->Plan;
  // After the power cut, flushes fail with EIO whatever ErrorNumber says.
  if (plan.PowerCutAfterWrites >= 0 && state_->Writes > plan.PowerCutAfterWrites) return EIO;
  if (plan.FlushFails) return plan.ErrorNumber;
  return real_->Flush();
}

void FaultyBlockDevice::WriteBackStart(uint64_t offset, uint64_t size) {
  real_->WriteBackStart(offset, size);
}

int FaultyBlockDevice::Size(uint64_t& bytes) { return real_->Size(bytes); }

int FaultyBlockDevice::Control(unsigned long request, void* argument) {
  return real_->Control(request, argument);
}

}  // namespace testsupport
