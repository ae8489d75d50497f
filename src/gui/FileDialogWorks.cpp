/*
 * Turns the programs' filter strings into Fl_File_Chooser patterns and runs the chooser modally
 * for opening and saving. Run builds its patterns through FilterToPatterns, which pairs texts with
 * masks and rewrites each mask list through MasksToPattern. It then pumps Fl::wait until the
 * chooser closes, and the save path adds the default extension afterwards.
 */
#include "gui/FileDialogWorks.h"

#include <FL/Fl.H>
#include <FL/Fl_File_Chooser.H>

#include <vector>

namespace {

// Empty pieces are kept: "a;;b" gives "a", "" and "b", and an empty text gives one empty piece.
std::vector<std::string> Split(const std::string& text, char delimiter) {
  std::vector<std::string> parts;
  size_t start = 0;
  for (;;) {
    const size_t end = text.find(delimiter, start);
    parts.push_back(text.substr(start, end == std::string::npos ? std::string::npos : end - start));
    if (end == std::string::npos) return parts;
    start = end + 1;
  }
}

// "*.a;*.b" as "*.{a,b}"; "*.*" is every file, with or without an extension.
std::string MasksToPattern(const std::string& masks) {
  std::vector<std::string> extensions;
  for (const std::string& mask : Split(masks, ';')) {
    // A single "*.*" anywhere in the list wins over the other masks, since it already matches
    // everything.
    if (mask == "*.*" || mask == "*") return "*";
    extensions.push_back(mask.rfind("*.", 0) == 0 ? mask.substr(2) : mask);
  }
  if (extensions.size() == 1) return "*." + extensions[0];
  std::string joined;
  for (const std::string& extension : extensions) joined += (joined.empty() ? "" : ",") + extension;
  return "*.{" + joined + "}";
}

std::optional<std::string> Run(const TFileDialogRequest& Request, int type, const std::string& start) {
  const std::string patterns = TFileDialogWorks::FilterToPatterns(Request.Filter);
  Fl_File_Chooser chooser(Request.Folder.c_str(), patterns.c_str(), type, Request.Title.c_str());
  chooser.preview(0);
  if (!start.empty()) chooser.value(start.c_str());
  chooser.show();
  while (chooser.shown()) Fl::wait();
  // No selected file means the user cancelled.
  if (chooser.count() < 1 || chooser.value() == nullptr) return std::nullopt;
  return std::string(chooser.value());
}

}  // namespace

std::string TFileDialogWorks::FilterToPatterns(const std::string& Filter) {
  const std::vector<std::string> parts = Split(Filter, '|');
  std::string patterns;
  // Texts and masks alternate, and a trailing text without masks is dropped, so "Text|*.a|All"
  // gives "Text (*.a)" alone.
  for (size_t i = 0; i + 1 < parts.size(); i += 2) {
    if (!patterns.empty()) patterns += '\t';
    patterns += parts[i] + " (" + MasksToPattern(parts[i + 1]) + ")";
  }
  return patterns;
}

std::string TFileDialogWorks::DefaultExtensionAdd(const std::string& Name, const std::string& DefaultExt) {
  const size_t slash = Name.rfind('/');
  const std::string last = slash == std::string::npos ? Name : Name.substr(slash + 1);
  // Any dot in the last element counts as an extension, so ".cfg" and "a.b" stay as they are.
  // "/tmp/img" with "qimg" becomes "/tmp/img.qimg", and a name ending in '/' is returned
  // unchanged.
  if (DefaultExt.empty() || last.empty() || last.find('.') != std::string::npos) return Name;
  return Name + "." + DefaultExt;
}

std::optional<std::string> TFileDialogWorks::SaveFileName(const TFileDialogRequest& Request) {
  auto chosen = Run(Request, Fl_File_Chooser::CREATE, Request.Folder + Request.FileName);
  if (!chosen) return chosen;
  return DefaultExtensionAdd(*chosen, Request.DefaultExt);
}

std::optional<std::string> TFileDialogWorks::OpenFileName(const TFileDialogRequest& Request) {
  return Run(Request, Fl_File_Chooser::SINGLE, "");
}
