// The controls a transfer thread feeds, as plain data: what they were shown, and whether any of it came
// from a thread other than the one that made them (the controls belong to the main thread).
#pragma once

#include <cstdint>
#include <string>
#include <thread>
#include <vector>

#include "transfer/TransferClassThreadHeaders.h"

namespace testsupport {

class TransferLabelRecorder : public TTransferLabel {
 public:
  void SetCaption(const std::string& Caption) override {
    offMainThread = offMainThread || std::this_thread::get_id() != mainThread;
    text = Caption;
    if (captions.empty() || captions.back() != Caption) captions.push_back(Caption);
  }
  bool Showed(const std::string& Part) const {
    for (const std::string& caption : captions) {
      if (caption.find(Part) != std::string::npos) return true;
    }
    return false;
  }

  std::string text;
  // Each caption once for as long as it stays.
  std::vector<std::string> captions;
  bool offMainThread = false;
  std::thread::id mainThread = std::this_thread::get_id();
};

class TransferProgressBarRecorder : public TTransferProgressBar {
 public:
  void SetPosition(uint32_t Position) override {
    position = Position;
    if (positions.empty() || positions.back() != Position) positions.push_back(Position);
  }

  uint32_t position = 0;
  // Each position once for as long as it stays.
  std::vector<uint32_t> positions;
};

}  // namespace testsupport
