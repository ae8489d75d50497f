// The controls the transfer thread feeds. The windowed programs implement them on their widgets, the
// command-line program on the terminal. They are touched on the main thread only.
#pragma once

#include <cstdint>
#include <string>

class TTransferLabel {
 public:
  virtual ~TTransferLabel() = default;
  virtual void SetCaption(const std::string& Caption) = 0;
};

// Its range is 0 to 1000.
class TTransferProgressBar {
 public:
  virtual ~TTransferProgressBar() = default;
  virtual void SetPosition(uint32_t Position) = 0;
};
