/*
 * Finds the available languages, loads the chosen one together with the default, and answers text
 * lookups from them. LanguageFind fills the language list from one of two sources: packages in the
 * language folder, each opened and checked against the program's own information, or a list
 * resource compiled into the program. LanguageLoad and LanguageLoadAuto refuse IDs missing from
 * that list, so LanguageFind must run first. Loaded packages or resource tables sit behind the
 * mutex and are swapped in or out in one locked step, while the slow loading and unloading happen
 * outside it. StringGet asks the language in use, then the default, then returns
 * kLanguageErrorText.
 */
#include "language/LanguageClass.h"

#include <algorithm>
#include <filesystem>
#include <vector>

#include "common/Globals.h"
#include "log/LogClass.h"
#include "platform/Resources.h"
#include "platform/Strings.h"
#include "platform/SystemInfo.h"

namespace {

const char* const kLogSource = "Language";
const char* const kResourceList = "LANGRESLIST";

// Reads the little-endian fields of a resource; every read fails instead of passing the end.
class TResourceReader {
 public:
  // The reader keeps a view, not a copy, so the resource bytes must outlive it; position_ only
  // ever moves forward.
  explicit TResourceReader(std::string_view data) : data_(data) {}

  bool AtEnd() const { return position_ >= data_.size(); }
  // This cannot wrap, because every read checks its size against this value before moving
  // position_ on.
  size_t Remaining() const { return data_.size() - position_; }

  bool ReadU32(uint32_t& value) {
    uint64_t wide;
    if (!ReadLE(4, wide)) return false;
    value = static_cast<uint32_t>(wide);
    return true;
  }
  bool ReadU64(uint64_t& value) { return ReadLE(8, value); }
  // A 64-bit byte length followed by that many bytes of UTF-16LE.
  bool ReadString(std::string& value) {
    uint64_t length;
    // The length counts bytes, not characters, and is checked against what is left before any
    // conversion. A length of 10 with 6 bytes left fails without converting anything.
    if (!ReadU64(length) || length > Remaining()) return false;
    value = platform::Utf16LEBytesToUtf8(data_.data() + position_, static_cast<size_t>(length));
    position_ += static_cast<size_t>(length);
    return true;
  }

 private:
  // Assembles size bytes lowest first: bytes 01 02 00 00 give 0x0201, which is 513. On a short
  // read neither value nor position_ changes.
  bool ReadLE(size_t size, uint64_t& value) {
    if (size > Remaining()) return false;
    value = 0;
    for (size_t i = 0; i < size; ++i) {
      value |= static_cast<uint64_t>(static_cast<unsigned char>(data_[position_ + i])) << (8 * i);
    }
    position_ += size;
    return true;
  }

  std::string_view data_;
  size_t position_ = 0;
};

// Record length, ID and three empty strings: the least a language record of the list takes.
constexpr size_t kSmallestListRecord = 8 + 4 + 3 * 8;

}  // namespace

TLanguageWorks::TLanguageWorks() = default;

// The packages still loaded are released quietly: the log may be gone before the service is.
TLanguageWorks::~TLanguageWorks() {
  // The in-use package is released before the default one; PackageRelease accepts an empty
  // pointer.
  for (auto* package : {&LocalVariables.LanguageDLLInUse, &LocalVariables.LanguageDLLDefault}) {
    if (*package) (*package)->SetProgramLog(nullptr);
    PackageRelease(*package);
  }
}

void TLanguageWorks::SetFolderPath(const std::string& value) {
  LocalOptions.LanguageFolder = value;
  // An empty value stays empty; "lang" becomes "lang/", and "lang/" is kept as it is.
  if (!value.empty() && value.back() != '/') LocalOptions.LanguageFolder += '/';
}

// Does nothing while no program log is set, so every caller may log without checking.
void TLanguageWorks::Log(uint8_t DetailLevel, uint8_t ActionType, const std::string& Text) const {
  if (LocalOptions.ProgramLog != nullptr) {
    LocalOptions.ProgramLog->RecordWithDetainLavelAdd(DetailLevel, ActionType, kLogSource, 0, Text);
  }
}

