// How the loader tells an export's encoding, and UTF-16: an export with a
// UTF-16 byte order mark must give the lines of its UTF-8 twin.

#include "loader/encoding.h"

#include <ostream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "loader/export_loader.h"

namespace quorvel {
namespace {

using namespace std::string_literals;

std::vector<std::string> Lines(const LineList& lines)
{
    std::vector<std::string> out;
    for (std::size_t i = 0; i < lines.size(); ++i)
        out.emplace_back(lines[i]);
    return out;
}

// UTF-8 to UTF-16 units, written apart from the loader's decoder.
std::u16string Utf16Units(std::string_view utf8)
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

std::string Utf16Bytes(const std::u16string& units, bool bigEndian)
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

std::string Utf16(std::string_view utf8, bool bigEndian, bool mark = true)
{
    std::string bytes = !mark ? "" : bigEndian ? "\xFE\xFF" : "\xFF\xFE";
    bytes += Utf16Bytes(Utf16Units(utf8), bigEndian);
    return bytes;
}

TEST(DetectEncoding, FromTheMarkThenFromAllTheBytes)
{
    struct Case {
        const char* name;
        std::string bytes;
        Encoding encoding;
    };
    const Case cases[] = {
        {"Empty", "", Encoding::Utf8},
        {"Ascii", "a\r\nb", Encoding::Utf8},
        {"Utf8", "\xC2\xB5", Encoding::Utf8},
        {"InvalidLate", std::string(100, 'a') + "\xB5", Encoding::Windows1252},
        {"Bom", "\xEF\xBB\xBF" "a", Encoding::Utf8WithBom},
        {"BomThenInvalid", "\xEF\xBB\xBF\xB5", Encoding::Windows1252},
        {"CutBom", "\xEF\xBB", Encoding::Windows1252},
        {"RichText", "{\\rtf1 \xB5}", Encoding::RichText},
        {"RichTextIsCaseSensitive", "{\\RTF1}", Encoding::Utf8},
        {"Utf16LE", "\xFF\xFE", Encoding::Utf16LE},
        {"Utf16BE", "\xFE\xFF" "\0a"s, Encoding::Utf16BE},
        {"HalfAUtf16Mark", "\xFF", Encoding::Windows1252},
        // Without a mark UTF-16 is not guessed: "a" in UTF-16 is valid UTF-8.
        {"Utf16WithoutMark", "a\0b\0"s, Encoding::Utf8},
    };
    for (const Case& c : cases)
        EXPECT_EQ(DetectEncoding(c.bytes), c.encoding) << c.name;
}

// Text that every UTF-16 twin must give back: ASCII, two- and three-byte
// characters, one outside the basic plane (a surrogate pair), a NUL, blank
// lines, and line breaks of every kind.
const std::string kTwinText = "time\xC2\xB5;x\n1,5 \xE2\x82\xAC\n\n\xF0\x9F\x98\x80#\0z\nlast"s;

std::string WithBreaks(const std::string& text, const std::string& lineBreak)
{
    std::string out;
    for (char c : text)
        out += c == '\n' ? lineBreak : std::string(1, c);
    return out;
}

TEST(Utf16, GivesTheLinesOfItsUtf8Twin)
{
    for (const bool bigEndian : {false, true}) {
        for (const std::string lineBreak : {"\r\n", "\n", "\r"}) {
            for (const std::string end : {"", "\n"}) {
                SCOPED_TRACE((bigEndian ? "BE, " : "LE, ") + std::to_string(lineBreak.size()) + "-byte breaks" +
                             (end.empty() ? "" : ", final break"));
                const std::string twin = WithBreaks(kTwinText + end, lineBreak);
                const std::string bytes = Utf16(twin, bigEndian);
                ASSERT_EQ(DetectEncoding(bytes), bigEndian ? Encoding::Utf16BE : Encoding::Utf16LE);
                EXPECT_EQ(ExportBytesToText(bytes), ExportBytesToText(twin));
                EXPECT_EQ(Lines(ExportBytesToLines(bytes)), Lines(ExportBytesToLines(twin)));
            }
        }
    }
}

TEST(Utf16, WithoutAMarkIsReadAsAnyOtherBytes)
{
    // "1µ\r\n" in UTF-16 LE: not UTF-8 (B5 00), so Windows-1252, NULs kept;
    // its CR and LF, apart, are two line breaks.
    EXPECT_EQ(ExportBytesToText(Utf16("1\xC2\xB5\r\n", false, false)), "1\0\xC2\xB5\0\n\0\n\0"s);
    // "ab" in UTF-16 BE is valid UTF-8: the bytes as they are.
    EXPECT_EQ(ExportBytesToText(Utf16("ab", true, false)), "\0a\0b"s);
}

TEST(Utf16, UnitsThatAreNoCharacterBecomeReplacementCharacters)
{
    const std::string fffd = "\xEF\xBF\xBD";
    struct Case {
        const char* name;
        std::u16string units;
        std::string oddByte;  // one byte after the units
        std::string text;
    };
    const Case cases[] = {
        {"HighSurrogateAtEnd", u"a\xD83D", "", "a" + fffd},
        {"HighSurrogateBeforeCharacter", u"\xD83Dx", "", fffd + "x"},
        {"HighSurrogateBeforeLineBreak", u"\xD83D\r\nx", "", fffd + "\nx"},
        {"TwoHighSurrogates", u"\xD83D\xD83D\xDE00", "", fffd + "\xF0\x9F\x98\x80"},
        {"LowSurrogateAlone", u"a\xDE00" "b", "", "a" + fffd + "b"},
        {"PairReversed", u"\xDE00\xD83D", "", fffd + fffd},
        {"OddByteAtEnd", u"ab", "c", "ab" + fffd},
        {"HighSurrogateThenOddByte", u"a\xD83D", "c", "a" + fffd + fffd},
        {"OddByteAlone", u"", "\n", fffd},
    };
    for (const bool bigEndian : {false, true}) {
        for (const Case& c : cases) {
            const std::string bytes = Utf16("", bigEndian) + Utf16Bytes(c.units, bigEndian) + c.oddByte;
            EXPECT_EQ(ExportBytesToText(bytes), c.text) << c.name << (bigEndian ? " BE" : " LE");
            EXPECT_EQ(Lines(ExportBytesToLines(bytes)), Lines(LineList(c.text))) << c.name;
        }
    }
}

}  // namespace
}  // namespace quorvel
