// The disk-drive query on captured text forms: how each property is read from an instance's text, the
// conversions, the selection of instances and its errors, and the text this machine's disk list renders.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "discovery/DriveInformationClass.h"
#include "discovery/WMIDiskDriveInfo.h"
#include "platform/DiskDevices.h"
#include "platform/Times.h"
#include "platform/Wbem.h"

namespace {

// Serves fixed instance texts, as a management service would.
class CapturedServices : public platform::WbemServices {
 public:
  explicit CapturedServices(std::vector<std::string> Texts) : texts(std::move(Texts)) {}
  // Records every query it is given and answers each one with the same captured texts, whatever
  // the query says, so a test can check the query text afterwards.
  std::vector<std::string> ExecQuery(const std::string& Query) override {
    queries.push_back(Query);
    return texts;
  }
  std::vector<std::string> texts;
  std::vector<std::string> queries;
};

// Hands out one shared services object and notes each connection as the server and namespace
// joined by a space. With no services it fails the way a refused connection would, raising a
// platform::Exception whose text the query is expected to pass on.
class CapturedLocator : public platform::WbemLocator {
 public:
  explicit CapturedLocator(std::shared_ptr<platform::WbemServices> Services)
      : services(std::move(Services)) {}
  std::shared_ptr<platform::WbemServices> ConnectServer(const std::string& Server,
                                                        const std::string& Namespace) override {
    connections.push_back(Server + " " + Namespace);
    if (services == nullptr) throw platform::Exception("Access is denied.");
    return services;
  }
  std::shared_ptr<platform::WbemServices> services;
  std::vector<std::string> connections;
};

// A USB stick as a Windows machine renders it.
const char* const kUsbStick = R"MOF(
instance of Win32_DiskDrive
{
	BytesPerSector = 512;
	Capabilities = {3, 4, 7};
	CapabilityDescriptions = {"Random Access", "Supports Writing", "Supports Removable Media"};
	Caption = "SanDisk Cruzer Blade USB Device";
	ConfigManagerErrorCode = 0;
	ConfigManagerUserConfig = FALSE;
	CreationClassName = "Win32_DiskDrive";
	Description = "Disk drive";
	DeviceID = "\\\\.\\PHYSICALDRIVE1";
	FirmwareRevision = "1.00";
	Index = 1;
	InstallDate = "20240517093012.000000+120";
	InterfaceType = "USB";
	Manufacturer = "(Standard disk drives)";
	MediaLoaded = TRUE;
	MediaType = "Removable Media";
	Model = "SanDisk Cruzer Blade USB Device";
	Name = "\\\\.\\PHYSICALDRIVE1";
	Partitions = 1;
	PNPDeviceID = "USBSTOR\\DISK&VEN_SANDISK&PROD_CRUZER_BLADE&REV_1.00\\4C530001230715117190&0";
	SCSIBus = 0;
	SCSILogicalUnit = 0;
	SCSIPort = 0;
	SCSITargetId = 0;
	SectorsPerTrack = 63;
	SerialNumber = "4C530001230715117190";
	Signature = 3735928559;
	Size = "32008830976";
	Status = "OK";
	SystemCreationClassName = "Win32_ComputerSystem";
	SystemName = "OFFICE-PC";
	TotalCylinders = "3891";
	TotalHeads = 255;
	TotalSectors = "62508915";
	TotalTracks = "992205";
	TracksPerCylinder = 255;
};
)MOF";

// A disk whose values test the conversion rules: an empty quoted caption and size, a boolean
// written as 1, a signature that is no number, and most properties left out.
const char* const kOddDisk = R"MOF(
instance of Win32_DiskDrive
{
	Caption = "";
	DeviceID = "\\\\.\\PHYSICALDRIVE0";
	InterfaceType = "IDE";
	MediaLoaded = 1;
	Signature = not-a-number;
	Size = "";
};
)MOF";