// Linear search returning the first entry with the ID. The pointer points into
// AvalibleLanguageArray and is good only until LanguageFind clears it.
const TLanguageInfo* TLanguageWorks::LanguageInfoFind(uint32_t ID) const {
  for (const TLanguageInfo& info : LocalVariables.AvalibleLanguageArray) {
    if (info.ID == ID) return &info;
  }
  return nullptr;
}

void TLanguageWorks::LanguageFind() {
  // The list is rebuilt from scratch. A WorkBy value other than the two known ones leaves it
  // empty, and then LanguageLoad refuses every ID.
  LocalVariables.AvalibleLanguageArray.clear();
  if (LocalOptions.WorkBy == kLanguageWorkByPackages) LanguageFindInPackages();
  if (LocalOptions.WorkBy == kLanguageWorkByResources) LanguageFindInResources();
}

// Only the information version, product code and program code are compared; other fields, such as
// the program version, may differ.
bool TLanguageWorks::PackageMatches(const TLanguageDLLWorks& Package) const {
  const TProgramInfoData& own = LocalOptions.ProgramInfoDataForCompere;
  const TProgramInfoData& found = Package.DLLInfoAsProgramInfo();
  return found.ProgramInfoVersion == own.ProgramInfoVersion &&
         found.KestrovaProductCode == own.KestrovaProductCode &&
         found.KestrovaProgramCode == own.KestrovaProgramCode;
}

void TLanguageWorks::LanguageFindInPackages() {
  TAvalibleLanguageArray& list = LocalVariables.AvalibleLanguageArray;
  std::vector<std::string> names;
  std::error_code error;
  // Errors end the scan instead of throwing. A missing folder gives no names, and a failure midway
  // keeps the names seen so far. An entry whose kind can't be read counts as not a folder.
  for (std::filesystem::directory_iterator it(LocalOptions.LanguageFolder, error), end; !error && it != end;
       it.increment(error)) {
    std::error_code kindError;
    if (it->path().extension() == kLanguagePackageExtension && !it->is_directory(kindError)) {
      names.push_back(it->path().filename().string());
    }
  }
  // Sorting the file names first means the later stable sort by English name breaks ties by file
  // name, so the order does not depend on directory order.
  std::sort(names.begin(), names.end());
  for (const std::string& name : names) {
    Log(2, kLogActionInfo, "Found library " + name);
    // A fresh package is made for each file. LanguageDLLInfoGet opens and frees the library
    // itself, so nothing stays loaded after the scan.
    TLanguageDLLWorks package;
    package.SetProgramLog(LocalOptions.ProgramLog);
    package.SetDLLPath(LocalOptions.LanguageFolder);
    package.SetDLLName(name);
    if (!package.LanguageDLLInfoGet()) continue;
    if (!PackageMatches(package)) {
      Log(0, kLogActionWarning, "Library " + name + " was created for another application");
      continue;
    }
    Log(1, kLogActionInfo,
        name + " contents " + package.NameOnEnglish() + " (" + package.NameOnLocal() + "), ID " +
            std::to_string(package.LanguageID()));
    // ResourceName stays empty in this mode; DLLName is what PackageLoad later opens.
    list.push_back({package.LanguageID(), package.NameOnEnglish(), package.NameOnLocal(), name, "",
                    package.LanguageTranslatedBy()});
  }
  if (list.empty()) Log(0, kLogActionWarning, "No language DLL found at " + LocalOptions.LanguageFolder);
  std::stable_sort(list.begin(), list.end(), [](const TLanguageInfo& a, const TLanguageInfo& b) {
    return a.NameOnEnglish < b.NameOnEnglish;
  });
  // This is only a warning: the list found is kept either way.
  if (LanguageInfoFind(LocalOptions.LanguageDefaultID) == nullptr) {
    Log(0, kLogActionWarning, "No language DLL for default language found");
  }
}

