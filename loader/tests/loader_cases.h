#pragma once

// The byte-to-text cases of the loader, shared by the tests of each way of
// loading: the whole text at once and the stream read through a buffer.

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <ostream>
#include <thread>
#include <string>
#include <string_view>
#include <vector>

namespace quorvel::loader_cases {

// A program writing `bytes` into the FIFO at `path` (then, when `endless`,
// NUL bytes until no one reads), already connected when this returns: a
// reader opens a FIFO only when a writer is there. Until ReaderOpened() a
// reader of its own holds the FIFO open, so that the writer can connect.
// Writes to a FIFO no one reads fail (SIGPIPE is ignored while it lives).
class FifoWriter {
public:
    // An endless writer repeats `repeated` after `bytes` (NUL bytes when
    // it is empty) until the reader leaves.
    FifoWriter(const std::string& path, std::string bytes, bool endless = false, std::string repeated = {})
        : oldPipeAction_(::signal(SIGPIPE, SIG_IGN)),
          keeper_(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC))
    {
        const int fd = ::open(path.c_str(), O_WRONLY | O_CLOEXEC);
        if (repeated.empty())
            repeated.assign(std::size_t{1} << 16, '\0');
        thread_ = std::thread([fd, endless, text = std::move(bytes), zeros = std::move(repeated)] {
            bool first = true;
            while (first || endless) {
                const std::string& chunk = first ? text : zeros;
                first = false;
                for (std::size_t done = 0; done < chunk.size();) {
                    const ssize_t wrote = ::write(fd, chunk.data() + done, chunk.size() - done);
                    if (wrote < 0 && errno == EINTR)
                        continue;
                    if (wrote <= 0) {
                        ::close(fd);
                        return;
                    }
                    done += static_cast<std::size_t>(wrote);
                }
            }
            ::close(fd);
        });
    }
    void ReaderOpened()
    {
        if (keeper_ >= 0)
            ::close(keeper_);
        keeper_ = -1;
    }
    void Finish()
    {
        ReaderOpened();
        if (thread_.joinable())
            thread_.join();
    }
    ~FifoWriter()
    {
        Finish();
        ::signal(SIGPIPE, oldPipeAction_);
    }
    FifoWriter(const FifoWriter&) = delete;
    FifoWriter& operator=(const FifoWriter&) = delete;

private:
    void (*oldPipeAction_)(int);
    int keeper_ = -1;
    std::thread thread_;
};

using namespace std::string_literals;

struct TextCase {
    const char* name;
    std::string bytes;
    std::string text;
};

// Failures name the case rather than dump its bytes.
inline void PrintTo(const TextCase& c, std::ostream* os) { *os << c.name; }

inline std::vector<TextCase> PlainTextCases()
{
    return {
        TextCase{"Empty", "", ""},
        TextCase{"Lf", "a\nb", "a\nb"},
        TextCase{"CrLf", "a\r\nb", "a\nb"},
        TextCase{"LoneCr", "a\rb", "a\nb"},
        TextCase{"Mixed", "a\r\nb\nc\rd", "a\nb\nc\nd"},
        TextCase{"CrBeforeCrLf", "a\r\r\nb", "a\n\nb"},
        TextCase{"LfCrIsTwoBreaks", "a\n\rb", "a\n\nb"},
        TextCase{"FinalCrLf", "a\r\nb\r\n", "a\nb\n"},
        TextCase{"FinalCr", "a\rb\r", "a\nb\n"},
        TextCase{"CrLfThenFinalCr", "a\r\nb\r", "a\nb\n"},
        TextCase{"OnlyBreaks", "\r\n\r\r\n", "\n\n\n"},
        TextCase{"NulKept", "a\0b\r\n\0"s, "a\0b\n\0"s},
        TextCase{"Bom", "\xEF\xBB\xBF" "a\r\nb", "a\nb"},
        TextCase{"BomOnly", "\xEF\xBB\xBF", ""},
        TextCase{"Utf8Kept", "1 \xC2\xB5m \xE2\x82\xAC \xF0\x9F\x98\x80\r\n", "1 \xC2\xB5m \xE2\x82\xAC \xF0\x9F\x98\x80\n"},
        // Not UTF-8, so every byte is its Windows-1252 character.
        TextCase{"MicroSign", "1\xB5m", "1\xC2\xB5m"},
        TextCase{"Euro", "5\x80\r\n", "5\xE2\x82\xAC\n"},
        TextCase{"Undefined1252Bytes", "\x81\x8D\x8F\x90\x9D", "\xC2\x81\xC2\x8D\xC2\x8F\xC2\x90\xC2\x9D"},
        TextCase{"Overlong", "\xC0\xAF", "\xC3\x80\xC2\xAF"},
        TextCase{"EncodedSurrogate", "\xED\xA0\x80", "\xC3\xAD\xC2\xA0\xE2\x82\xAC"},
        TextCase{"PastU10FFFF", "\xF4\x90\x80\x80", "\xC3\xB4\xC2\x90\xE2\x82\xAC\xE2\x82\xAC"},
        TextCase{"TruncatedAtEnd", "a\xE2\x82", "a\xC3\xA2\xE2\x80\x9A"},
        TextCase{"StrayContinuation", "\xC2\xB5\xB5", "\xC3\x82\xC2\xB5\xC2\xB5"},
        // The BOM is only dropped from UTF-8; otherwise it is three characters.
        TextCase{"BomBeforeLatin1", "\xEF\xBB\xBF\xB5", "\xC3\xAF\xC2\xBB\xC2\xBF\xC2\xB5"},
        TextCase{"RtfIsCaseSensitive", "{\\RTF1 a\\par}", "{\\RTF1 a\\par}"},
    };
}

