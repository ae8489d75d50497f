// A text as an FLTK menu or drop-down entry: '/', '\' and '&' are markup in FLTK menus and are escaped, so
// device paths and drive names show as they are.
#pragma once

#include <string>

std::string FltkMenuText(const std::string& Text);