void TLanguageWorks::LanguageFindInResources() {
  std::string_view data;
  if (!platform::ResourceFind(kResourceList, data)) return;
  TResourceReader reader(data);
  uint32_t reserved;
  uint32_t count;
  // The block starts with a 32-bit word that must be zero, then the record count; anything else
  // leaves the list empty.
  if (!reader.ReadU32(reserved) || reserved != 0 || !reader.ReadU32(count)) return;
  // A count the block cannot hold is cut to what it can, so a damaged list costs no huge allocation.
  count = static_cast<uint32_t>(std::min<size_t>(count, reader.Remaining() / kSmallestListRecord));
  TAvalibleLanguageArray& list = LocalVariables.AvalibleLanguageArray;
  // Entries are created before any record is read. If a record is cut short, the loop returns and
  // the entries from it onward keep their defaults (ID 0, empty names). Example: with 100 bytes
  // left, the count is cut to 100 / 36 = 2.
  list.resize(count);
  for (TLanguageInfo& info : list) {
    uint64_t recordLength;
    if (!reader.ReadU64(recordLength) || !reader.ReadU32(info.ID) || !reader.ReadString(info.NameOnEnglish) ||
        !reader.ReadString(info.NameOnLocal) || !reader.ReadString(info.ResourceName)) {
      return;
    }
  }
}

// The package is returned even when LanguageDllLoad fails or the ID is not listed (then no name is
// set). Its StringGet then reports failure, and lookups fall through to the default or the error
// text.
std::unique_ptr<TLanguageDLLWorks> TLanguageWorks::PackageLoad(uint32_t ID) const {
  auto package = std::make_unique<TLanguageDLLWorks>();
  package->SetProgramLog(LocalOptions.ProgramLog);
  package->SetDLLPath(LocalOptions.LanguageFolder);
  if (const TLanguageInfo* info = LanguageInfoFind(ID)) package->SetDLLName(info->DLLName);
  package->LanguageDllLoad();
  return package;
}

// Unloads before destroying the object; an empty pointer is accepted and stays empty.
void TLanguageWorks::PackageRelease(std::unique_ptr<TLanguageDLLWorks>& Package) {
  if (Package) Package->LanguageDllUnLoad();
  Package.reset();
}

// Never returns null: an unlisted ID or a missing resource gives an empty table, so lookups just
// miss. Entries are read until the end or the first malformed one, and those read before it are
// kept.
std::unique_ptr<TLangDLL> TLanguageWorks::TableFromResource(uint32_t ID) const {
  auto table = std::make_unique<TLangDLL>();
  const TLanguageInfo* info = LanguageInfoFind(ID);
  std::string_view data;
  if (info == nullptr || !platform::ResourceFind(info->ResourceName, data)) return table;
  TResourceReader reader(data);
  while (!reader.AtEnd()) {
    uint64_t entryLength;
    std::string key;
    std::string text;
    if (!reader.ReadU64(entryLength) || !reader.ReadString(key) || !reader.ReadString(text)) break;
    table->LanguageDataAdd(key, text);
  }
  return table;
}

void TLanguageWorks::LanguageLoad(uint32_t ID) {
  Log(2, kLogActionInfo, "Loading language ID " + std::to_string(ID));
  // An unlisted ID changes nothing: the languages loaded before stay in use and the loaded event
  // does not fire.
  if (LanguageInfoFind(ID) == nullptr) {
    Log(0, kLogActionError, "Can not load unexisting language ID " + std::to_string(ID));
    return;
  }
  const std::string defaultText =
      "Loading default language ID " + std::to_string(LocalOptions.LanguageDefaultID);
  // Both languages are loaded before the lock is taken, so slow library loading never blocks text
  // lookups. The other mode's pair stays empty and is swapped in too, so a change of WorkBy also
  // clears that mode's languages.
  std::unique_ptr<TLanguageDLLWorks> packageInUse;
  std::unique_ptr<TLanguageDLLWorks> packageDefault;
  if (LocalOptions.WorkBy == kLanguageWorkByPackages) {
    packageInUse = PackageLoad(ID);
    Log(2, kLogActionInfo, defaultText);
    packageDefault = PackageLoad(LocalOptions.LanguageDefaultID);
  }
  std::unique_ptr<TLangDLL> tableInUse;
  std::unique_ptr<TLangDLL> tableDefault;
  if (LocalOptions.WorkBy == kLanguageWorkByResources) {
    tableInUse = TableFromResource(ID);
    Log(2, kLogActionInfo, defaultText);
    tableDefault = TableFromResource(LocalOptions.LanguageDefaultID);
  }
  {
    // The languages loaded before are released, not left behind.
    std::lock_guard<std::mutex> guard(LocalVariables.Lock);
    // After the swaps the locals hold the languages loaded before. The old tables are destroyed
    // when this function returns; the old packages are unloaded just below, outside the lock.
    std::swap(LocalVariables.LanguageDLLInUse, packageInUse);
    std::swap(LocalVariables.LanguageDLLDefault, packageDefault);
    std::swap(LocalVariables.LangugeResInUse, tableInUse);
    std::swap(LocalVariables.LangugeResDefault, tableDefault);
  }
  PackageRelease(packageInUse);
  PackageRelease(packageDefault);
  // Called after the lock is released, so a handler may ask for texts without blocking on the
  // mutex.
  if (LocalOptions.FOnLanguageLoaded) LocalOptions.FOnLanguageLoaded();
}

