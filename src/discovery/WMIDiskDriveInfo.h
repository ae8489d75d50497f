// The disk-drive query: every physical disk of the machine as a TDiskDriveData record.
#pragma once

#include "discovery/WMIBase.h"
#include "discovery/WMIDiskDriveInfoHeaders.h"

class TDiskDriveInfo : public TWMIBase {
 public:
  std::string WMIClass() const override { return "Win32_DiskDrive"; }
  std::string WMINamespace() const override { return "root\\cimv2"; }
  const TDiskDriveData& DiskDriveData() const { return FDiskDriveData; }

 protected:
  void DataClear() override;
  void DataLoad() override;

 private:
  TDiskDriveData FDiskDriveData;
};
