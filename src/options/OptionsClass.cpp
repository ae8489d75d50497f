/*
 * Reads and writes the settings as one file laid out as the program file header, then the data
 * header, then the raw TGlobaloptions bytes, with accessors that reach fields at fixed offsets of
 * those bytes. The constructor chooses the data header's unique file ID from the kind and fills in
 * the defaults. Load runs LoadFile and turns its result into the damaged flag. LoadFile checks
 * both headers before it lays the stored bytes over fresh defaults. Save writes the same layout,
 * except in the restore module, which never writes.
 */
#include "options/OptionsClass.h"

#include <algorithm>
#include <exception>

#include "common/ProgramInfoClass.h"
#include "language/LanguageClass.h"
#include "log/LogClass.h"
#include "platform/FileApi.h"
#include "platform/FileStream.h"
#include "platform/Strings.h"

namespace {

// The expected unique file ID in FileDataHeader, which DataHeaderCheck passes on to
// TFileDataHeader::Check; the two kinds of options file get different IDs.
constexpr uint32_t kWizardOptionsFileID = 100;
constexpr uint32_t kRestoreModuleOptionsFileID = 0;
// Where the settings bytes begin, after the two headers and in the order Save writes them.
constexpr int64_t kRecordOffset = TFileHeaderData::Size + TFileDataHeader::Size;

// The endpoints of the online services, which are not built: hosts that can never resolve.
constexpr const char* kUpdatesHost = "updates.velloran.invalid";
constexpr const char* kFeedbackHost = "feedback.velloran.invalid";
constexpr const char* kAdvertisingHost = "offers.velloran.invalid";

// LoadFile logs through this under the fixed source "Options" with code 0, while Save builds its
// source and texts with LanguageText.
void Record(uint8_t level, uint8_t type, const std::string& text) {
  ProgramLogRecord(level, type, "Options", 0, text);
}

}  // namespace

// A short string is a length byte at offset followed by the text. One byte caps the length at 255,
// so a read stays inside the 256-byte slot: SkinName uses byte 15 for its length, 16..270 for its
// text, and the next field is at 271.
std::string TGlobaloptions::ShortString(size_t offset) const {
  const size_t length = bytes_[offset];
  return std::string(reinterpret_cast<const char*>(bytes_.data() + offset + 1), length);
}

// Cutting to 255 keeps the length within one byte and the text within its slot; "Default" stores 7
// at offset 15 and its seven bytes at 16..22.
void TGlobaloptions::SetShortString(size_t offset, const std::string& v) {
  const size_t length = std::min<size_t>(v.size(), ShortStringSize - 1);
  bytes_[offset] = static_cast<uint8_t>(length);
  std::memcpy(bytes_.data() + offset + 1, v.data(), length);
}

// A server slot is a 256-byte short string and then a uint16 port, 258 bytes in all;
// UpdatesOptions at 530 has its port at 786..787, so FeedbackOptions starts at 788.
TServerOptions TGlobaloptions::Server(size_t offset) const {
  return {ShortString(offset), Get<uint16_t>(offset + ShortStringSize)};
}

void TGlobaloptions::SetServer(size_t offset, const TServerOptions& v) {
  SetShortString(offset, v.Server);
  Set<uint16_t>(offset + ShortStringSize, v.Port);
}

TOptions::TOptions(TOptionsKind Kind) : FKind(Kind) {
  FileDataHeader = {0, 0, Kind == TOptionsKind::Wizard ? kWizardOptionsFileID : kRestoreModuleOptionsFileID};
  SetAllToDefault();
}

// LoadFile also calls this just before reading. Logs are on for the wizard in every case and for
// the restore module only in an engineering release. The frame size is 512 KiB (524288) and the
// write buffer is 4 MiB (4194304).
void TOptions::SetAllToDefault() {
  const bool engineering = ProgramInfoInUse().Data().IngerearingRelease;
  Data.SetTransparencyEffectsOn(true);
  Data.SetTransparencyValue(200);
  Data.SetLanguageID(1033);
  Data.SetLanguageDefaultID(1033);
  Data.SetLogsActive(FKind == TOptionsKind::Wizard || engineering);
  Data.SetLogsLavel(engineering ? 2 : 0);
  Data.SetUse3rdPartyUtilities(true);
  Data.SetSkinName("Default");
  Data.SetUseBasicTypeProfilesShell(true);
  Data.SetProfilesSavepathType(0);
  Data.SetProfilesSavepath("C:\\");
  Data.SetStartAsMaster(false);
  Data.SetUpdatesOptions({kUpdatesHost, 6877});
  Data.SetFeedbackOptions({kFeedbackHost, 3827});
  Data.SetAdvertisingOptions({kAdvertisingHost, 2377});
  Data.SetStatisticsOn(true);
  Data.SetAutoUpdateOn(true);
  Data.SetFormatWarinigLavel(1);
  Data.SetCAPTCHAUse(false);
  Data.SetAboutToGoToTheInternetWindowsActive(true);
  Data.SetSendStatisticalDataToKestrova(true);
  Data.SetEnumerateUSBOnly(true);
  Data.SetFrameSize(524288);
  Data.SetFramesCacheApplicable(true);
  Data.SetWriteBufferEnabled(true);
  Data.SetWriteBufferSize(4194304);
  Data.SetContainerEncryption(true);
}