void TLanguageWorks::LanguageLoadAuto() { LanguageLoadAuto(platform::GetUserDefaultLangID()); }

// Worked case: user ID 7 listed with TranslatedBy 3 gives the default; listed with 1 or 2 gives 7;
// not listed gives the default.
void TLanguageWorks::LanguageLoadAuto(uint32_t UserLanguageID) {
  const std::string id = std::to_string(UserLanguageID);
  Log(0, kLogActionInfo, "Starting language autoselection");
  Log(0, kLogActionInfo, "User language ID: " + id);
  uint32_t chosen = LocalOptions.LanguageDefaultID;
  if (const TLanguageInfo* info = LanguageInfoFind(UserLanguageID)) {
    Log(0, kLogActionInfo, "Language DLL for user language ID " + id + " found");
    if (info->TranslatedBy == ConstLanguageExtendedInfoTranlatedDeveloperHuman ||
        info->TranslatedBy == ConstLanguageExtendedInfoTranlated3rdPartyHuman) {
      chosen = UserLanguageID;
    } else {
      Log(0, kLogActionInfo,
          "Can't load Language DLL for user language ID " + id +
              " because of policy restrictions, loading default one");
    }
  } else {
    Log(0, kLogActionWarning, "Language DLL for user language ID " + id + " not found, loading default one");
  }
  LanguageLoad(chosen);
  // LanguageInUseID reports this value; a direct call to LanguageLoad does not change it.
  LocalVariables.LanguageInUserID = chosen;
}

void TLanguageWorks::LanguageUnload() {
  Log(1, kLogActionInfo, "Unloading language DLL");
  std::unique_ptr<TLanguageDLLWorks> packageInUse;
  std::unique_ptr<TLanguageDLLWorks> packageDefault;
  {
    std::lock_guard<std::mutex> guard(LocalVariables.Lock);
    // Packages are moved out under the lock and unloaded after it is released; the tables are
    // destroyed inside it. LanguageInUseID keeps its value.
    packageInUse = std::move(LocalVariables.LanguageDLLInUse);
    packageDefault = std::move(LocalVariables.LanguageDLLDefault);
    LocalVariables.LangugeResInUse.reset();
    LocalVariables.LangugeResDefault.reset();
  }
  PackageRelease(packageInUse);
  PackageRelease(packageDefault);
}

void TLanguageWorks::LanguageReload(uint32_t ID) {
  // Between the two steps lookups return kLanguageErrorText. If ID is not listed, no language is
  // loaded afterwards.
  LanguageUnload();
  LanguageLoad(ID);
}

