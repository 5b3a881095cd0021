#include "conversion/export_units.h"

#include <algorithm>

namespace quorvel {
namespace {

// The values per record stand on line 26; the header is every line above.
constexpr long long kHeaderLines = 26;
// Longer than any unit name ("mOD", "absorbance", "counts per second").
constexpr std::size_t kMaxUnitBytes = 40;

// A line of a CR LF text read as lines split at LF keeps its CR.
bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\r'; }

std::string_view Trimmed(std::string_view text) {
    while (!text.empty() && IsBlank(text.front())) text.remove_prefix(1);
    while (!text.empty() && IsBlank(text.back())) text.remove_suffix(1);
    return text;
}

bool IsUnitsName(std::string_view name) {
    name = Trimmed(name);
    constexpr std::string_view kName = "units";
    return name.size() == kName.size() && std::equal(name.begin(), name.end(), kName.begin(), [](char a, char b) {
               return (a >= 'A' && a <= 'Z' ? static_cast<char>(a - 'A' + 'a') : a) == b;
           });
}

}  // namespace

std::string HeaderUnitOf(LineSource& lines) {
    lines.Rewind();
    for (long long index = 0; index < kHeaderLines; ++index) {
        const std::optional<std::string_view> line = lines.Line(index);
        if (!line) break;
        const std::size_t semicolon = line->find(';');
        if (semicolon == std::string_view::npos || !IsUnitsName(line->substr(0, semicolon))) continue;
        const std::string_view unit = Trimmed(line->substr(semicolon + 1));
        const bool printable = std::none_of(unit.begin(), unit.end(), [](char c) {
            return static_cast<unsigned char>(c) < 0x20 || c == 0x7F;
        });
        lines.Rewind();
        return printable && unit.size() <= kMaxUnitBytes ? std::string(unit) : std::string();
    }
    lines.Rewind();
    return {};
}

std::string TimeAxisTitle(std::string_view timeUnit) {
    return timeUnit.empty() ? std::string("time") : "time [" + std::string(timeUnit) + "]";
}

std::string ValueAxisTitle(std::string_view headerUnit, std::string_view labelUnit) {
    if (!headerUnit.empty()) return std::string(headerUnit);
    if (!labelUnit.empty()) return "value [" + std::string(labelUnit) + "]";
    return "value";
}

}  // namespace quorvel
