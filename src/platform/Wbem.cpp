/*
 * Answers the disk-drive query from this machine's disk list. WbemLocatorCreate gives a locator
 * whose ConnectServer accepts only the local machine and the root\cimv2 namespace. The services it
 * returns run only "SELECT * FROM Win32_DiskDrive". ExecQuery renders each disk of DiskDevicesList
 * through DiskDriveObjectText, numbering them from 0 in list order.
 */
#include "platform/Wbem.h"

#include <unistd.h>

#include <algorithm>
#include <climits>

#include "platform/DiskDevices.h"
#include "platform/Exceptions.h"
#include "platform/Strings.h"

namespace platform {
namespace {

constexpr const char* kDiskDriveQuery = "SELECT * FROM Win32_DiskDrive";

// Doubles each backslash and wraps the text in double quotes: a\b becomes "a\\b".
std::string Quoted(const std::string& text) {
  std::string escaped = "\"";
  for (char c : text) {
    if (c == '\\') escaped += '\\';
    escaped += c;
  }
  return escaped + "\"";
}

std::string HostName() {
  char name[HOST_NAME_MAX + 1] = {};
  // One byte less than the zeroed buffer is passed, so the text stays terminated even when the
  // name is cut; a failure gives an empty name.
  return gethostname(name, sizeof name - 1) == 0 ? std::string(name) : std::string();
}

class DiskListServices : public WbemServices {
 public:
  std::vector<std::string> ExecQuery(const std::string& Query) override {
    // The query is compared without regard to case, but must otherwise match exactly.
    if (!SameText(Query, kDiskDriveQuery)) throw Exception("Invalid query: " + Query);
    std::vector<std::string> texts;
    uint32_t index = 0;
    for (const DiskDevice& disk : DiskDevicesList()) texts.push_back(DiskDriveObjectText(disk, index++));
    return texts;
  }
};

class DiskListLocator : public WbemLocator {
 public:
  std::shared_ptr<WbemServices> ConnectServer(const std::string& Server,
                                              const std::string& Namespace) override {
    // An empty server, ".", "localhost" or this host's name all mean the local machine; any other
    // server fails as unreachable.
    if (!Server.empty() && Server != "." && !SameText(Server, "localhost") && !SameText(Server, HostName())) {
      throw Exception("The RPC server is unavailable: " + Server);
    }
    if (!SameText(Namespace, "root\\cimv2")) throw Exception("Invalid namespace: " + Namespace);
    return std::make_shared<DiskListServices>();
  }
};

}  // namespace

WbemServices::~WbemServices() = default;
WbemLocator::~WbemLocator() = default;

std::shared_ptr<WbemLocator> WbemLocatorCreate() { return std::make_shared<DiskListLocator>(); }

std::string DiskDriveObjectText(const DiskDevice& Disk, uint32_t Index) {
  std::vector<std::pair<std::string, std::string>> properties;
  const auto add = [&properties](const char* Name, std::string Value) {
    properties.emplace_back(Name, std::move(Value));
  };
  // Cylinders are rounded down: 1,000,204,886,016 bytes at 512 per sector are 1,953,525,168
  // sectors; with 255 heads and 63 sectors per track, 16,065 per cylinder, that gives 121,601
  // cylinders and TotalSectors 1,953,520,065. A zero sectors-per-cylinder gives 0 cylinders.
  const int64_t sectorsPerCylinder = static_cast<int64_t>(Disk.TracksPerCylinder) * Disk.SectorsPerTrack;
  const int64_t cylinders = sectorsPerCylinder > 0 ? Disk.Size / Disk.BytesPerSector / sectorsPerCylinder : 0;
  add("BytesPerSector", std::to_string(Disk.BytesPerSector));
  // Removable disks add capability 7 and its description.
  add("Capabilities", Disk.Removable ? "{3, 4, 7}" : "{3, 4}");
  add("CapabilityDescriptions",
      Disk.Removable ? "{\"Random Access\", \"Supports Writing\", \"Supports Removable Media\"}"
                     : "{\"Random Access\", \"Supports Writing\"}");
  add("Caption", Quoted(Disk.Caption));
  add("ConfigManagerErrorCode", "0");
  add("ConfigManagerUserConfig", "FALSE");
  add("CreationClassName", Quoted("Win32_DiskDrive"));
  add("Description", Quoted("Disk drive"));
  add("DeviceID", Quoted(Disk.Path));
  // An empty revision, an empty serial or a zero signature leaves that property out instead of
  // writing an empty value.
  if (!Disk.Revision.empty()) add("FirmwareRevision", Quoted(Disk.Revision));
  add("Index", std::to_string(Index));
  add("InterfaceType", Quoted(Disk.InterfaceType));
  add("Manufacturer", Quoted("(Standard disk drives)"));
  add("MediaLoaded", Disk.MediaLoaded ? "TRUE" : "FALSE");
  add("MediaType", Quoted(Disk.Removable ? "Removable Media" : "Fixed hard disk media"));
  add("Model", Quoted(Disk.Caption));
  add("Name", Quoted(Disk.Path));
  add("Partitions", std::to_string(Disk.Partitions));
  add("PNPDeviceID", Quoted(Disk.PNPDeviceID));
  if (!Disk.Serial.empty()) add("SerialNumber", Quoted(Disk.Serial));
  if (Disk.Signature != 0) add("Signature", std::to_string(Disk.Signature));
  add("Status", Quoted("OK"));
  add("SystemCreationClassName", Quoted("Win32_ComputerSystem"));
  add("SystemName", Quoted(HostName()));
  // Without media the size and geometry properties are all left out.
  if (Disk.MediaLoaded) {
    add("SectorsPerTrack", std::to_string(Disk.SectorsPerTrack));
    // Size and the three totals are written quoted, the other numbers bare.
    add("Size", Quoted(std::to_string(Disk.Size)));
    add("TotalCylinders", Quoted(std::to_string(cylinders)));
    add("TotalHeads", std::to_string(Disk.TracksPerCylinder));
    add("TotalSectors", Quoted(std::to_string(cylinders * sectorsPerCylinder)));
    add("TotalTracks", Quoted(std::to_string(cylinders * Disk.TracksPerCylinder)));
    add("TracksPerCylinder", std::to_string(Disk.TracksPerCylinder));
  }
  // Ordered without regard to case, as the text form lists them.
  std::sort(properties.begin(), properties.end(),
            [](const auto& a, const auto& b) { return CompareTextInsensitive(a.first, b.first) < 0; });
  // After the sort, Partitions comes before PNPDeviceID, since "pa" sorts before "pn" when case is
  // ignored.
  std::string text = "\ninstance of Win32_DiskDrive\n{\n";
  // Each property becomes a tab-indented "Name = value;" line.
  for (const auto& [name, value] : properties) text += "\t" + name + " = " + value + ";\n";
  return text + "};\n";
}

}  // namespace platform
