#include "conversion/line_count.h"

namespace quorvel {

long long TextLineCount(const LineList& lines) {
    if (lines.size() == 0) return 0;
    const auto size = static_cast<long long>(lines.size());
    return lines[lines.size() - 1].empty() ? size - 1 : size;
}

long long TextLineCount(LineSource& lines) {
    // The last line there is, by halving: `present` stands, `absent` does not.
    const auto first = lines.Line(0);
    if (!first) return 0;
    long long present = 0;
    long long absent = 1;
    while (lines.Line(absent)) {
        present = absent;
        absent = absent > (1LL << 61) ? absent + (absent >> 1) : absent * 2;
    }
    while (absent - present > 1) {
        const long long middle = present + (absent - present) / 2;
        if (lines.Line(middle)) {
            present = middle;
        } else {
            absent = middle;
        }
    }
    const auto last = lines.Line(present);
    return last && last->empty() ? present : present + 1;
}

Error NamingFinalEmptyLine(LineSource& lines, const Error& error) {
    const std::optional<FieldLocation>& where = error.location();
    // A missing line lies past the last line; line 1 follows no break.
    if (!where || where->line < 2 || error.kind() == ErrorKind::MissingLine) return error;
    try {
        const auto line = lines.Line(where->line - 1);
        if (!line || !line->empty() || lines.Line(where->line)) return error;
    } catch (const Error&) {
        return error;  // the text cannot be read again: the message still says where
    }
    return error.WithNote(": it is the empty line after the text's final line break");
}

std::string MissingLineMessage(long long line, long long textLines) {
    std::string message = "Line " + std::to_string(line) + " is missing: ";
    if (textLines == 0) return message + "the file is empty";
    return message + "the text ends with line " + std::to_string(textLines);
}

}  // namespace quorvel
