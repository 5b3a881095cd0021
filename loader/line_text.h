#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "loader/encoding.h"

namespace quorvel {

class ByteSource;

// Plain bytes split into lines, turned into text as they are asked for.
// Whether plain bytes are UTF-8 or Windows-1252 depends on all of them, yet
// ASCII reads alike in both: so the whole source is checked (once, through
// a small buffer of its own) only when a line with a byte of 0x80 or above
// is asked for. UTF-16, decoded already, is text as it is.
class LineText {
public:
    // `mark`: what the first bytes name.
    LineText(ByteSource& source, std::optional<Encoding> mark);

    // Every line but line 0 is text as it is split (UTF-16, or plain bytes
    // found to be UTF-8).
    bool asIs() const { return asIs_; }

    // Line `index`, split as `raw`, as text; `ascii` when it is known to
    // hold no byte of 0x80 or above. The view stays valid until the next call.
    std::string_view Present(std::string_view raw, long long index, bool ascii);

private:
    void Decide();

    ByteSource& source_;
    const std::optional<Encoding> mark_;
    std::optional<Encoding> plain_;  // Utf8, Utf8WithBom or Windows1252 once decided
    bool asIs_ = false;
    std::string transcoded_;         // a line read as Windows-1252
};

}  // namespace quorvel
