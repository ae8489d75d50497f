// The FAT driver under thousands of random operations through the file API on a fresh mkfs.fat volume:
// files created, replaced, written inside, grown, cut and deleted, folders nested and filled until they
// take several clusters, long, Cyrillic and case-variant names, attributes and times. Every operation is
// mirrored in a model; at checkpoints the volume is dismounted, fsck.fat must find it clean, and mtools must
// see exactly the model: names, sizes, contents, attributes and write times.
// VELLORAN_SOAK_OPERATIONS sets the number of operations per volume for a longer soak.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <ctime>
#include <deque>
#include <filesystem>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "platform/FileApi.h"
#include "platform/Strings.h"
#include "platform/VolumeTable.h"
#include "support/FatImageBuilder.h"
#include "support/TempDir.h"
#include "support/VolumeListing.h"
#include "support/ZoneScope.h"

using namespace platform;
using testsupport::FatImageBuilder;
using testsupport::FatImageOptions;
using testsupport::ReadFileBytes;
using testsupport::ShellQuote;
using testsupport::TempDir;

namespace {

// Attributes a file in the model may hold. AttributesSet masks a random byte with this, so any
// subset of the four bits can be drawn, including none.
constexpr uint32_t kFileAttributes =
    FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM | FILE_ATTRIBUTE_ARCHIVE;
// Folders are not made read-only: a read-only folder means nothing to Windows' own file operations.
constexpr uint32_t kFolderAttributes = FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM | FILE_ATTRIBUTE_ARCHIVE;

// What the volume should hold.
struct Node {
  // The name as created, in its original case. The volume and mtools must show it in this case,
  // while lookups go through Key.
  std::string Name;
  bool Folder = false;
  // File bytes exactly as the volume should return them; empty for folders.
  std::string Content;
  uint32_t Attributes = 0;  // of kFileAttributes
  int64_t WriteTime = 0;    // Unix seconds set by hand; 0: written by the soak itself, so about now
  std::map<std::string, Node> Children;  // by upper-case name
};

// Map key for a name. Upper-casing makes names that differ only in case collide, so NameNew never
// creates two of them in one folder, and case variants of a name reach the same node.
std::string Key(const std::string& name) { return UpperCase(name); }

// Shifts Unix seconds to the FILETIME epoch, then scales them to ticks, the form SetFileTimes
// takes.
FILETIME UnixToFileTime(int64_t seconds) {
  return UInt64ToFileTime(static_cast<uint64_t>(seconds + kFileTimeUnixEpochSeconds) *
                          kFileTimeTicksPerSecond);
}

int OperationsPerVolume() {
  const char* value = std::getenv("VELLORAN_SOAK_OPERATIONS");
  // A missing, non-numeric, zero or negative value leaves the default of 5000 operations.
  return value != nullptr && std::atoi(value) > 0 ? std::atoi(value) : 5000;
}

// Drives one volume: Step runs a random operation through the drive letter and mirrors it in the
// model under root_, and Checkpoint dismounts and compares the image with that model. Place and
// Node pointers into the model stay valid across inserts, because std::map never moves its nodes;
// only erasing a node ends them.
class FatSoak {
 public:
  // fixedRoot: FAT16's root folder, whose entries are few and cannot grow.
  FatSoak(FatImageBuilder& image, uint32_t seed, bool fixedRoot)
      : image_(image), random_(seed), fixedRoot_(fixedRoot) {
    root_.Folder = true;
    // The image is registered as a disk and only its first drive letter is used, so every drive
    // path begins with that letter and a colon.
    const std::vector<char> letters = VolumeTable::Instance().RegisterDisk(image.ImagePath());
    drive_ = std::string(1, letters.at(0)) + ":";
    // In HostCompare, files the soak wrote must carry a write time no earlier than this, less two
    // seconds.
    started_ = std::time(nullptr);
  }
  // Unregisters the image registered in the constructor.
  ~FatSoak() { VolumeTable::Instance().RemoveDisk(image_.ImagePath()); }

