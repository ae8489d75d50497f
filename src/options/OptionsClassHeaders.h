// Records of the options: the 1608-byte settings record as stored in "options.dat".
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

// An endpoint of an online service: host and port.
struct TServerOptions {
  std::string Server;
  uint16_t Port = 0;
};

// The settings record exactly as stored (little-endian). It is kept as its bytes so that padding and the
// unused tails of the short strings are written back as they were read; the fields are reached through
// accessors at their offsets.
class TGlobaloptions {
 public:
  static constexpr size_t Size = 1608;
  static constexpr size_t ShortStringSize = 256;

  bool TransparencyEffectsOn() const { return Flag(0); }
  void SetTransparencyEffectsOn(bool v) { SetFlag(0, v); }
  uint8_t TransparencyValue() const { return bytes_[1]; }
  void SetTransparencyValue(uint8_t v) { bytes_[1] = v; }
  uint32_t LanguageID() const { return Get<uint32_t>(4); }
  void SetLanguageID(uint32_t v) { Set<uint32_t>(4, v); }
  uint32_t LanguageDefaultID() const { return Get<uint32_t>(8); }
  void SetLanguageDefaultID(uint32_t v) { Set<uint32_t>(8, v); }
  bool LogsActive() const { return Flag(12); }
  void SetLogsActive(bool v) { SetFlag(12, v); }
  uint8_t LogsLavel() const { return bytes_[13]; }
  void SetLogsLavel(uint8_t v) { bytes_[13] = v; }
  bool Use3rdPartyUtilities() const { return Flag(14); }
  void SetUse3rdPartyUtilities(bool v) { SetFlag(14, v); }
  std::string SkinName() const { return ShortString(15); }
  void SetSkinName(const std::string& v) { SetShortString(15, v); }
  bool UseBasicTypeProfilesShell() const { return Flag(271); }
  void SetUseBasicTypeProfilesShell(bool v) { SetFlag(271, v); }
  uint8_t ProfilesSavepathType() const { return bytes_[272]; }
  void SetProfilesSavepathType(uint8_t v) { bytes_[272] = v; }
  std::string ProfilesSavepath() const { return ShortString(273); }
  void SetProfilesSavepath(const std::string& v) { SetShortString(273, v); }
  bool StartAsMaster() const { return Flag(529); }
  void SetStartAsMaster(bool v) { SetFlag(529, v); }
  TServerOptions UpdatesOptions() const { return Server(530); }
  void SetUpdatesOptions(const TServerOptions& v) { SetServer(530, v); }
  TServerOptions FeedbackOptions() const { return Server(788); }
  void SetFeedbackOptions(const TServerOptions& v) { SetServer(788, v); }
  TServerOptions AdvertisingOptions() const { return Server(1304); }
  void SetAdvertisingOptions(const TServerOptions& v) { SetServer(1304, v); }
  bool StatisticsOn() const { return Flag(1562); }
  void SetStatisticsOn(bool v) { SetFlag(1562, v); }
  bool AutoUpdateOn() const { return Flag(1563); }
  void SetAutoUpdateOn(bool v) { SetFlag(1563, v); }
  // 0 ask before every repartitioning, 1 ask when the drive holds anything, 2 never ask.
  uint8_t FormatWarinigLavel() const { return bytes_[1564]; }
  void SetFormatWarinigLavel(uint8_t v) { bytes_[1564] = v; }
  bool CAPTCHAUse() const { return Flag(1565); }
  void SetCAPTCHAUse(bool v) { SetFlag(1565, v); }
  bool AboutToGoToTheInternetWindowsActive() const { return Flag(1566); }
  void SetAboutToGoToTheInternetWindowsActive(bool v) { SetFlag(1566, v); }
  bool SendStatisticalDataToKestrova() const { return Flag(1567); }
  void SetSendStatisticalDataToKestrova(bool v) { SetFlag(1567, v); }
  bool EnumerateUSBOnly() const { return Flag(1568); }
  void SetEnumerateUSBOnly(bool v) { SetFlag(1568, v); }
  int64_t FrameSize() const { return Get<int64_t>(1576); }
  void SetFrameSize(int64_t v) { Set<int64_t>(1576, v); }
  bool FramesCacheApplicable() const { return Flag(1584); }
  void SetFramesCacheApplicable(bool v) { SetFlag(1584, v); }
  bool WriteBufferEnabled() const { return Flag(1585); }
  void SetWriteBufferEnabled(bool v) { SetFlag(1585, v); }
  int64_t WriteBufferSize() const { return Get<int64_t>(1592); }
  void SetWriteBufferSize(int64_t v) { Set<int64_t>(1592, v); }
  bool ContainerEncryption() const { return Flag(1600); }
  void SetContainerEncryption(bool v) { SetFlag(1600, v); }

  std::array<uint8_t, Size>& Bytes() { return bytes_; }
  const std::array<uint8_t, Size>& Bytes() const { return bytes_; }

 private:
  // A stored Boolean is true when its byte is not zero, as the original reads it.
  bool Flag(size_t offset) const { return bytes_[offset] != 0; }
  void SetFlag(size_t offset, bool v) { bytes_[offset] = v ? 1 : 0; }
  template <typename T>
  T Get(size_t offset) const {
    T value;
    std::memcpy(&value, bytes_.data() + offset, sizeof value);
    return value;
  }
  template <typename T>
  void Set(size_t offset, T value) {
    std::memcpy(bytes_.data() + offset, &value, sizeof value);
  }
  std::string ShortString(size_t offset) const;
  // Longer texts are cut to 255 bytes; the bytes behind the new text stay as they are.
  void SetShortString(size_t offset, const std::string& v);
  TServerOptions Server(size_t offset) const;
  void SetServer(size_t offset, const TServerOptions& v);

  std::array<uint8_t, Size> bytes_{};
};

// Which program's options: the wizard's own file, or the restore program's read-only one.
enum class TOptionsKind { Wizard, RestoreModule };