// A document as a rich-edit pane writes it, with every table, group and
// escape a reader has to pass over or decode.
inline constexpr char kRichTextDocument[] =
    "{\\rtf1\\ansi\\ansicpg1252\\deff0\\nouicompat"
    "{\\fonttbl{\\f0\\fnil\\fcharset0 Sans;}{\\f1\\fmodern Mono;}}\r\n"
    "{\\colortbl ;\\red255\\green0\\blue0;}\r\n"
    "{\\*\\generator quorvel-test 1.0;}\\viewkind4\\uc1 \r\n"
    "\\pard\\sa200\\sl276\\slmult1\\f0\\fs22\\lang7 time\\tab lambda\\par\r\n"
    "0,5\\tab 12\\'e9\\par\r\n"
    "{\\pict\\wmetafile8\\picw100\\pich100 0100090000035000\r\n0a0b}"
    "price \\u8364?\\~5 \\{a\\} \\\\b\\line\r\n"
    "{\\cf1\\b bold}\\b0  end\\par\r\n"
    "}\r\n";

inline std::vector<TextCase> RichTextCases()
{
    return {
        TextCase{"Document", kRichTextDocument,
                 "time\tlambda\n0,5\t12\xC3\xA9\nprice \xE2\x82\xAC\xC2\xA0" "5 {a} \\b\nbold end\n"},
        TextCase{"WithoutFinalPar", "{\\rtf1 a\\par b}", "a\nb"},
        TextCase{"SourceLineBreaksIgnored", "{\\rtf1 ab\r\ncd\n\\par\r\n}", "abcd\n"},
        TextCase{"BackslashLineBreakIsPar", "{\\rtf1 a\\\nb\\\r\nc}", "a\nb\nc"},
        TextCase{"OneDelimiterSpaceEaten", "{\\rtf1\\b  two\\b0  \\fs20 x}", " two x"},
        TextCase{"NegativeUnicode", "{\\rtf1\\u-240?}", "\xEF\xBC\x90"},
        TextCase{"SurrogatePair", "{\\rtf1\\u-10179?\\u-8704?}", "\xF0\x9F\x98\x80"},
        TextCase{"UnpairedHighSurrogate", "{\\rtf1\\u-10179?x}", "\xEF\xBF\xBDx"},
        TextCase{"UnpairedLowSurrogate", "{\\rtf1 x\\u-8704?}", "x\xEF\xBF\xBD"},
        TextCase{"NoFallback", "{\\rtf1\\uc0\\u181 x}", "\xC2\xB5x"},
        TextCase{"FallbackCountsEscapesAndWords", "{\\rtf1\\uc3\\u8364\\'80\\b E x}", "\xE2\x82\xAC x"},
        TextCase{"FallbackCountScopedToGroup", "{\\rtf1{\\uc2\\u181 ab}\\u181 cd}", "\xC2\xB5\xC2\xB5" "d"},
        TextCase{"FallbackEndsAtGroupEdge", "{\\rtf1\\uc3\\u181{x}}", "\xC2\xB5x"},
        TextCase{"Latin1CodePage", "{\\rtf1\\ansi\\ansicpg28591 \\'80\\'B5}", "\xC2\x80\xC2\xB5"},
        TextCase{"OtherCodePageReadAs1252", "{\\rtf1\\ansi\\ansicpg1251 \\'80}", "\xE2\x82\xAC"},
        TextCase{"RawHighByteInCodePage", "{\\rtf1 1\xB5m}", "1\xC2\xB5m"},
        TextCase{"HexLineBreak", "{\\rtf1 a\\'0d\\'0ab\\'0dc}", "a\nb\nc"},
        TextCase{"NamedCharacter", "{\\rtf1 1\\endash 2}", "1\xE2\x80\x93" "2"},
        TextCase{"BinarySkipsBracesAndBackslashes", "{\\rtf1 a{\\pict\\bin4 }{\\x}b}", "ab"},
        TextCase{"BinaryOutsidePicture", "{\\rtf1 a\\bin3 xyzb}", "ab"},
        TextCase{"StarredGroupWithNesting", "{\\rtf1 a{\\*\\foo{\\par x}\\par y}b}", "ab"},
        TextCase{"BlankAfterDocument", "{\\rtf1 a}\r\n\0"s, "a"},
        TextCase{"HugeUnicodeNumber", "{\\rtf1\\u99999999999999999999999999 x}", "\xEF\xBF\xBD"},
        TextCase{"HugeFallbackCount", "{\\rtf1\\uc99999999999999999999 \\u181 abc\\par}", "\xC2\xB5"},
        // Unreadable rich text is shown as the plain text of its bytes.
        TextCase{"UnclosedGroup", "{\\rtf1 a\\par", "{\\rtf1 a\\par"},
        TextCase{"ExtraClosingBrace", "{\\rtf1 a}}", "{\\rtf1 a}}"},
        TextCase{"TrailingBackslash", "{\\rtf1 a\\", "{\\rtf1 a\\"},
        TextCase{"BadHexEscape", "{\\rtf1 \\'zz}", "{\\rtf1 \\'zz}"},
        TextCase{"ShortHexEscape", "{\\rtf1 \\'e", "{\\rtf1 \\'e"},
        TextCase{"BinaryPastTheEnd", "{\\rtf1 \\bin99999999999999999999 x}", "{\\rtf1 \\bin99999999999999999999 x}"},
        TextCase{"BinaryOneTooLong", "{\\rtf1 \\bin3 x}", "{\\rtf1 \\bin3 x}"},
        TextCase{"FallbackIsPlainText", "{\\rtf1 \xB5\r\n", "{\\rtf1 \xC2\xB5\n"},
    };
}

