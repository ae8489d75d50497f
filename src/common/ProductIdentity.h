// The identity of the product's programs, fixed at build time. The product code is shared by every program
// of the product, so each of them accepts the images of the others; velloran-cli writes its files exactly
// as Velloran does (same codes and version).
#pragma once

#include <string_view>

#include "common/ProgramInfoClassHeaders.h"

constexpr std::string_view kKestrovaProductCode = "KSTVVLRN0001";
constexpr std::string_view kVelloranProgramCode = "KSTVVLRNWZ01";
constexpr std::string_view kVelloranBinaryCode = "KSTVVLRNB020";
constexpr std::string_view kVidodiviProgramCode = "KSTVVDDVSX01";
constexpr std::string_view kVidodiviBinaryCode = "KSTVVDDVB020";
static_assert(kKestrovaProductCode.size() == kFileHeaderCodeLength);
static_assert(kVelloranProgramCode.size() == kFileHeaderCodeLength);
static_assert(kVelloranBinaryCode.size() == kFileHeaderCodeLength);
static_assert(kVidodiviProgramCode.size() == kFileHeaderCodeLength);
static_assert(kVidodiviBinaryCode.size() == kFileHeaderCodeLength);

constexpr std::string_view kProductDisplayName = "Velloran";

enum class TProductProgram { Velloran, Vidodivi, VelloranCli };

// The description each program hands to TProgramInfo::DataSet at start-up.
TProgramInfoData ProductProgramInfoData(TProductProgram program);
