#pragma once

#include <cstddef>
#include <optional>
#include <string_view>

namespace quorvel {

// How an export's bytes are read into text. Rich text and UTF-16 are known
// by how the bytes begin; other bytes are UTF-8 when all of them (after a
// byte order mark) are well-formed UTF-8, and Windows-1252 otherwise. A
// UTF-16 text without its mark is not guessed at: it is read as those rules
// say, as any other bytes are.
enum class Encoding {
    RichText,     // begins with "{\rtf"; rich text that cannot be read is read as plain text
    Utf8,         // valid UTF-8
    Utf8WithBom,  // EF BB BF, then valid UTF-8; the mark is not text
    Utf16LE,      // FF FE, then UTF-16 little-endian
    Utf16BE,      // FE FF, then UTF-16 big-endian
    Windows1252,  // each byte its character, a UTF-8 byte order mark included
};

// The bytes an encoding's mark takes at the start of the export and that are
// not text: the byte order marks. ("{\rtf" is part of the document.)
std::size_t MarkLength(Encoding encoding);

// What an export's first bytes name, when they name something: rich text or
// a byte order mark. It looks at no more than kMarkBytes bytes, so an export
// read in pieces can tell from its first piece; without such a mark, or
// after a UTF-8 one, only all of the bytes decide between UTF-8 and
// Windows-1252 (see PlainEncoding).
inline constexpr std::size_t kMarkBytes = 5;
std::optional<Encoding> MarkedEncoding(std::string_view opening);

// The encoding of bytes that are not rich text and not UTF-16, from the mark
// they begin with (nothing or Utf8WithBom) and whether the bytes after it
// are valid UTF-8.
Encoding PlainEncoding(std::optional<Encoding> mark, bool validUtf8);

// Which line breaks a text uses: all LF, all CR LF, or anything else (a lone
// CR, a mix). Text whose breaks are uniform can be split where it lies.
enum class LineBreaks { Lf, CrLf, Mixed };

// The encoding of the whole of `bytes`. When `breaks` is given and the
// bytes are UTF-8, it also tells the line breaks of the text after the mark,
// found on the same pass.
Encoding DetectEncoding(std::string_view bytes, LineBreaks* breaks = nullptr);

}  // namespace quorvel