// --- UTF-16 -----------------------------------------------------------------

// UTF-8 to UTF-16 units, written apart from the loader's decoder.
inline std::u16string Utf16Units(std::string_view utf8)
{
    std::u16string units;
    for (std::size_t i = 0; i < utf8.size();) {
        const auto lead = static_cast<unsigned char>(utf8[i]);
        const int length = lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
        char32_t cp = length == 1 ? lead : lead & (0x7F >> length);
        for (int k = 1; k < length; ++k)
            cp = cp << 6 | (static_cast<unsigned char>(utf8[i + k]) & 0x3F);
        i += length;
        if (cp >= 0x10000) {
            units += static_cast<char16_t>(0xD800 + ((cp - 0x10000) >> 10));
            units += static_cast<char16_t>(0xDC00 + ((cp - 0x10000) & 0x3FF));
        } else {
            units += static_cast<char16_t>(cp);
        }
    }
    return units;
}

inline std::string Utf16Bytes(const std::u16string& units, bool bigEndian)
{
    std::string bytes;
    for (char16_t u : units) {
        const char high = static_cast<char>(u >> 8);
        const char low = static_cast<char>(u & 0xFF);
        bytes += bigEndian ? high : low;
        bytes += bigEndian ? low : high;
    }
    return bytes;
}

inline std::string Utf16(std::string_view utf8, bool bigEndian, bool mark = true)
{
    std::string bytes = !mark ? "" : bigEndian ? "\xFE\xFF" : "\xFF\xFE";
    bytes += Utf16Bytes(Utf16Units(utf8), bigEndian);
    return bytes;
}

// Text that every UTF-16 twin must give back: ASCII, two- and three-byte
// characters, one outside the basic plane (a surrogate pair), a NUL, blank
// lines, and line breaks of every kind.
inline const std::string kTwinText = "time\xC2\xB5;x\n1,5 \xE2\x82\xAC\n\n\xF0\x9F\x98\x80#\0z\nlast"s;

inline std::string WithBreaks(const std::string& text, const std::string& lineBreak)
{
    std::string out;
    for (char c : text)
        out += c == '\n' ? lineBreak : std::string(1, c);
    return out;
}

}  // namespace quorvel::loader_cases