class DiskDriveQuery : public ::testing::Test {
 protected:
  // Builds fresh captured services and a locator on each call and gives the locator to the
  // fixture's query. The fixture keeps both so that a test can inspect the recorded connections
  // and queries afterwards.
  TDiskDriveInfo& Query(std::vector<std::string> texts) {
    services = std::make_shared<CapturedServices>(std::move(texts));
    locator = std::make_shared<CapturedLocator>(services);
    query.SetLocator(locator);
    return query;
  }
  std::shared_ptr<CapturedServices> services;
  std::shared_ptr<CapturedLocator> locator;
  TDiskDriveInfo query;
};

TEST_F(DiskDriveQuery, ActivatingConnectsRunsTheQueryAndLoadsTheFirstInstance) {
  TDiskDriveInfo& q = Query({kUsbStick, kOddDisk});
  q.SetActive(true);
  // Activation connects once to the local server "." in root\cimv2 and runs one query for all disk
  // drives.
  EXPECT_EQ(locator->connections, std::vector<std::string>{". root\\cimv2"});
  EXPECT_EQ(services->queries, std::vector<std::string>{"SELECT * FROM Win32_DiskDrive"});
  EXPECT_TRUE(q.Connected());
  EXPECT_TRUE(q.Active());
  // Instances are counted from 1, so after activation the first of the two texts is selected and
  // loaded.
  EXPECT_EQ(q.ObjectsCount(), 2);
  EXPECT_EQ(q.ObjectIndex(), 1);
  EXPECT_EQ(q.ComponentCaption(), "SanDisk Cruzer Blade USB Device");

  const TDiskDriveData& d = q.DiskDriveData();
  EXPECT_EQ(d.FInterfaceType, "USB");
  EXPECT_EQ(d.FDeviceID, "\\\\.\\PHYSICALDRIVE1");
  EXPECT_EQ(d.FPNPDeviceID, "USBSTOR\\DISK&VEN_SANDISK&PROD_CRUZER_BLADE&REV_1.00\\4C530001230715117190&0");
  // Size is a quoted string in the text yet reads as a 64-bit number; the signature lies above the
  // signed 32-bit range and reads as unsigned.
  EXPECT_EQ(d.FSize, 32008830976);
  EXPECT_EQ(d.FSignature, 3735928559u);
  EXPECT_EQ(d.FIndex, 1u);
  EXPECT_EQ(d.FTotalCylinders, 3891);
  EXPECT_EQ(d.FTotalHeads, 255u);
  EXPECT_TRUE(d.FMediaLoaded);
  EXPECT_FALSE(d.FConfigManagerUserConfig);
  EXPECT_EQ(d.FCapabilitiesAsString, "{3, 4, 7}");
  EXPECT_EQ(d.FFirmwareRevision, "1.00");
  // The text holds the time 09:30:12, yet the converted install date has hour 0, so only the date
  // part of the value reaches FInstallDate.
  const platform::SYSTEMTIME installed = platform::DateTimeToSystemTime(d.FInstallDate);
  EXPECT_EQ(installed.wYear, 2024);
  EXPECT_EQ(installed.wMonth, 5);
  EXPECT_EQ(installed.wDay, 17);
  EXPECT_EQ(installed.wHour, 0);
  // The first line holding "Name = " is the one of CreationClassName.
  EXPECT_EQ(d.FName, "Win32_DiskDrive");
  EXPECT_EQ(d.FSystemName, "OFFICE-PC");
  // Availability has no line in the text, so it stays zero.
  EXPECT_EQ(d.FAvailability, 0);
}

TEST_F(DiskDriveQuery, OddValuesConvertAsTheRulesSay) {
  TDiskDriveInfo& q = Query({kUsbStick, kOddDisk});
  q.SetActive(true);
  // Selecting the second instance reloads every field. Properties absent from that text come back
  // zero or empty rather than keeping the first disk's values, as the last three checks show.
  q.SetObjectIndex(2);
  const TDiskDriveData& d = q.DiskDriveData();
  // Both the unparsable signature and the empty quoted size read as 666, the value the query gives
  // a number it cannot parse.
  EXPECT_EQ(d.FSignature, 666u);
  // An empty quoted value keeps its semicolon; a quoted empty number is not a number.
  EXPECT_EQ(d.FCaption, ";");
  EXPECT_EQ(d.FSize, 666);
  // A boolean written as 1 counts as true, while a word such as MAYBE raises, as the
  // malformed-value test shows.
  EXPECT_TRUE(d.FMediaLoaded);
  EXPECT_EQ(d.FDeviceID, "\\\\.\\PHYSICALDRIVE0");
  EXPECT_EQ(d.FInstallDate, 0);
  EXPECT_EQ(d.FIndex, 0u);
  EXPECT_EQ(d.FSerialNumber, "");
}