  void Step() {
    // The choice is cumulative out of 100: create 22, replace 10, write inside 14, resize 8, make
    // folder 8, attributes 8, times 6, delete 10, remove folder 5, read back 7, fill 2. The draw
    // is made before the stored-bytes test, so every step uses up one draw.
    const size_t choice = Pick(100);
    // Above 6291456 bytes of file content in the model, each step deletes a file until the total
    // falls back to that level or below.
    if (stored_ > kStoredMax) {
      FileDelete();
    } else if (choice < 22) {
      FileCreate();
    } else if (choice < 32) {
      FileReplace();
    } else if (choice < 46) {
      FileWriteInside();
    } else if (choice < 54) {
      FileResize();
    } else if (choice < 62) {
      FolderCreate();
    } else if (choice < 70) {
      AttributesSet();
    } else if (choice < 76) {
      TimesSet();
    } else if (choice < 86) {
      FileDelete();
    } else if (choice < 91) {
      FolderRemove();
    } else if (choice < 98) {
      FileReadBack();
    } else {
      FolderFill();
    }
  }

  // Dismounts the volume, lets fsck.fat judge it and compares what mtools sees with the model.
  void Checkpoint() {
    // Any failure raised below carries the last twelve logged operations.
    SCOPED_TRACE(Recent());
    // Dismounting comes first, so the external tools read the image as the driver left it.
    VolumeTable::Instance().DismountDisk(image_.ImagePath());
    std::string report;
    // This ASSERT returns from Checkpoint, so a volume that fails the check is not listed.
    ASSERT_EQ(image_.Check(&report), 0) << report;

    const std::string listing = image_.Run("mattrib", "-/ ::/");
    // Sorting both sides compares the sets of lines whatever their order. The next check then
    // requires the driver's own listing to match mtools line for line, order included.
    EXPECT_EQ(Sorted(listing), Sorted(ModelListing()));
    EXPECT_EQ(testsupport::MattribListing(drive_ + "\\"), listing)
        << "our driver lists another tree or order";

    TempDir copy;
    // mcopy runs only when the root has entries. It copies the whole tree recursively, keeping
    // modification times as mtools reads them.
    if (!root_.Children.empty()) image_.Run("mcopy", "-s -m -n -Q ::/* " + ShellQuote(copy.Path() + "/"));
    std::string problems;
    HostCompare(root_, copy.Path(), problems);
    EXPECT_EQ(problems, "");
  }

  size_t Operations() const { return operations_; }

 private:
  // 6 MiB, that is 6291456 bytes of file content across the whole model.
  static constexpr size_t kStoredMax = 6u << 20;

  // Uniform in 0..below-1, so below must be at least 1.
  size_t Pick(size_t below) { return std::uniform_int_distribution<size_t>(0, below - 1)(random_); }

  std::string Recent() const {
    std::string text = "recent operations:\n";
    for (const std::string& line : log_) text += "  " + line + "\n";
    return text;
  }
  // Each logged operation counts, so Operations() counts logged operations, not Step calls. An
  // early return before Log counts nothing, and FolderFill counts once for all its files.
  void Log(const std::string& line) {
    ++operations_;
    log_.push_back(line);
    if (log_.size() > 12) log_.pop_front();
  }

  // ---- the model ----

  struct Place {
    // The folder node itself, whose Children receive new entries. For a folder chosen by
    // FolderPick this is the chosen folder, not the one holding it.
    Node* Parent;
    std::string Path;    // drive path of the parent folder, ending in '\'
    std::string Mtools;  // mtools path of the parent folder, ending in '/'
  };

  // Pre-order walk that collects every folder with both of its paths; out and depths stay
  // index-aligned. Example: root at depth 0, then ::/A/ at depth 1, then ::/A/B/ at depth 2.
  void Folders(Node& node, const std::string& path, const std::string& mtools, int depth,
               std::vector<Place>& out, std::vector<int>& depths) {
    out.push_back({&node, path, mtools});
    depths.push_back(depth);
    for (auto& [key, child] : node.Children) {
      if (child.Folder)
        Folders(child, path + child.Name + "\\", mtools + child.Name + "/", depth + 1, out, depths);
    }
  }

  // Draws from all folders until one is no deeper than maxDepth. The root, at depth 0, always
  // passes, so the loop ends, and rejection keeps the draw uniform among the folders that qualify.
  Place FolderPick(int maxDepth = 99) {
    std::vector<Place> all;
    std::vector<int> depths;
    Folders(root_, drive_ + "\\", "::/", 0, all, depths);
    for (;;) {
      const size_t i = Pick(all.size());
      if (depths[i] <= maxDepth) return all[i];
    }
  }

