/*
 * Cuts one field out of a line as a view into the caller's bytes, so the result lives only as long
 * as the line does. Both field readers share one search, which throws with the 1-based line number
 * when the terminator is absent.
 */
#include "conversion/line_fields.h"

#include "conversion/error.h"
#include "conversion/line_count.h"

namespace quorvel {
namespace {

std::string_view UpTo(std::string_view line, char terminator, long long index) {
    const std::size_t pos = line.find(terminator);
    if (pos == std::string_view::npos) {
        throw Error(ErrorKind::MissingTerminator, "Line " + std::to_string(index + 1) + " has no '" + terminator + "'",
                    FieldLocation{index + 1, 0, line.size()});
    }
    return line.substr(0, pos);
}

bool IsUtf8Continuation(char c) { return (static_cast<unsigned char>(c) & 0xC0) == 0x80; }

}  // namespace

void ThrowMissingLine(long long index, long long textLines) {
    throw Error(ErrorKind::MissingLine, MissingLineMessage(index + 1, textLines), FieldLocation{index + 1, 0, 0});
}

std::string_view SemicolonFieldOf(std::string_view line, long long index) {
    std::string_view field = UpTo(line, ';', index);
    // The instrument pads the field with one character before the ';'; drop
    // that character whole, even when it takes several bytes in UTF-8.
    if (!field.empty()) {
        std::size_t cut = field.size() - 1;
        // A UTF-8 character has at most three continuation bytes, so three steps back reach its
        // lead byte: "5" plus a two-byte pad moves cut from 2 to 1 and leaves "5".
        for (int k = 0; k < 3 && cut > 0 && IsUtf8Continuation(field[cut]); ++k) --cut;
        field = field.substr(0, cut);
    }
    return field;
}

std::string_view HashFieldOf(std::string_view line, long long index) { return UpTo(line, '#', index); }

}  // namespace quorvel