// With no instances, activation still succeeds, but no index is selected (0) and nothing is
// loaded, so the data and the caption stay empty.
TEST_F(DiskDriveQuery, NoDisksMeansNoInstanceAndNoLoad) {
  TDiskDriveInfo& q = Query({});
  q.SetActive(true);
  EXPECT_TRUE(q.Active());
  EXPECT_EQ(q.ObjectsCount(), 0);
  EXPECT_EQ(q.ObjectIndex(), 0);
  EXPECT_EQ(q.DiskDriveData().FCaption, "");
  EXPECT_EQ(q.ComponentCaption(), "");
}

TEST_F(DiskDriveQuery, SelectionErrorsLeaveNoInstance) {
  struct Case {
    bool activate;
    int32_t index;
    const char* message;
  };
  // Valid indices run from 1 to the instance count (2 here), so 0, -1 and 3 are out of bounds. A
  // query that was never activated reports that it is not connected before any index check.
  for (const Case& c : {Case{false, 1, "Not connected / create specific type"},
                        Case{true, 3, "Index out of bounds / create specific type"},
                        Case{true, 0, "Index out of bounds / create specific type"},
                        Case{true, -1, "Index out of bounds / create specific type"}}) {
    TDiskDriveInfo q;
    q.SetLocator(std::make_shared<CapturedLocator>(
        std::make_shared<CapturedServices>(std::vector<std::string>{kUsbStick, kOddDisk})));
    if (c.activate) q.SetActive(true);
    // Selecting 2 first lets the zero case show that a refused selection clears an index that was
    // valid, not just leaves an unset one at 0.
    if (c.activate && c.index == 0) q.SetObjectIndex(2);
    try {
      q.SetObjectIndex(c.index);
      ADD_FAILURE() << "index " << c.index << " was accepted";
    } catch (const EWMIException& e) {
      EXPECT_STREQ(e.what(), c.message);
    }
    EXPECT_EQ(q.ObjectIndex(), 0);
  }
}

// After deactivation the instances are dropped and the error names the inactive component, unlike
// the never-activated case above, which reports no connection.
TEST_F(DiskDriveQuery, ConnectedButInactiveRefusesSelection) {
  TDiskDriveInfo& q = Query({kUsbStick});
  q.SetActive(true);
  q.SetActive(false);
  EXPECT_EQ(q.ObjectsCount(), 0);
  EXPECT_TRUE(q.AllProperties().empty());
  EXPECT_THROW(q.SetObjectIndex(1), EWMIException);
  try {
    q.SetObjectIndex(1);
  } catch (const EWMIException& e) {
    EXPECT_STREQ(e.what(), "Component not activated / create specific type");
  }
}

TEST_F(DiskDriveQuery, AFailingConnectionRaisesItsReason) {
  // The query turns the locator's failure into an EWMIException with the same text and is left
  // neither connected nor active.
  query.SetLocator(std::make_shared<CapturedLocator>(nullptr));
  try {
    query.SetActive(true);
    ADD_FAILURE() << "the connection did not fail";
  } catch (const EWMIException& e) {
    EXPECT_STREQ(e.what(), "Access is denied.");
  }
  EXPECT_FALSE(query.Connected());
  EXPECT_FALSE(query.Active());
}

TEST_F(DiskDriveQuery, AMalformedBooleanOrDateRaises) {
  // Each text holds one malformed line. Activation loads the first instance, so the bad boolean or
  // date raises from SetActive itself.
  for (const char* text : {"\nMediaLoaded = MAYBE;\n", "\nInstallDate = \"2024xx17\";\n"}) {
    TDiskDriveInfo q;
    q.SetLocator(std::make_shared<CapturedLocator>(
        std::make_shared<CapturedServices>(std::vector<std::string>{text})));
    EXPECT_THROW(q.SetActive(true), EWMIException) << text;
  }
}

