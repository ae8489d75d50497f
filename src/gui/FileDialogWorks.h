// The open and save dialogs of the windowed programs, on FLTK's own file chooser (it keeps the hand-overs
// of worker threads running). Filters come in the "Text|*.a;*.b|Text|*.*" form the programs keep.
#pragma once

#include <optional>
#include <string>

struct TFileDialogRequest {
  std::string Title;
  std::string Folder;      // where the dialog opens, ending with '/'
  std::string FileName;    // the name offered (save dialog)
  std::string Filter;      // "Text|*.qimg|All files|*.*"
  std::string DefaultExt;  // added to a chosen name without an extension (save dialog), without the dot
};

class TFileDialogWorks {
 public:
  // The chosen file, or nothing when the user cancelled. Does not ask about overwriting.
  static std::optional<std::string> SaveFileName(const TFileDialogRequest& Request);
  // An existing file, or nothing when the user cancelled.
  static std::optional<std::string> OpenFileName(const TFileDialogRequest& Request);

  // "Text|*.a;*.b|All|*.*" as the chooser's patterns: "Text (*.{a,b})\tAll (*)".
  static std::string FilterToPatterns(const std::string& Filter);
  // Name with ".DefaultExt" added when its last path element has no extension.
  static std::string DefaultExtensionAdd(const std::string& Name, const std::string& DefaultExt);
};
