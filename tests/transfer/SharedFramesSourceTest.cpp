// The frames shared by the jobs of a restore onto several targets: every member gets every planned frame
// intact and in order, a member that stops taking does not hold the others back nor make the window grow,
// and no member goes on to write while another target could not be prepared.
#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "TransferTestRun.h"
#include "collections/CollectionTestSupport.h"
#include "drive/DiskFormatClassHeaders.h"
#include "support/FatImageBuilder.h"
#include "support/TempDir.h"
#include "transfer/SharedFramesSourceClass.h"
#include "transfer/TransferClass.h"

using collectiontest::ImageCollections;
using testsupport::FatImageBuilder;
using testsupport::FatImageOptions;
using testsupport::PatternBytes;
using testsupport::TempDir;

namespace {

constexpr int64_t kFrameBytes = 65536;
constexpr int64_t kWindowBytes = 4 * kFrameBytes;

class SharedFramesSource : public ::testing::Test {
 protected:
  void SetUp() override {
    FatImageOptions o;
    o.VolumeBytes = 40ull << 20;
    FatImageBuilder drive(dir.File("source.img"), o);
    std::map<std::string, std::string> files;
    for (char n = 'a'; n < 'a' + 6; ++n) {
      files[std::string(1, n) + ".bin"] = PatternBytes(300000 + 1000 * n, n);
    }
    // One content at two places: its frames are planned twice.
    files["copy.bin"] = PatternBytes(300000 + 1000 * 'a', 'a');
    drive.AddFiles("::/", files);
    image = dir.File("image.qimg");
    TTransferOptions options = TransferOptionsStandard(dir.Path() + "/");
    options.FrameSize = kFrameBytes;
    TTransferProfile backup = transfertest::BackupProfile(letters, drive.ImagePath(), image);
    TTransfer job;
    job.SetTransferProfile(&backup);
    job.SetTransferOptions(options);
    ASSERT_TRUE(job.Start());
    reader = std::make_unique<ImageCollections>(image, true);
    plan = TSharedFramesSource::PlanOf(reader->files);
    ASSERT_GT(plan.size(), 30u);
  }

  std::vector<uint8_t> Expected(const TPlannedFrame& Planned) {
    ImageCollections own(image, true);
    std::vector<uint8_t> bytes;
    uint32_t code = 0;
    EXPECT_TRUE(own.frames.FrameGet(Planned.Frame, bytes, code));
    return bytes;
  }

  // Takes every planned frame as member Member would, through its own image; the count of frames that
  // differ from the image's.
  size_t TakeAll(TSharedFramesSource& Source, size_t Member, ImageCollections& Own,
                 const std::vector<std::vector<uint8_t>>& Reference) {
    Source.Join(Member, Own.frames);
    size_t wrong = 0;
    for (size_t i = 0; i < plan.size(); ++i) {
      if (Source.Take(Member, plan[i].Content) != Reference[i]) ++wrong;
    }
    Source.Leave(Member);
    return wrong;
  }

