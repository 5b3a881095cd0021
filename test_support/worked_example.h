#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include "tools/export_generator.h"

namespace quorvel {

// The worked example the tests start from: times 0.5 and 1, record 1 =
// (5, 9), record 2 = (9, 7). Column 2 peaks first (the first 9 wins over
// the equal later one), so the table holds 9 and 7. With two values a
// record, record j's time stands on line 48·j + 64 and its value c on line
// 48·j + 95 + c (counted from 1): the times on lines 112 and 160, the values
// on 144, 145 and 192, 193.
ExportSpec WorkedExample(const std::string& lineEnd = "\r\n");

// `text` with its line `index` (counted from 0) replaced by `line`, its line
// end (LF or CR LF) kept; the count lines are put in this way because the
// generator would space its records by the count.
std::string WithLine(std::string text, long long index, std::string_view line);

// The bytes of the file at `path`; empty when it cannot be read.
std::string ReadFile(const std::filesystem::path& path);

}  // namespace quorvel
