// The dialog that lists what went wrong when a restore failed: a caption, one line of text, the error lines
// in a read-only box that scrolls, and OK.
#pragma once

#include <string>

class TDialogError {
 public:
  // Shows Lines (one error per line) modally, centred on the window at OwnerX, OwnerY of OwnerW x OwnerH,
  // and returns when the user has closed it.
  static void Execute(const std::string& StringListErr, int OwnerX, int OwnerY, int OwnerW, int OwnerH);
};