  // A file of some folder, or null when there is none.
  Node* FilePick(Place& place) {
    // Every file in the tree is equally likely, whatever folder holds it; place receives the paths
    // of the folder holding it.
    std::vector<std::pair<Node*, Place>> files;
    std::vector<Place> all;
    std::vector<int> depths;
    Folders(root_, drive_ + "\\", "::/", 0, all, depths);
    for (const Place& folder : all) {
      for (auto& [key, child] : folder.Parent->Children) {
        if (!child.Folder) files.emplace_back(&child, folder);
      }
    }
    if (files.empty()) return nullptr;
    const auto& [node, at] = files[Pick(files.size())];
    place = at;
    return node;
  }

  // Joins a random stem, a number 0–999 in two of three cases, a run of 40–119 'l' characters
  // (only when the parent is at depth 0 or 1) and an extension, until the Key is unused in parent.
  // Example: "abc" + "42" + ".TXT" is refused when "ABC42.txt" already exists there.
  std::string NameNew(const Node& parent, int depth) {
    static const char* const kStems[] = {
        "data", "File", "README",     "notes",  "Отчёт",         "ПАПКА",      "привет мир", "a b c", "x.y.z",
        "ABC",  "abc",  "Mixed Case", "FILE~1", "+plus;semi=eq", "[brackets]", ".hidden",    "ёжик",  "Zz"};
    static const char* const kExtensions[] = {"", ".TXT", ".txt", ".bin", ".Tar.gz", ".док", ".JPEG"};
    for (;;) {
      std::string name = kStems[Pick(std::size(kStems))];
      if (Pick(3) != 0) name += std::to_string(Pick(1000));
      if (depth <= 1 && Pick(8) == 0) name += std::string(40 + Pick(80), 'l');
      name += kExtensions[Pick(std::size(kExtensions))];
      if (parent.Children.count(Key(name)) == 0) return name;
    }
  }

  // Paths built from this must still reach the same entry, since FAT compares names without regard
  // to case.
  std::string CaseVariant(const std::string& name) {
    switch (Pick(3)) {
      case 0:
        return UpperCase(name);
      case 1:
        return LowerCase(name);
      default:
        return name;
    }
  }

  // One random fill byte, then fill + i cut to a byte, with a fresh random byte at every index
  // divisible by 97. Example: 200 bytes get random values at 0, 97 and 194.
  std::string Bytes(size_t size) {
    std::string bytes(size, '\0');
    const char fill = static_cast<char>(random_());
    for (size_t i = 0; i < size; ++i)
      bytes[i] = (i % 97 == 0) ? static_cast<char>(random_()) : static_cast<char>(fill + i);
    return bytes;
  }

  // Weights out of 20: 3 empty, 5 of 1–511 bytes, 5 of 512–4096, 5 of 4096–64095, 2 of
  // 65536–365535.
  size_t SizePick() {
    const size_t kind = Pick(20);
    if (kind < 3) return 0;
    if (kind < 8) return 1 + Pick(511);
    if (kind < 13) return 512 + Pick(3585);
    if (kind < 18) return 4096 + Pick(60000);
    return 65536 + Pick(300000);
  }

  // Every content change goes through here, so stored_ stays the sum of all file sizes. A write
  // sets the archive bit and clears WriteTime, which HostCompare reads as written about now.
  void Written(Node& node, const std::string& content) {
    stored_ -= node.Content.size();
    node.Content = content;
    stored_ += content.size();
    node.Attributes |= FILE_ATTRIBUTE_ARCHIVE;
    node.WriteTime = 0;
  }

  // Writes the bytes from a position in uneven pieces.
  void PiecesWrite(FileStream& stream, const std::string& bytes) {
    size_t at = 0;
    while (at < bytes.size()) {
      // Pieces of 1–9000 bytes, the last cut to what remains. Example: 10000 bytes may go as 7000
      // then 3000.
      const size_t piece = std::min(bytes.size() - at, 1 + Pick(9000));
      stream.Write(bytes.data() + at, piece);
      at += piece;
    }
  }

  // Applies only to the fixed FAT16 root: once the model has 30 entries there, no further entry is
  // added.
  bool RootFull(const Place& place) const {
    return fixedRoot_ && place.Parent == &root_ && root_.Children.size() >= 30;
  }

  // ---- the operations ----

