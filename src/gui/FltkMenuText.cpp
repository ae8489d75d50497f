/*
 * Prefixes '/' and '\' with a backslash and doubles each '&'.
 */
#include "gui/FltkMenuText.h"

std::string FltkMenuText(const std::string& Text) {
  std::string escaped;
  for (char c : Text) {
    if (c == '/' || c == '\\') escaped += '\\';
    if (c == '&') escaped += '&';
    escaped += c;
  }
  return escaped;
}
