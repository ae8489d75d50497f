/*
 * Runs the drive search, marks each disk that holds the running system, and prints the result as
 * text or JSON for the drives command. It also turns a drive letter such as E: into the device
 * path of the disk that holds that volume, searching every disk. The search reports each disk
 * through a callback that fills the list while the collection runs.
 */
#include "cli/CliDrivesClass.h"

#include <cctype>
#include <cstdio>
#include <sstream>
#include <vector>

#include "cli/CliCommandsClass.h"
#include "discovery/DriveInformationClass.h"
#include "discovery/DriveSizeText.h"
#include "platform/SystemDisk.h"
#include "platform/VolumeTable.h"

namespace {

struct TCliDrive {
  TFullDriveinformation Drive;
  // The disk holds the running system and is never offered as a target; SystemWhy says why.
  bool SystemDisk = false;
  std::string SystemWhy;
};

std::string JsonText(const std::string& text) {
  std::string quoted = "\"";
  for (const char c : text) {
    if (c == '"' || c == '\\') {
      quoted += '\\';
      quoted += c;
    } else if (static_cast<unsigned char>(c) < 0x20) {
      char escaped[8];
      std::snprintf(escaped, sizeof escaped, "\\u%04x", static_cast<unsigned>(c));
      quoted += escaped;
    } else {
      quoted += c;
    }
  }
  return quoted + "\"";
}

// The length comes from the volume table, looked up by the first character of the drive name. An
// unnamed or unknown volume gives 0.
int64_t VolumeLength(const TVolumeInformation& Volume) {
  platform::VolumeEntry entry;
  if (Volume.DriveName.empty() || !platform::VolumeTable::Instance().Find(Volume.DriveName.front(), entry))
    return 0;
  return static_cast<int64_t>(entry.Length);
}

// The readable size is followed by the exact byte count in brackets.
std::string SizeText(int64_t Size) { return DriveSizeToText(Size) + " (" + std::to_string(Size) + " bytes)"; }

void TextPrint(const std::vector<TCliDrive>& Drives) {
  for (const TCliDrive& drive : Drives) {
    const TDiskDriveData& disk = drive.Drive.PhisicalDrive;
    std::printf("%s: %s\n", disk.FDeviceID.c_str(), disk.FCaption.c_str());
    if (drive.SystemDisk) std::printf("    system disk, never a target: %s\n", drive.SystemWhy.c_str());
    std::printf("    interface %s, %s\n", disk.FInterfaceType.c_str(),
                disk.FMediaLoaded ? SizeText(disk.FSize).c_str() : "no medium");
    if (drive.Drive.LogicalDriveArray.empty()) std::printf("    no volumes\n");
    for (const TVolumeInformation& volume : drive.Drive.LogicalDriveArray) {
      const TDOSInformation& dos = volume.DOSInformation;
      std::printf("    %s  %s, %s, %s\n", volume.DriveName.c_str(),
                  dos.VolumeName.empty() ? "no label" : ("label " + dos.VolumeName).c_str(),
                  dos.FileSystemName.empty() ? "unknown file system" : dos.FileSystemName.c_str(),
                  SizeText(VolumeLength(volume)).c_str());
    }
  }
}

void JsonPrint(const std::vector<TCliDrive>& Drives) {
  std::ostringstream out;
  out << "[";
  for (size_t i = 0; i < Drives.size(); ++i) {
    const TDiskDriveData& disk = Drives[i].Drive.PhisicalDrive;
    // The first object follows the opening bracket on a new line, and each later one follows a
    // comma and a line end.
    out << (i == 0 ? "\n" : ",\n") << "  {\"device\": " << JsonText(disk.FDeviceID)
        << ", \"caption\": " << JsonText(disk.FCaption)
        << ", \"interface\": " << JsonText(disk.FInterfaceType)
        << ", \"mediaLoaded\": " << (disk.FMediaLoaded ? "true" : "false") << ", \"size\": " << disk.FSize
        << ", \"sizeText\": " << JsonText(DriveSizeToText(disk.FSize))
        << ", \"systemDisk\": " << (Drives[i].SystemDisk ? "true" : "false") << ", \"volumes\": [";
    const std::vector<TVolumeInformation>& volumes = Drives[i].Drive.LogicalDriveArray;
    for (size_t v = 0; v < volumes.size(); ++v) {
      const int64_t length = VolumeLength(volumes[v]);
      // Only the first two characters of the drive name are written as the letter.
      out << (v == 0 ? "" : ", ") << "{\"letter\": " << JsonText(volumes[v].DriveName.substr(0, 2))
          << ", \"label\": " << JsonText(volumes[v].DOSInformation.VolumeName)
          << ", \"fileSystem\": " << JsonText(volumes[v].DOSInformation.FileSystemName)
          << ", \"size\": " << length << ", \"sizeText\": " << JsonText(DriveSizeToText(length)) << "}";
    }
    out << "]}";
  }
  // An empty list prints [] on one line.
  out << (Drives.empty() ? "]\n" : "\n]\n");
  std::fputs(out.str().c_str(), stdout);
}

// Every disk the drive search finds (USB drives alone unless All), each with its volumes.
std::vector<TCliDrive> CliDrivesFind(bool All) {
  std::vector<TCliDrive> drives;
  TDriveInformation information;
  information.SetOnUnitedFound([&](const TFullDriveinformation& Drive) {
    // DriveInformationListed is told whether to keep USB drives alone.
    if (!DriveInformationListed(Drive.PhisicalDrive, !All)) return;
    TCliDrive drive;
    drive.Drive = Drive;
    // Every kept disk is checked, so a system disk is still listed, only marked.
    drive.SystemDisk = platform::DiskHoldsRunningSystem(Drive.PhisicalDrive.FDeviceID, drive.SystemWhy);
    drives.push_back(drive);
  });
  // The callback runs during this collection and has filled drives by the time it returns.
  information.PhysicalDisksAndVolumesCollect();
  return drives;
}

}  // namespace

// Failing to list the drives is an error exit; an empty list is still a success.
int CliDrives(const TCliArguments& A) {
  std::vector<TCliDrive> drives;
  try {
    drives = CliDrivesFind(A.All);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "velloran-cli: the drives cannot be listed: %s\n", e.what());
    return kCliExitErrors;
  }
  if (A.Json) {
    JsonPrint(drives);
  } else if (drives.empty()) {
    std::printf(A.All ? "No drives found.\n" : "No USB drives found (--all lists every disk).\n");
  } else {
    TextPrint(drives);
  }
  return kCliExitSuccess;
}

bool CliDriveLetterParse(const std::string& Text, char& Letter) {
  if ((Text.size() != 2 && !(Text.size() == 3 && Text[2] == '\\')) || Text[1] != ':' ||
      !std::isalpha(static_cast<unsigned char>(Text[0]))) {
    return false;
  }
  Letter = static_cast<char>(std::toupper(static_cast<unsigned char>(Text[0])));
  return true;
}

// Searches every disk, not just the USB ones, so the letter of any listed volume resolves. The
// first disk found holding the letter wins.
bool CliDriveLetterDisk(char Letter, std::string& DiskPath, std::string& Error) {
  for (const TCliDrive& drive : CliDrivesFind(true)) {
    for (const TVolumeInformation& volume : drive.Drive.LogicalDriveArray) {
      if (volume.DriveName.front() != Letter) continue;
      DiskPath = drive.Drive.PhisicalDrive.FDeviceID;
      return true;
    }
  }
  Error =
      std::string(1, Letter) + ": is not a drive letter of any listed drive (see velloran-cli drives --all)";
  return false;
}