  void FileCreate() {
    std::vector<Place> all;
    std::vector<int> depths;
    Folders(root_, drive_ + "\\", "::/", 0, all, depths);
    // Any folder may receive the file, root included; depths[i] decides whether a long name may be
    // drawn.
    const size_t i = Pick(all.size());
    const Place place = all[i];
    if (RootFull(place)) return;
    const std::string name = NameNew(*place.Parent, depths[i]);
    const std::string content = Bytes(SizePick());
    Log("create " + place.Path + name + " (" + std::to_string(content.size()) + " bytes)");
    // NameNew made sure the key is free, so the model holds no file of this name when fmCreate
    // runs.
    FileStream stream(place.Path + name, fmCreate);
    PiecesWrite(stream, content);
    stream.Close();
    Node node;
    node.Name = name;
    Written(node, content);
    // The node enters the model only after the stream is closed, so a throw above leaves the model
    // unchanged.
    place.Parent->Children[Key(name)] = node;
  }

  // fmCreate on an existing file, under its name in another case: the file keeps its name, loses its bytes.
  void FileReplace() {
    Place place{};
    Node* node = FilePick(place);
    // With no file anywhere, a create takes the place of the replace.
    if (node == nullptr) return FileCreate();
    const std::string path = place.Path + CaseVariant(node->Name);
    const std::string content = Bytes(SizePick());
    Log("replace " + path + " (" + std::to_string(content.size()) + " bytes)");
    // A read-only file must refuse fmCreate, and the model keeps its old bytes.
    if ((node->Attributes & FILE_ATTRIBUTE_READONLY) != 0) {
      EXPECT_THROW(FileStream(path, fmCreate), EFileError) << "a read-only file was replaced: " << path;
      return;
    }
    FileStream stream(path, fmCreate);
    PiecesWrite(stream, content);
    stream.Close();
    // The model keeps node->Name, so the volume must keep the original case even though a case
    // variant was opened.
    Written(*node, content);
  }

  // Bytes written at a position inside or past the end (which grows the file).
  void FileWriteInside() {
    Place place{};
    Node* node = FilePick(place);
    // A missing or read-only file turns the write into a create instead.
    if (node == nullptr || (node->Attributes & FILE_ATTRIBUTE_READONLY) != 0) return FileCreate();
    // The position goes up to 1999 bytes past the end, so writes that leave a gap after the old
    // end also occur.
    const size_t at = Pick(node->Content.size() + 2000);
    // A quarter of the time the write is up to 70000 bytes, otherwise up to 3000.
    const std::string bytes = Bytes(1 + Pick(Pick(4) == 0 ? 70000 : 3000));
    Log("write " + std::to_string(bytes.size()) + " bytes at " + std::to_string(at) + " of " + place.Path +
        node->Name);
    FileStream stream(place.Path + node->Name, fmOpenReadWrite | fmShareExclusive);
    stream.SetPosition(static_cast<int64_t>(at));
    PiecesWrite(stream, bytes);
    stream.Close();
    std::string content = node->Content;
    // The gap between the old end and the position is modelled as zero bytes. Example: writing 10
    // bytes at 150 into a 100-byte file gives 160 bytes, with zeros at 100..149.
    if (content.size() < at + bytes.size()) content.resize(at + bytes.size(), '\0');
    content.replace(at, bytes.size(), bytes);
    Written(*node, content);
  }

  void FileResize() {
    Place place{};
    Node* node = FilePick(place);
    if (node == nullptr || (node->Attributes & FILE_ATTRIBUTE_READONLY) != 0) return FileCreate();
    // Half the time the file shrinks to between 0 and its current size, otherwise it grows by
    // 0–39999 bytes; growth is modelled as zero bytes.
    const size_t size = Pick(2) == 0 ? Pick(node->Content.size() + 1) : node->Content.size() + Pick(40000);
    Log("resize " + place.Path + node->Name + " from " + std::to_string(node->Content.size()) + " to " +
        std::to_string(size));
    FileStream stream(place.Path + node->Name, fmOpenReadWrite | fmShareExclusive);
    stream.SetSize(static_cast<int64_t>(size));
    stream.Close();
    std::string content = node->Content;
    content.resize(size, '\0');
    Written(*node, content);
  }