// Renders a disk as instance text and reads it back through the query. The path, caption and
// device id hold backslashes and quotes, so the escaping in the rendering and the unescaping in
// the reading must match for the equalities to hold.
TEST(DiskDriveText, TheRenderedTextOfADiskReadsBackAsTheDisk) {
  platform::DiskDevice disk;
  disk.Path = "/tmp/drives\\odd \"name\".img";
  disk.InterfaceType = "USB";
  disk.Caption = "Virtual USB drive odd \"name\".img";
  disk.PNPDeviceID = "VIRTUAL\\DISK&VEN_VELLORAN&PROD_VIRTUAL_USB_DRIVE\\" + disk.Path;
  disk.Revision = "1.00";
  disk.Serial = "AA55";
  disk.Removable = true;
  disk.MediaLoaded = true;
  disk.Size = 6000000000;
  disk.Partitions = 2;
  disk.Signature = 0xCAFEBABE;
  // 3 becomes the instance's Index property, read back below as FIndex.
  const std::string text = platform::DiskDriveObjectText(disk, 3);

  TDiskDriveInfo q;
  q.SetLocator(
      std::make_shared<CapturedLocator>(std::make_shared<CapturedServices>(std::vector<std::string>{text})));
  q.SetActive(true);
  const TDiskDriveData& d = q.DiskDriveData();
  EXPECT_EQ(d.FDeviceID, disk.Path);
  EXPECT_EQ(d.FPNPDeviceID, disk.PNPDeviceID);
  EXPECT_EQ(d.FCaption, disk.Caption);
  EXPECT_EQ(d.FInterfaceType, "USB");
  EXPECT_EQ(d.FSize, 6000000000);
  EXPECT_EQ(d.FIndex, 3u);
  EXPECT_EQ(d.FPartitions, 2u);
  EXPECT_EQ(d.FSignature, 0xCAFEBABEu);
  EXPECT_EQ(d.FSerialNumber, "AA55");
  // The rendering gives this disk 512-byte sectors, 255 heads, 63 sectors per track and whole
  // cylinders that fit the size. 6000000000 bytes holds 729 cylinders of 16065 sectors (5996229120
  // bytes), while 730 cylinders would exceed it.
  EXPECT_EQ(d.FBytesPerSector, 512u);
  EXPECT_EQ(d.FTotalHeads, 255u);
  EXPECT_EQ(d.FSectorsPerTrack, 63u);
  EXPECT_EQ(d.FTotalSectors, d.FTotalCylinders * 255 * 63);
  EXPECT_LE(d.FTotalSectors * 512, d.FSize);
  EXPECT_TRUE(d.FMediaLoaded);
  EXPECT_EQ(d.FMediaType, "Removable Media");
}

// LookupCheck accepts an id only when the list is non-empty and the id is below both the count and
// 256. So 255 of 400 passes; 256 and 300 of 400 fail with code 1, as does 3 of 3; any id of an
// empty list fails with code 2.
TEST(DriveInformationLookups, ErrorCodesFollowTheCountAndTheLimit) {
  struct Case {
    uint32_t id;
    uint32_t count;
    bool found;
    uint32_t code;
  };
  for (const Case& c :
       {Case{0, 1, true, 0}, Case{255, 400, true, 0}, Case{300, 400, false, 1}, Case{256, 400, false, 1},
        Case{3, 3, false, 1}, Case{0, 0, false, 2}, Case{7, 0, false, 2}}) {
    // Preset to 99 so that each case proves the code is written, with 0 on success.
    uint32_t code = 99;
    EXPECT_EQ(TDriveInformation::LookupCheck(c.id, c.count, code), c.found) << c.id << " of " << c.count;
    EXPECT_EQ(code, c.code) << c.id << " of " << c.count;
  }
  TDriveInformation empty;
  TVolumeInformation volume;
  uint32_t code = 0;
  // An empty information object refuses even id 0 and reports the empty-list code.
  EXPECT_FALSE(empty.VolumeByIDGet(0, volume, code));
  EXPECT_EQ(code, kDriveInformationErrorListEmpty);
}

}  // namespace
