// The loader on any bytes: plain text in any encoding (UTF-16 behind its
// byte order mark among them) and rich text, well formed or not. The text
// it gives must be valid UTF-8 with '\n' line breaks alone, no larger than
// the bytes allow; the lines it gives the batch command must be that text's;
// and they go through the conversion to a table or an error.

#include <cstdint>
#include <string>
#include <string_view>

#include "conversion/error.h"
#include "loader/encoding.h"
#include "loader/export_loader.h"
#include "fuzz/fuzz_checks.h"
#include "conversion/line_list.h"
#include "conversion/peak_trace.h"
#include "test_support/wrappers.h"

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
    // The encoding the loader reads the bytes in, checked against the
    // fuzzer's own UTF-8 check: UTF-8 is valid after its mark, and
    // Windows-1252 is chosen only for bytes that are not.
    const Encoding encoding = DetectEncoding(bytes);
    const std::string_view afterMark = bytes.substr(MarkLength(encoding));
    if (encoding == Encoding::Utf8 || encoding == Encoding::Utf8WithBom) {
        Check(fuzz::IsValidUtf8(afterMark), "invalid UTF-8 detected as UTF-8", bytes);
    }
    if (encoding == Encoding::Windows1252) {
        Check(!fuzz::IsValidUtf8(bytes.starts_with("\xEF\xBB\xBF") ? bytes.substr(3) : bytes),
              "valid UTF-8 detected as Windows-1252", bytes);
    }
    // UTF-8 with '\n' breaks is already the pane's text.
    if (encoding == Encoding::Utf8 && bytes.find('\r') == std::string_view::npos) {
        Check(text == bytes, "plain UTF-8 text changed on loading", bytes);
    }

    // The batch command's road splits the bytes where they lie when it can:
    // it must give the lines the pane's text has, one for one.
    const LineList lines(std::move(text));
    const LineList direct = ExportBytesToLines(std::string(bytes));
    Check(direct.size() == lines.size(), "ExportBytesToLines gives another number of lines", bytes);
    for (std::size_t k = 0; k < lines.size(); ++k) {
        Check(direct[k] == lines[k], "ExportBytesToLines gives another line", bytes);
    }

    for (char sep : {',', '.'}) {
        try {
            ExtractPeakTrace(direct, sep);
        } catch (const Error&) {
        }
    }
    return 0;
}