  void FolderCreate() {
    std::vector<Place> all;
    std::vector<int> depths;
    Folders(root_, drive_ + "\\", "::/", 0, all, depths);
    const size_t i = Pick(all.size());
    const Place place = all[i];
    // Parents at depth 5 or deeper are refused, so new folders land at depth 5 at most.
    if (depths[i] >= 5 || RootFull(place)) return;
    const std::string name = NameNew(*place.Parent, depths[i]);
    Log("make folder " + place.Path + name);
    // This ASSERT returns from this method only; the test loop stops on HasFatalFailure.
    ASSERT_TRUE(CreateDirectory(place.Path + name)) << FileApiLastError();
    Node node;
    node.Name = name;
    node.Folder = true;
    place.Parent->Children[Key(name)] = node;
  }

  // Many entries with long names in one folder, so that it needs more clusters.
  void FolderFill() {
    // The folder is at depth 3 at most, and the fixed root is skipped because its entries cannot
    // grow.
    const Place place = FolderPick(3);
    if (place.Parent == &root_ && fixedRoot_) return;
    Log("fill " + place.Path);
    // Up to 25 names. A name already in the folder is skipped, not retried, so fewer files may be
    // made.
    for (int i = 0; i < 25; ++i) {
      std::string name = "entry with a long name number " + std::to_string(Pick(100000)) + ".dat";
      if (place.Parent->Children.count(Key(name)) != 0) continue;
      FileStream stream(place.Path + name, fmCreate);
      // Two thirds of the files are empty; the other third holds 0–1499 bytes.
      const std::string content = Bytes(Pick(3) == 0 ? Pick(1500) : 0);
      // The whole content goes in one Write, unlike PiecesWrite.
      stream.Write(content.data(), content.size());
      stream.Close();
      Node node;
      node.Name = name;
      Written(node, content);
      place.Parent->Children[Key(name)] = node;
    }
  }

  void AttributesSet() {
    Place place = FolderPick();
    Node* node = nullptr;
    std::string path;
    // One draw in four, when the chosen folder is not the root, sets that folder's own attributes;
    // its path drops the trailing backslash.
    if (Pick(4) == 0 && place.Parent != &root_) {
      node = place.Parent;
      path = place.Path.substr(0, place.Path.size() - 1);
      // The model is updated before the call, and the ASSERT stops the run if the volume refuses.
      node->Attributes = static_cast<uint32_t>(Pick(256)) & kFolderAttributes;
    } else {
      // Otherwise a random file from any folder is chosen, and FilePick overwrites place.
      node = FilePick(place);
      if (node == nullptr) return;
      path = place.Path + CaseVariant(node->Name);
      node->Attributes = static_cast<uint32_t>(Pick(256)) & kFileAttributes;
    }
    Log("attributes " + Hex8(node->Attributes) + " on " + path);
    // Zero is passed as FILE_ATTRIBUTE_NORMAL while the model keeps 0. Read-only files still
    // accept attribute changes here.
    ASSERT_TRUE(SetFileAttributes(path, node->Attributes == 0 ? FILE_ATTRIBUTE_NORMAL : node->Attributes))
        << FileApiLastError();
  }

  void TimesSet() {
    Place place{};
    Node* node = FilePick(place);
    if (node == nullptr) return;
    // Even seconds between 1981 and 2099, which FAT keeps exactly (mtools takes 2100 for a leap year).
    const int64_t seconds = 347155200 + 2 * static_cast<int64_t>(Pick(1877000000));
    const std::string path = place.Path + node->Name;
    Log("write time " + std::to_string(seconds) + " on " + path);
    const FILETIME time = UnixToFileTime(seconds);
    // A read-only file must refuse even a change to its write time alone, and its WriteTime in the
    // model stays as it was.
    if ((node->Attributes & FILE_ATTRIBUTE_READONLY) != 0) {
      EXPECT_FALSE(SetFileTimes(path, nullptr, nullptr, &time))
          << "a read-only file took new times: " << path;
      return;
    }
    // All three times get the same value, but only the write time is checked later.
    ASSERT_TRUE(SetFileTimes(path, &time, &time, &time)) << FileApiLastError();
    node->WriteTime = seconds;
  }

