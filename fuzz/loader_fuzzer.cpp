// The loader on any bytes: plain text in any encoding and rich text, well
// formed or not. The text it gives must be valid UTF-8 with '\n' line
// breaks alone, no larger than the bytes allow, and go through the
// conversion to a table or an error.

#include <cstdint>
#include <string>
#include <string_view>

#include "error.h"
#include "export_loader.h"
#include "fuzz_checks.h"
#include "line_list.h"
#include "peak_trace.h"

using namespace quorvel;
using fuzz::Check;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    std::string text = ExportBytesToText(bytes);

    Check(fuzz::IsValidUtf8(text), "loaded text is not valid UTF-8", bytes);
    Check(text.find('\r') == std::string::npos, "loaded text holds a CR", bytes);
    // No byte or control word yields more than three bytes of UTF-8, so the
    // text stays within three times the file.
    Check(text.size() <= 3 * bytes.size(), "loaded text larger than three times the bytes", bytes);
    // UTF-8 with '\n' breaks that is not rich text is already the pane's text.
    if (!bytes.starts_with("{\\rtf") && !bytes.starts_with("\xEF\xBB\xBF") &&
        bytes.find('\r') == std::string_view::npos && fuzz::IsValidUtf8(bytes)) {
        Check(text == bytes, "plain UTF-8 text changed on loading", bytes);
    }

    const LineList lines(std::move(text));
    for (char sep : {',', '.'}) {
        try {
            ExtractPeakTrace(lines, sep);
        } catch (const Error&) {
        }
    }
    return 0;
}
