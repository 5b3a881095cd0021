/*
 * Fetches again the field that a NotAReal error points at and tries it with ',' and then '.',
 * skipping the separator already in use. The first that yields a storable double is the
 * suggestion; a line that can't be fetched gives none.
 */
#include "conversion/separator_hint.h"

#include <string_view>

#include "conversion/number_text.h"

namespace quorvel {

std::optional<char> SuggestedDecimalSeparator(LineSource& lines, const Error& error, char separator) {
    const std::optional<FieldLocation>& where = error.location();
    if (!where || error.kind() != ErrorKind::NotAReal) return {};
    std::optional<std::string_view> line;
    try {
        // Error lines count from 1, Line() from 0.
        line = lines.Line(where->line - 1);
    } catch (const Error&) {
        return {};
    }
    if (!line || where->begin > line->size()) return {};
    const std::string_view field = line->substr(where->begin, where->length);
    for (const char other : {',', '.'}) {
        if (other == separator) continue;
        // Read as the conversion reads it: '.' stays a decimal point.
        if (const auto value = ParseReal(field, other, '.'); value && TryStoreReal(*value)) return other;
    }
    return {};
}

std::string SeparatorHintText(char separator) {
    return std::string("the export seems to use '") + separator + "' as its decimal separator";
}

}  // namespace quorvel
