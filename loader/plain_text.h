#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "loader/encoding.h"

namespace quorvel {

// Turns every CR LF and lone CR into '\n' and drops the first `skip` bytes
// (a byte order mark), in place: the text only shrinks, so the bytes a file
// was read into become the text without a second buffer.
void UnifyLineBreaks(std::string& text, std::size_t skip = 0);

// The text of `bytes` read as `encoding` (anything but rich text): UTF-8,
// lines ending at '\n' alone, without the byte order mark. When `owned`
// holds the bytes and may be given up, UTF-8 is made in place.
std::string PlainText(std::string_view bytes, Encoding encoding, std::string* owned = nullptr);

}  // namespace quorvel