  void FileDelete() {
    Place place{};
    Node* node = FilePick(place);
    if (node == nullptr) return;
    const std::string path = place.Path + CaseVariant(node->Name);
    Log("delete " + path);
    // A read-only file must first refuse deletion, then have its read-only bit cleared so the
    // delete below succeeds. The same case-variant path is used throughout.
    if ((node->Attributes & FILE_ATTRIBUTE_READONLY) != 0) {
      EXPECT_FALSE(DeleteFile(path)) << "a read-only file was deleted: " << path;
      ASSERT_TRUE(SetFileAttributes(path, node->Attributes & ~FILE_ATTRIBUTE_READONLY)) << FileApiLastError();
    }
    ASSERT_TRUE(DeleteFile(path)) << FileApiLastError();
    EXPECT_FALSE(FileExists(path));
    // The model key comes from the stored name, not from the case variant.
    stored_ -= node->Content.size();
    place.Parent->Children.erase(Key(node->Name));
  }

  void FolderRemove() {
    const Place place = FolderPick();
    // The root is never removed.
    if (place.Parent == &root_) return;
    const std::string path = place.Path.substr(0, place.Path.size() - 1);
    Log("remove folder " + path);
    // The model decides whether the folder holds entries; a folder that does must be refused and
    // stays.
    if (!place.Parent->Children.empty()) {
      EXPECT_FALSE(RemoveDirectory(path)) << "a folder with entries was removed: " << path;
      return;
    }
    ASSERT_TRUE(RemoveDirectory(path)) << FileApiLastError();
    // Place carries only the folder itself, so the folder holding it is found by address in the
    // model.
    Node* parent = ParentOf(root_, place.Parent);
    ASSERT_NE(parent, nullptr);
    parent->Children.erase(Key(place.Parent->Name));
  }

  // Depth-first search for the folder whose Children holds the node at child's address. Returns
  // null when child is the root or is absent.
  static Node* ParentOf(Node& folder, const Node* child) {
    for (auto& [key, node] : folder.Children) {
      if (&node == child) return &folder;
      if (node.Folder) {
        if (Node* found = ParentOf(node, child)) return found;
      }
    }
    return nullptr;
  }

  void FileReadBack() {
    Place place{};
    Node* node = FilePick(place);
    if (node == nullptr) return;
    const std::string path = place.Path + CaseVariant(node->Name);
    Log("read " + path);
    FileStream stream(path, fmOpenRead | fmShareDenyWrite);
    // Ten spare bytes let a file longer than the model show up as a mismatch instead of being cut
    // to size.
    std::string bytes(node->Content.size() + 10, '\0');
    bytes.resize(stream.Read(bytes.data(), bytes.size()));
    EXPECT_EQ(bytes == node->Content, true) << path << " reads back other bytes";
    FindData found;
    // A lookup by a case variant must still report the stored name and size.
    ASSERT_TRUE(FindEntry(path, kSearchAnyFile, found));
    EXPECT_EQ(found.Name, node->Name);
    EXPECT_EQ(found.Size, node->Content.size());
  }

  // ---- the comparisons ----

  // The model in the form of `mattrib -/ ::/`.
  std::string ModelListing() const {
    // The root's line, with attributes 0, comes first; then every entry follows in pre-order.
    std::string out = testsupport::MattribLine(0, "::/");
    ListingAdd(root_, "::/", out);
    return out;
  }
  // Entries come in Key order, each folder followed by its contents, with paths joined by '/'.
  static void ListingAdd(const Node& folder, const std::string& path, std::string& out) {
    for (const auto& [key, node] : folder.Children) {
      out += testsupport::MattribLine(node.Attributes, path + node.Name);
      if (node.Folder) ListingAdd(node, path + node.Name + "/", out);
    }
  }
  // Splits on '\n' and drops any text after the last newline, then sorts bytewise. Equal lines are
  // kept, so duplicates still count.
  static std::string Sorted(const std::string& text) {
    std::vector<std::string> lines;
    size_t start = 0;
    for (size_t end; (end = text.find('\n', start)) != std::string::npos; start = end + 1) {
      lines.push_back(text.substr(start, end - start));
    }
    std::sort(lines.begin(), lines.end());
    std::string out;
    for (const std::string& line : lines) out += line + "\n";
    return out;
  }

