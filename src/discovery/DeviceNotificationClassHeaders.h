// The message a device notification hands to a window, in the shape windows know.
#pragma once

#include <cstdint>
#include <functional>

constexpr uint32_t WM_DEVICECHANGE = 0x0219;
constexpr uint32_t DBT_DEVICEARRIVAL = 0x8000;
constexpr uint32_t DBT_DEVICEREMOVECOMPLETE = 0x8004;

struct TDeviceChangeMessage {
  uint32_t Msg = WM_DEVICECHANGE;
  // DBT_DEVICEARRIVAL or DBT_DEVICEREMOVECOMPLETE.
  uint32_t WParam = 0;
  uint32_t LParam = 0;
  uint32_t Result = 0;
};

using TOnDeviceChange = std::function<void(const TDeviceChangeMessage& Message)>;
