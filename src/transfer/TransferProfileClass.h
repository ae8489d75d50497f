// What one transfer is to do: back up a drive into an image or restore an image onto a drive.
#pragma once

#include <cstdint>
#include <string>

constexpr uint8_t kTransferTypeBackup = 1;
constexpr uint8_t kTransferTypeRestore = 2;
constexpr uint8_t kBackupCreateAsRegular = 1;
constexpr uint8_t kBackupCreateAsSelfExtracting = 2;

class TTransferProfile {
 public:
  struct TLocalOptions {
    uint8_t TransferType = 0;
    // The letter of the drive's volume in the volume table: the source of a backup, the target of a restore.
    char DriveLetter = 0;
    std::string PhysicalDrivePath;
    uint8_t BackupCreateAs = 0;
    std::string BackupSaveToFileFullPath;
    std::string RestoreFileFullPath;
  };

  uint8_t TransferType() const { return LocalOptions.TransferType; }
  void SetTransferType(uint8_t Value) { LocalOptions.TransferType = Value; }
  char DriveLetter() const { return LocalOptions.DriveLetter; }
  void SetDriveLetter(char Value) { LocalOptions.DriveLetter = Value; }
  const std::string& PhysicalDrivePath() const { return LocalOptions.PhysicalDrivePath; }
  void SetPhysicalDrivePath(const std::string& Value) { LocalOptions.PhysicalDrivePath = Value; }
  uint8_t BackupCreateAs() const { return LocalOptions.BackupCreateAs; }
  void SetBackupCreateAs(uint8_t Value) { LocalOptions.BackupCreateAs = Value; }
  const std::string& BackupSaveToFileFullPath() const { return LocalOptions.BackupSaveToFileFullPath; }
  void SetBackupSaveToFileFullPath(const std::string& Value) {
    LocalOptions.BackupSaveToFileFullPath = Value;
  }
  const std::string& RestoreFileFullPath() const { return LocalOptions.RestoreFileFullPath; }
  void SetRestoreFileFullPath(const std::string& Value) { LocalOptions.RestoreFileFullPath = Value; }
  const TLocalOptions& DataWhole() const { return LocalOptions; }

 private:
  TLocalOptions LocalOptions;
};