  TempDir dir;
  transfertest::DiskLetters letters;
  std::string image;
  std::unique_ptr<ImageCollections> reader;
  std::vector<TPlannedFrame> plan;
};

TEST_F(SharedFramesSource, AMemberThatStopsTakingHoldsNeitherTheOthersNorMoreMemory) {
  std::vector<std::vector<uint8_t>> reference;
  for (const TPlannedFrame& planned : plan) reference.push_back(Expected(planned));
  TSharedFramesSource source(reader->frames, plan, {"one", "two", "slow"}, kWindowBytes);
  ImageCollections one(image, true), two(image, true), slow(image, true);
  source.Join(2, slow.frames);
  EXPECT_EQ(source.Take(2, 0), reference[0]);
  // The slow member takes nothing more until the others have taken every frame.
  auto first = std::async(std::launch::async, [&] { return TakeAll(source, 0, one, reference); });
  auto second = std::async(std::launch::async, [&] { return TakeAll(source, 1, two, reference); });
  ASSERT_EQ(first.wait_for(std::chrono::seconds(60)), std::future_status::ready)
      << "held back by the slow member";
  ASSERT_EQ(second.wait_for(std::chrono::seconds(60)), std::future_status::ready)
      << "held back by the slow member";
  EXPECT_EQ(first.get(), 0u);
  EXPECT_EQ(second.get(), 0u);
  size_t wrong = 0;
  for (size_t i = 1; i < plan.size(); ++i) {
    if (source.Take(2, plan[i].Content) != reference[i]) ++wrong;
  }
  EXPECT_EQ(wrong, 0u);
  EXPECT_TRUE(source.Take(2, plan.back().Content + 1).empty());
  EXPECT_LE(source.WindowPeakBytes(), kWindowBytes + kFrameBytes);
}

TEST_F(SharedFramesSource, FramesOfContentsPassedOverAreSkipped) {
  TSharedFramesSource source(reader->frames, plan, {"only"}, kWindowBytes);
  ImageCollections own(image, true);
  source.Join(0, own.frames);
  const size_t last = plan.back().Content;
  size_t first = 0;
  while (plan[first].Content != last) ++first;
  // A member that ends a content early (its check failed) gets the next content's first frame.
  EXPECT_EQ(source.Take(0, 0), Expected(plan[0]));
  EXPECT_EQ(source.Take(0, last), Expected(plan[first]));
  source.Leave(0);
}

TEST_F(SharedFramesSource, NoTargetIsUnmountedOrWrittenWhileAnotherCouldNotBePrepared) {
  using TStepWait = void (TSharedFramesSource::*)(size_t, const std::function<void()>&);
  // Before anything is unmounted, every target takes the image; before anything is written, every one is
  // open and locked as well.
  for (const TStepWait step : {&TSharedFramesSource::TargetFitWait, &TSharedFramesSource::TargetReadyWait}) {
    SCOPED_TRACE(step == &TSharedFramesSource::TargetFitWait ? "fit" : "ready");
    const auto stepWait = [step](TSharedFramesSource& Source, size_t Member) {
      return std::async(std::launch::async, [&Source, Member, step] {
        try {
          (Source.*step)(Member, [] {});
        } catch (const TDiskFormatRefusedException& e) {
          return std::string(e.what());
        }
        return std::string("went on");
      });
    };
    TSharedFramesSource ready(reader->frames, plan, {"/dev/sdv", "/dev/sdw"}, kWindowBytes);
    auto first = stepWait(ready, 0);
    // Each waits for the other.
    EXPECT_EQ(first.wait_for(std::chrono::milliseconds(300)), std::future_status::timeout);
    EXPECT_EQ(stepWait(ready, 1).get(), "went on");
    EXPECT_EQ(first.get(), "went on");
    EXPECT_FALSE(ready.TargetHeldBack(0));

    TSharedFramesSource source(reader->frames, plan, {"/dev/sdx", "/dev/sdy", "/dev/sdz"}, kWindowBytes);
    auto waiting = stepWait(source, 0);
    EXPECT_EQ(waiting.wait_for(std::chrono::milliseconds(300)), std::future_status::timeout);
    // The second target's job ends before its target was found fit (it is too small, or busy).
    source.Leave(1);
    EXPECT_EQ(waiting.get(), "/dev/sdy cannot be restored, so no target is written");
    EXPECT_EQ(stepWait(source, 2).get(), "/dev/sdy cannot be restored, so no target is written");
    EXPECT_TRUE(source.TargetHeldBack(0));
    EXPECT_FALSE(source.TargetHeldBack(1));
    EXPECT_FALSE(source.TargetPassed(0));

    // A stop request ends the wait too.
    TSharedFramesSource stopped(reader->frames, plan, {"a", "b"}, kWindowBytes);
    EXPECT_THROW((stopped.*step)(0, [] { throw std::runtime_error("stopped"); }), std::runtime_error);
  }
  // Both steps passed: the target is written.
  TSharedFramesSource both(reader->frames, plan, {"/dev/sdv"}, kWindowBytes);
  both.TargetFitWait(0, [] {});
  both.TargetReadyWait(0, [] {});
  EXPECT_TRUE(both.TargetPassed(0));
  EXPECT_FALSE(both.TargetHeldBack(0));
}

}  // namespace
