#include "loader/code_pages.h"

namespace quorvel {

void AppendWindows1252(std::string& out, std::string_view bytes)
{
    // Runs of ASCII go out in one piece; other bytes through the table.
    std::size_t run = 0;
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        const auto c = static_cast<unsigned char>(bytes[i]);
        if (c >= 0x80) {
            out.append(bytes.data() + run, i - run);
            AppendEncoded(out, kWindows1252[c]);
            run = i + 1;
        }
    }
    out.append(bytes.data() + run, bytes.size() - run);
}

}  // namespace quorvel