  // The folder that mcopy wrote against the model: the same names, bytes and write times.
  void HostCompare(const Node& folder, const std::string& host, std::string& problems) const {
    size_t entries = 0;
    for (const auto& entry : std::filesystem::directory_iterator(host)) {
      ++entries;
      const std::string name = entry.path().filename().string();
      const auto found = folder.Children.find(Key(name));
      // A name that matches only when case is ignored counts as unexpected, so the volume must
      // keep each name's case.
      if (found == folder.Children.end() || found->second.Name != name) {
        problems += "unexpected " + entry.path().string() + "\n";
        continue;
      }
      const Node& node = found->second;
      if (node.Folder != entry.is_directory()) {
        problems += "file and folder confused: " + entry.path().string() + "\n";
        continue;
      }
      if (node.Folder) {
        HostCompare(node, entry.path().string(), problems);
        continue;
      }
      // Contents are compared whole, and a difference is reported by name only.
      if (ReadFileBytes(entry.path().string()) != node.Content) problems += "other bytes in " + name + "\n";
      struct stat st {};
      stat(entry.path().c_str(), &st);
      // A time set by hand must match to the second. A time the soak wrote must lie in the run's
      // span, widened by two seconds on each side.
      const int64_t mtime = st.st_mtim.tv_sec;
      const bool timeRight = node.WriteTime != 0 ? mtime == node.WriteTime
                                                 : mtime >= started_ - 2 && mtime <= std::time(nullptr) + 2;
      if (!timeRight) {
        problems += "write time " + std::to_string(mtime) + " of " + name + ", expected " +
                    std::to_string(node.WriteTime) + "\n";
      }
    }
    // The loop walks only the host side, so model entries missing from the copy show only in this
    // count.
    if (entries != folder.Children.size()) {
      problems += host + " holds " + std::to_string(entries) + " entries, the model " +
                  std::to_string(folder.Children.size()) + "\n";
    }
  }

  FatImageBuilder& image_;
  std::mt19937 random_;
  // True for FAT16, whose root folder has fixed room.
  bool fixedRoot_;
  // The model's root; its Name stays empty.
  Node root_;
  std::string drive_;
  int64_t started_ = 0;
  // Sum of Content sizes of all files in the model, kept up to date by Written and FileDelete.
  size_t stored_ = 0;
  size_t operations_ = 0;
  // Holds at most 12 lines, newest last.
  std::deque<std::string> log_;
};

// One test parameter: the name shown for the test, plus the FAT width and image size passed to
// FatImageBuilder.
struct SoakVolume {
  const char* name;
  int fatBits;
  uint64_t volumeBytes;
};

// Lets gtest print the parameter by its name in failure output.
void PrintTo(const SoakVolume& volume, std::ostream* out) { *out << volume.name; }

class FatSoakTest : public ::testing::TestWithParam<SoakVolume> {};

TEST_P(FatSoakTest, RandomOperationsKeepTheVolumeSoundAndAsModelled) {
  const SoakVolume& v = GetParam();
  // Local time is UTC for the driver and for mtools alike, so write times compare as they are.
  testsupport::ZoneScope zone("UTC0");
  TempDir dir;
  FatImageBuilder image(dir.File("disk.img"), FatImageOptions{v.fatBits, v.volumeBytes, 1, 2048, 0, ""});
  // The seed comes from the FAT width, 113 for FAT16 and 225 for FAT32, so each run repeats the
  // same operations. fixedRoot is set for FAT16 only.
  FatSoak soak(image, static_cast<uint32_t>(v.fatBits) * 7 + 1, v.fatBits == 16);
  const int operations = OperationsPerVolume();
  const int checkpoints = 10;
  for (int i = 1; i <= operations; ++i) {
    soak.Step();
    // ASSERTs inside Step return only from the helper, so the loop checks for them here.
    if (HasFatalFailure()) return;
    // With the default 5000 operations a checkpoint follows every 500th one, the last at 5000; i
    // == operations adds a final checkpoint when the count does not divide by ten.
    if (i % (operations / checkpoints) == 0 || i == operations) {
      soak.Checkpoint();
      // Any failure, not only a fatal one, ends the run after a checkpoint, so the logged
      // operations in the trace stay close to the first mismatch.
      if (HasFailure()) return;
    }
  }
}

// Two volumes, 16 MiB FAT16 and 40 MiB FAT32; the lambda names each test after its parameter.
INSTANTIATE_TEST_SUITE_P(Volumes, FatSoakTest,
                         ::testing::Values(SoakVolume{"Fat16", 16, 16ull << 20},
                                           SoakVolume{"Fat32", 32, 40ull << 20}),
                         [](const ::testing::TestParamInfo<SoakVolume>& test) { return test.param.name; });

}  // namespace
