#include "discovery/DriveSizeText.h"

#include <langinfo.h>
#include <locale.h>

#include <cstdint>
#include <cstdio>

namespace {

// The separators of the user's locale (LC_NUMERIC of the environment), "," and "." when it has none.
void LocaleSeparators(char& thousands, char& decimal) {
  thousands = ',';
  decimal = '.';
  locale_t locale = newlocale(LC_NUMERIC_MASK, "", static_cast<locale_t>(0));
  if (locale == static_cast<locale_t>(0)) return;
  const char* sep = nl_langinfo_l(THOUSEP, locale);
  const char* radix = nl_langinfo_l(RADIXCHAR, locale);
  // Multi-byte separators (a narrow no-break space) become a plain blank.
  if (sep != nullptr && sep[0] != '\0')
    thousands = (static_cast<unsigned char>(sep[0]) < 0x80) ? sep[0] : ' ';
  if (radix != nullptr && radix[0] != '\0' && static_cast<unsigned char>(radix[0]) < 0x80) decimal = radix[0];
  freelocale(locale);
}

}  // namespace

std::string DriveSizeToText(int64_t Size) {
  char thousands, decimal;
  LocaleSeparators(thousands, decimal);
  return DriveSizeToText(Size, thousands, decimal);
}

std::string DriveSizeToText(int64_t Size, char ThousandsSeparator, char DecimalSeparator) {
  struct TUnit {
    int64_t Bound;
    double Divisor;
    const char* Suffix;
  };
  // Above the last bound no unit is defined; such sizes are shown in the largest one.
  static const TUnit units[] = {{1048576LL, 1024.0, " Kb"},
                                {1073741824LL, 1048576.0, " Mb"},
                                {1099511627776LL, 1073741824.0, " Gb"},
                                {INT64_MAX, 1099511627776.0, " Tb"}};
  const TUnit* unit = &units[0];
  for (const TUnit& candidate : units) {
    unit = &candidate;
    if (Size <= candidate.Bound) break;
  }
  char digits[64];
  std::snprintf(digits, sizeof digits, "%.2f", static_cast<double>(Size) / unit->Divisor);
  std::string number(digits);
  const bool negative = !number.empty() && number[0] == '-';
  if (negative) number.erase(0, 1);
  const size_t point = number.find('.');
  std::string whole = number.substr(0, point);
  const std::string fraction = number.substr(point + 1);
  std::string grouped;
  for (size_t i = 0; i < whole.size(); ++i) {
    if (i > 0 && (whole.size() - i) % 3 == 0) grouped += ThousandsSeparator;
    grouped += whole[i];
  }
  return (negative ? "-" : "") + grouped + DecimalSeparator + fraction + unit->Suffix;
}
