/*
 * Checks two static helpers of TFileDialogWorks. One turns a pipe-separated list of descriptions
 * and masks into tab-separated chooser patterns. The other appends a default extension to a path
 * that has none.
 */
#include <gtest/gtest.h>

#include "gui/FileDialogWorks.h"

TEST(FileDialogWorks, WindowsFiltersBecomeChooserPatterns) {
  struct Case {
    const char* filter;
    const char* patterns;
  };
  // Masks joined by semicolons fold into one brace group and *.* becomes *; empty input, or text
  // with no mask after it, gives an empty string.
  const Case cases[] = {
      {"Bootable USB Image Files|*.qimg|All files|*.*", "Bootable USB Image Files (*.qimg)\tAll files (*)"},
      {"All Bootable USB Image Files|*.qimg;*.exe|Bootable USB Executable Image Files|*.exe",
       "All Bootable USB Image Files (*.{qimg,exe})\tBootable USB Executable Image Files (*.exe)"},
      {"", ""},
      {"Dangling text without masks", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(TFileDialogWorks::FilterToPatterns(c.filter), c.patterns) << c.filter;
}

TEST(FileDialogWorks, TheDefaultExtensionIsAddedOnlyToANameWithoutOne) {
  EXPECT_EQ(TFileDialogWorks::DefaultExtensionAdd("/home/u/Auto 2026-01-02 10-11-12", "qimg"),
            "/home/u/Auto 2026-01-02 10-11-12.qimg");
  EXPECT_EQ(TFileDialogWorks::DefaultExtensionAdd("/home/u/stick.exe", "qimg"), "/home/u/stick.exe");
  // A dot in a folder name is not an extension of the file name.
  EXPECT_EQ(TFileDialogWorks::DefaultExtensionAdd("/home/u.d/stick", "exe"), "/home/u.d/stick.exe");
  // A path ending in a separator names no file, so it is returned unchanged.
  EXPECT_EQ(TFileDialogWorks::DefaultExtensionAdd("/home/u/", "exe"), "/home/u/");
}