// The lock is held across the library calls, so a lookup and a load never overlap. In package
// mode, a key the language in use lacks is asked of the default package, and if that also fails
// the result is kLanguageErrorText. Resource tables ignore ID and go by key alone.
std::string TLanguageWorks::StringGet(uint32_t ID, const std::string& TextPoint) {
  std::lock_guard<std::mutex> guard(LocalVariables.Lock);
  std::string text;
  if (LocalOptions.WorkBy == kLanguageWorkByPackages) {
    if (LocalVariables.LanguageDLLInUse && LocalVariables.LanguageDLLInUse->StringGet(ID, TextPoint, text)) {
      return text;
    }
    if (LocalVariables.LanguageDLLDefault &&
        LocalVariables.LanguageDLLDefault->StringGet(ID, TextPoint, text)) {
      return text;
    }
  }
  if (LocalOptions.WorkBy == kLanguageWorkByResources) {
    if (LocalVariables.LangugeResInUse &&
        LocalVariables.LangugeResInUse->LanguageStringGetTry(TextPoint, text)) {
      return text;
    }
    if (LocalVariables.LangugeResDefault &&
        LocalVariables.LangugeResDefault->LanguageStringGetTry(TextPoint, text)) {
      return text;
    }
  }
  return kLanguageErrorText;
}

// Same sources and lock as StringGet, but only the default language is asked.
std::string TLanguageWorks::StringGetFromDefaultLanguage(uint32_t ID, const std::string& TextPoint) {
  std::lock_guard<std::mutex> guard(LocalVariables.Lock);
  std::string text;
  if (LocalOptions.WorkBy == kLanguageWorkByPackages && LocalVariables.LanguageDLLDefault &&
      LocalVariables.LanguageDLLDefault->StringGet(ID, TextPoint, text)) {
    return text;
  }
  if (LocalOptions.WorkBy == kLanguageWorkByResources && LocalVariables.LangugeResDefault &&
      LocalVariables.LangugeResDefault->LanguageStringGetTry(TextPoint, text)) {
    return text;
  }
  return kLanguageErrorText;
}

// The items follow AvalibleLanguageArray's order, and ComboboxLanguageIDGet relies on this to map
// a position back to an ID. If Active is not listed, the first item is selected; if it is listed
// twice, the later entry wins.
void TLanguageWorks::ComboboxFill(TLanguageComboBox& CB, uint32_t Active) const {
  CB.ItemsClear();
  const TAvalibleLanguageArray& list = LocalVariables.AvalibleLanguageArray;
  if (list.empty()) return;
  int selected = 0;
  for (size_t i = 0; i < list.size(); ++i) {
    CB.ItemAdd(list[i].NameOnEnglish + " (" + list[i].NameOnLocal + ")");
    if (list[i].ID == Active) selected = static_cast<int>(i);
  }
  CB.SetItemIndex(selected);
}

uint32_t TLanguageWorks::ComboboxLanguageIDGet(const TLanguageComboBox& CB) const {
  const int index = CB.ItemIndex();
  const TAvalibleLanguageArray& list = LocalVariables.AvalibleLanguageArray;
  // A negative index or one past the end of the list gives the default ID.
  if (index < 0 || static_cast<size_t>(index) >= list.size()) return LocalOptions.LanguageDefaultID;
  return list[static_cast<size_t>(index)].ID;
}

std::string LanguageText(const std::string& key, uint32_t id) {
  // LanguageWorks is the program-wide service; while it is null every text is the error text.
  if (LanguageWorks == nullptr) return kLanguageErrorText;
  return LanguageWorks->StringGet(id, key);
}

// One pass over Text, so that a value holding "%2" stays as it is.
std::string LanguageTextWith(const std::string& Text, std::initializer_list<std::string> Values) {
  // Only one digit after % counts. With Values {"a", "b"}, "%2 of %1" gives "b of a" and "%12"
  // gives "a2", while "%5" and "%0" are copied unchanged because no value matches them.
  const std::vector<std::string> values(Values);
  std::string result;
  for (size_t i = 0; i < Text.size(); ++i) {
    const bool marked = Text[i] == '%' && i + 1 < Text.size() && Text[i + 1] >= '1' && Text[i + 1] <= '9';
    const size_t number = marked ? static_cast<size_t>(Text[i + 1] - '1') : values.size();
    if (number < values.size()) {
      result += values[number];
      ++i;
    } else {
      result += Text[i];
    }
  }
  return result;
}