// Any std::exception thrown while making the folder, creating the file or writing it is logged as
// an error and gives false.
bool TOptions::Save() {
  if (FKind == TOptionsKind::RestoreModule) return true;
  const std::string source = LanguageText("Log - Options");
  ProgramLogRecord(2, kLogActionInfo, source, 0, LanguageText("Log - Options - Saving data file"));
  // The same order that LoadFile and kRecordOffset expect: program header, data header, then the
  // record.
  std::string bytes = ProgramInfoInUse().FileHeader().ToBytes() + FileDataHeader.ToBytes();
  bytes.append(reinterpret_cast<const char*>(Data.Bytes().data()), Data.Bytes().size());
  try {
    // A folder that cannot be made fails the create below, which is reported.
    (void)platform::ForceDirectories(LocalOptions.OptionsFolder);
    platform::FileStream file(OptionsFileNameGet(), platform::fmCreate);
    file.Write(bytes.data(), bytes.size());
    file.Close();
  } catch (const std::exception&) {
    ProgramLogRecord(0, kLogActionError, source, 0, LanguageText("Log - Options - Error saving data file"));
    return false;
  }
  ProgramLogRecord(2, kLogActionInfo, source, 0, LanguageText("Log - Options - Data file saved"));
  return true;
}

// The damaged flag is true whenever LoadFile returns false, whichever step failed.
bool TOptions::Load() {
  const bool loaded = LoadFile();
  LocalOptions.OptionsDamaged = !loaded;
  return loaded;
}

bool TOptions::LoadFile() {
  const std::string path = OptionsFileNameGet();
  // A missing file leaves Data untouched and only gives a warning.
  if (!platform::FileExists(path)) {
    Record(0, kLogActionWarning, "Options file doesn't exists - defaults loaded");
    return false;
  }
  try {
    platform::FileStream file(path, platform::fmOpenRead | platform::fmShareDenyWrite);
    TFileHeaderFileStream stream(file);
    const TProgramInfo& info = ProgramInfoInUse();
    // Preset so that a failed check which sets no code is reported as an unknown error.
    uint32_t code = TFileHeaderCheckReturnCode::UnknownError;
    if (!info.FileHeaderCheck(stream, TFileHeaderCheckOptions{}, code)) {
      // Only header codes below ProgramVersionMainIncorrect stop the load. An unknown error or a
      // version mismatch is only warned about, and reading goes on.
      if (code == TFileHeaderCheckReturnCode::UnknownError) {
        Record(1, kLogActionWarning, "Error loading data file - unknown error");
      } else if (code >= TFileHeaderCheckReturnCode::ProgramVersionMainIncorrect) {
        Record(1, kLogActionWarning,
               "Warning at loading data file - incorrect version code 0x" + platform::Hex8(code));
      } else {
        Record(0, kLogActionError,
               "Error loading data file - incorrect program header code 0x" + platform::Hex8(code));
        return false;
      }
    }
    // The data header follows the program header at once, and here neither its structure version
    // nor its file ID is ignored.
    if (!DataHeaderCheck(stream, TFileHeaderData::Size, false, false, code)) {
      Record(0, kLogActionError,
             "Error loading data file - incorrect file header code 0x" + platform::Hex8(code));
      return false;
    }
    SetAllToDefault();
    // A shorter record (an older layout) keeps the defaults behind its end.
    file.SetPosition(kRecordOffset);
    file.Read(Data.Bytes().data(), Data.Bytes().size());
  } catch (const std::exception& e) {
    Record(0, kLogActionError, std::string("Error loading data file (") + e.what() + ")");
    return false;
  }
  Record(2, kLogActionInfo, "Options loaded");
  return true;
}

// ResultCode is filled in whatever the outcome; the answer is true only for the OK code.
bool TOptions::DataHeaderCheck(TFileHeaderStream& Stream, int64_t StartOffset,
                               bool IgnoreDataStructureVersion, bool IgnoreUnicleFileID,
                               uint32_t& ResultCode) const {
  ResultCode = TFileDataHeader::Check(Stream, StartOffset, FileDataHeader.UnicleFileID,
                                      IgnoreDataStructureVersion, IgnoreUnicleFileID);
  return ResultCode == TFileDataHeaderCheckOptionsReturnCode::OK;
}
