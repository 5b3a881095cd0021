#include "loader/export_loader.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <iterator>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "conversion/error.h"
#include "conversion/big_buffer.h"

namespace quorvel {
namespace {

// ---------------------------------------------------------------------------
// Single-byte code pages, pre-encoded as UTF-8 so decoding is a table copy.

struct EncodedChar {
    unsigned char size;
    char bytes[4];
};

constexpr EncodedChar EncodeUtf8(char32_t cp)
{
    EncodedChar e{};
    if (cp < 0x80) {
        e.size = 1;
        e.bytes[0] = static_cast<char>(cp);
    } else if (cp < 0x800) {
        e.size = 2;
        e.bytes[0] = static_cast<char>(0xC0 | (cp >> 6));
        e.bytes[1] = static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        e.size = 3;
        e.bytes[0] = static_cast<char>(0xE0 | (cp >> 12));
        e.bytes[1] = static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        e.bytes[2] = static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        e.size = 4;
        e.bytes[0] = static_cast<char>(0xF0 | (cp >> 18));
        e.bytes[1] = static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
        e.bytes[2] = static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        e.bytes[3] = static_cast<char>(0x80 | (cp & 0x3F));
    }
    return e;
}

using CodePage = std::array<EncodedChar, 256>;

// 0x80-0x9F of Windows-1252; the five bytes it leaves undefined keep their
// own code point, as Latin-1 does, so no byte is ever lost.
constexpr char32_t kWindows1252High[32] = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
    0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x008D, 0x017D, 0x008F,
    0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
    0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178,
};

constexpr CodePage MakeCodePage(bool windows1252)
{
    CodePage page{};
    for (char32_t b = 0; b < 256; ++b) {
        const bool mapped = windows1252 && b >= 0x80 && b < 0xA0;
        page[b] = EncodeUtf8(mapped ? kWindows1252High[b - 0x80] : b);
    }
    return page;
}

constexpr CodePage kWindows1252 = MakeCodePage(true);
constexpr CodePage kLatin1 = MakeCodePage(false);

void AppendEncoded(std::string& out, const EncodedChar& e)
{
    out.append(e.bytes, e.size);
}

// ---------------------------------------------------------------------------
// Plain text.

// Length of the well-formed UTF-8 sequence that starts at p[0] (a byte of
// 0x80 or above), or 0 when it is not one: overlong forms, surrogates and
// code points past U+10FFFF are rejected, so the bytes can be passed on
// unchanged as valid UTF-8.
std::size_t Utf8SequenceLength(const unsigned char* p, std::size_t available)
{
    const unsigned char lead = p[0];
    auto continuation = [](unsigned char c) { return (c & 0xC0) == 0x80; };
    if (lead < 0xC2)
        return 0;
    if (lead < 0xE0)
        return available >= 2 && continuation(p[1]) ? 2 : 0;
    if (lead < 0xF0) {
        if (available < 3)
            return 0;
        const unsigned char low = lead == 0xE0 ? 0xA0 : 0x80;
        const unsigned char high = lead == 0xED ? 0x9F : 0xBF;
        return p[1] >= low && p[1] <= high && continuation(p[2]) ? 3 : 0;
    }
    if (lead < 0xF5) {
        if (available < 4)
            return 0;
        const unsigned char low = lead == 0xF0 ? 0x90 : 0x80;
        const unsigned char high = lead == 0xF4 ? 0x8F : 0xBF;
        return p[1] >= low && p[1] <= high && continuation(p[2]) && continuation(p[3]) ? 4 : 0;
    }
    return 0;
}

// Exports run to tens of megabytes with a line break every twenty bytes or
// so, so the passes below look at a block of sixteen bytes at a time and
// stop only where there is something to do. SSE2 is part of every x86-64;
// elsewhere the C library's memchr and a byte loop do the same work.
constexpr std::size_t kBlock = 16;

#if defined(__SSE2__)
// Bit k set when byte k of the block at p equals `c`.
inline unsigned BlockMatches(const char* p, char c)
{
    const __m128i block = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    return static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(block, _mm_set1_epi8(c))));
}

// Bit k set when byte k of the block at p is 0x80 or above.
inline unsigned BlockHighBytes(const char* p)
{
    return static_cast<unsigned>(_mm_movemask_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p))));
}

inline void CopyBlock(char* to, const char* from)
{
    _mm_storeu_si128(reinterpret_cast<__m128i*>(to), _mm_loadu_si128(reinterpret_cast<const __m128i*>(from)));
}
#endif

// True when bytes[from...] are well-formed UTF-8.
bool IsUtf8(std::string_view bytes, std::size_t from)
{
    const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
    const std::size_t n = bytes.size();
    std::size_t i = from;
    while (i < n) {
#if defined(__SSE2__)
        if (n - i >= kBlock) {
            const unsigned high = BlockHighBytes(bytes.data() + i);
            if (high == 0) {
                i += kBlock;
                continue;
            }
            i += static_cast<std::size_t>(__builtin_ctz(high));
        }
#endif
        if (p[i] < 0x80) {
            ++i;
            continue;
        }
        const std::size_t length = Utf8SequenceLength(p + i, n - i);
        if (length == 0)
            return false;
        i += length;
    }
    return true;
}

enum class LineBreaks { Lf, CrLf, Mixed };

struct PlainScan {
    bool utf8 = true;
    LineBreaks breaks = LineBreaks::Lf;
};

// IsUtf8, and on the same pass which line breaks the bytes use: a text
// whose breaks are all LF or all CR LF can be split where it lies, while a
// lone CR or a mix must go through UnifyLineBreaks. A break is paired when
// each CR has an LF right after it and each LF a CR right before it.
PlainScan ScanPlainText(std::string_view bytes, std::size_t from)
{
    const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
    const std::size_t n = bytes.size();
    std::size_t i = from;
    bool anyCr = false;
    bool unpaired = false;
    unsigned afterCr = 0;  // 1 when the byte before p[i] is a CR
    auto ascii = [&](unsigned char c) {
        unpaired |= (c == '\n') != (afterCr != 0);
        afterCr = c == '\r';
        anyCr |= afterCr != 0;
    };
    while (i < n) {
#if defined(__SSE2__)
        if (n - i >= kBlock) {
            const char* const block = bytes.data() + i;
            const unsigned high = BlockHighBytes(block);
            if (high == 0) {
                const unsigned cr = BlockMatches(block, '\r');
                const unsigned lf = BlockMatches(block, '\n');
                anyCr |= cr != 0;
                unpaired |= (((cr << 1) | afterCr) & 0xFFFFu) != lf;
                afterCr = cr >> (kBlock - 1);
                i += kBlock;
                continue;
            }
            for (const std::size_t stop = i + static_cast<std::size_t>(__builtin_ctz(high)); i < stop; ++i)
                ascii(p[i]);
        }
#endif
        if (p[i] < 0x80) {
            ascii(p[i++]);
            continue;
        }
        const std::size_t length = Utf8SequenceLength(p + i, n - i);
        if (length == 0)
            return {false, LineBreaks::Mixed};
        unpaired |= afterCr != 0;
        afterCr = 0;
        i += length;
    }
    unpaired |= afterCr != 0;
    return {true, !anyCr ? LineBreaks::Lf : unpaired ? LineBreaks::Mixed : LineBreaks::CrLf};
}

// Moves the bytes from p[read] up to the next CR (or the end) down to
// p[write], write <= read; returns where that CR stands (n when none).
std::size_t MoveRunToCr(char* p, std::size_t n, std::size_t read, std::size_t write)
{
    std::size_t at = read;
#if defined(__SSE2__)
    // Whole blocks may be stored when writing trails reading by a block at
    // least, so that no store reaches a byte not yet read. The gap grows by
    // one with every CR LF: that is every line but the first few.
    if (read - write >= kBlock) {
        for (; n - at >= kBlock; at += kBlock) {
            const unsigned cr = BlockMatches(p + at, '\r');
            CopyBlock(p + write + (at - read), p + at);
            if (cr != 0)
                return at + static_cast<std::size_t>(__builtin_ctz(cr));
        }
    }
#endif
    const void* found = std::memchr(p + at, '\r', n - at);
    const std::size_t cr = found ? static_cast<std::size_t>(static_cast<const char*>(found) - p) : n;
    if (write != read)
        std::memmove(p + write + (at - read), p + at, cr - at);
    return cr;
}

// Turns every CR LF and lone CR into '\n' and drops the first `skip` bytes
// (a byte order mark), in place: the text only shrinks, so the bytes a file
// was read into become the text without a second buffer.
void UnifyLineBreaks(std::string& text, std::size_t skip = 0)
{
    char* const p = text.data();
    const std::size_t n = text.size();
    std::size_t read = skip;
    std::size_t write = 0;
    while (read < n) {
        const std::size_t cr = MoveRunToCr(p, n, read, write);
        write += cr - read;
        read = cr;
        if (read == n)
            break;
        p[write++] = '\n';
        read += read + 1 < n && p[read + 1] == '\n' ? 2 : 1;
    }
    text.resize(write);
}

// Each byte is its Windows-1252 character; line breaks become '\n'.
std::string Windows1252Text(std::string_view bytes)
{
    std::string out;
    out.reserve(bytes.size() + bytes.size() / 4);
    PrepareBigBuffer(out.data(), out.capacity());
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        const auto c = static_cast<unsigned char>(bytes[i]);
        if (c == '\r') {
            out.push_back('\n');
            if (i + 1 < bytes.size() && bytes[i + 1] == '\n')
                ++i;
        } else if (c < 0x80) {
            out.push_back(static_cast<char>(c));
        } else {
            AppendEncoded(out, kWindows1252[c]);
        }
    }
    return out;
}

// UTF-8 when the bytes are valid UTF-8 (less a byte order mark), else
// Windows-1252. The text is made in `owned` when the caller can give its
// bytes up, otherwise in a copy.
std::string PlainText(std::string_view bytes, std::string* owned)
{
    const std::size_t start = bytes.starts_with("\xEF\xBB\xBF") ? 3 : 0;
    if (!IsUtf8(bytes, start))
        return Windows1252Text(bytes);
    std::string text;
    if (owned) {
        text = std::move(*owned);
    } else {
        text.reserve(bytes.size());
        PrepareBigBuffer(text.data(), text.capacity());
        text.assign(bytes);
    }
    UnifyLineBreaks(text, start);
    return text;
}

// ---------------------------------------------------------------------------
// Rich text.

enum class WordAction {
    LineBreak,    // \par, \line
    Tab,          // \tab
    Character,    // a named character such as \emdash
    Unicode,      // \uN
    UnicodeSkip,  // \ucN
    CodePageWord, // \ansicpg
    Binary,       // \binN
    SkipGroup,    // a destination the pane does not show
};

struct WordEntry {
    std::string_view name;
    WordAction action;
    char32_t character = 0;
};

// Sorted by name for the binary search. Every word not listed here only
// formats, so it is passed over.
constexpr WordEntry kWords[] = {
    {"ansicpg", WordAction::CodePageWord},
    {"bin", WordAction::Binary},
    {"bullet", WordAction::Character, 0x2022},
    {"colortbl", WordAction::SkipGroup},
    {"emdash", WordAction::Character, 0x2014},
    {"emspace", WordAction::Character, 0x2003},
    {"endash", WordAction::Character, 0x2013},
    {"enspace", WordAction::Character, 0x2002},
    {"filetbl", WordAction::SkipGroup},
    {"fonttbl", WordAction::SkipGroup},
    {"footer", WordAction::SkipGroup},
    {"footerf", WordAction::SkipGroup},
    {"footerl", WordAction::SkipGroup},
    {"footerr", WordAction::SkipGroup},
    {"header", WordAction::SkipGroup},
    {"headerf", WordAction::SkipGroup},
    {"headerl", WordAction::SkipGroup},
    {"headerr", WordAction::SkipGroup},
    {"info", WordAction::SkipGroup},
    {"ldblquote", WordAction::Character, 0x201C},
    {"line", WordAction::LineBreak},
    {"listoverridetable", WordAction::SkipGroup},
    {"listtable", WordAction::SkipGroup},
    {"lquote", WordAction::Character, 0x2018},
    {"ltrmark", WordAction::Character, 0x200E},
    {"object", WordAction::SkipGroup},
    {"par", WordAction::LineBreak},
    {"pict", WordAction::SkipGroup},
    {"qmspace", WordAction::Character, 0x2005},
    {"rdblquote", WordAction::Character, 0x201D},
    {"revtbl", WordAction::SkipGroup},
    {"rquote", WordAction::Character, 0x2019},
    {"rsidtbl", WordAction::SkipGroup},
    {"rtlmark", WordAction::Character, 0x200F},
    {"stylesheet", WordAction::SkipGroup},
    {"tab", WordAction::Tab},
    {"u", WordAction::Unicode},
    {"uc", WordAction::UnicodeSkip},
    {"zwj", WordAction::Character, 0x200D},
    {"zwnj", WordAction::Character, 0x200C},
};

static_assert(std::is_sorted(std::begin(kWords), std::end(kWords),
                             [](const WordEntry& a, const WordEntry& b) { return a.name < b.name; }));

const WordEntry* FindWord(std::string_view name)
{
    const auto* it = std::lower_bound(std::begin(kWords), std::end(kWords), name,
                                      [](const WordEntry& e, std::string_view n) { return e.name < n; });
    return it != std::end(kWords) && it->name == name ? it : nullptr;
}

// Parameters are saturated here: far beyond any file size, far below overflow.
constexpr std::int64_t kParameterLimit = 1'000'000'000'000'000;

bool IsLetter(unsigned char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool IsDigit(unsigned char c) { return c >= '0' && c <= '9'; }

int HexValue(unsigned char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// Reads a rich-text document into its plain text. Groups are tracked with a
// depth counter and the depth of the group being skipped, never a stack per
// group, so nesting costs no memory; the only saved state is \uc, pushed
// when a group changes it, which is bounded by the number of \uc words.
// Every byte is looked at a fixed number of times.
class RichTextReader {
public:
    explicit RichTextReader(std::string_view bytes) : in_(bytes) {}

    // The plain text, or nothing when the bytes are not readable rich text.
    std::optional<std::string> Read()
    {
        out_.reserve(in_.size());
        PrepareBigBuffer(out_.data(), out_.capacity());
        while (pos_ < in_.size()) {
            const auto c = static_cast<unsigned char>(in_[pos_]);
            if (c == '{') {
                ++pos_;
                ++depth_;
                fallbackLeft_ = 0;  // the fallback of \u never crosses a group edge
            } else if (c == '}') {
                ++pos_;
                if (!unicodeSkipSaved_.empty() && unicodeSkipSaved_.back().first == depth_) {
                    unicodeSkip_ = unicodeSkipSaved_.back().second;
                    unicodeSkipSaved_.pop_back();
                }
                if (skipDepth_ == depth_)
                    skipDepth_ = 0;
                --depth_;
                fallbackLeft_ = 0;
                if (depth_ == 0)
                    return Finish();
            } else if (c == '\\') {
                if (!ReadControl())
                    return std::nullopt;
            } else if (c == '\r' || c == '\n') {
                ++pos_;  // the writer's own line wrapping, not text
            } else {
                ReadText();
            }
        }
        return std::nullopt;  // a group is still open: unbalanced braces
    }

private:
    bool Skipping() const { return skipDepth_ != 0; }

    // A character, a \'hh or a control word after \uN: the first \uc of them
    // are the fallback for readers without Unicode and are dropped.
    bool TakeFallback()
    {
        if (fallbackLeft_ == 0)
            return false;
        --fallbackLeft_;
        return true;
    }

    void SkipGroup()
    {
        if (!Skipping())
            skipDepth_ = depth_;
    }

    void ReadText()
    {
        auto ordinary = [](unsigned char c) {
            return c != '{' && c != '}' && c != '\\' && c != '\r' && c != '\n';
        };
        if (Skipping()) {
            while (pos_ < in_.size() && ordinary(static_cast<unsigned char>(in_[pos_])))
                ++pos_;
            return;
        }
        while (fallbackLeft_ > 0 && pos_ < in_.size() && ordinary(static_cast<unsigned char>(in_[pos_]))) {
            --fallbackLeft_;
            ++pos_;
        }
        // Runs of ASCII go out in one piece; other bytes through the code page.
        std::size_t run = pos_;
        while (pos_ < in_.size()) {
            const auto c = static_cast<unsigned char>(in_[pos_]);
            if (!ordinary(c))
                break;
            if (c >= 0x80) {
                EmitAscii(in_.substr(run, pos_ - run));
                EmitByte(c);
                run = pos_ + 1;
            }
            ++pos_;
        }
        EmitAscii(in_.substr(run, pos_ - run));
    }

    bool ReadControl()
    {
        ++pos_;  // the backslash
        if (pos_ == in_.size())
            return false;  // a trailing backslash
        const auto c = static_cast<unsigned char>(in_[pos_]);
        if (IsLetter(c))
            return ReadControlWord();
        ++pos_;
        if (c == '\'') {
            if (in_.size() - pos_ < 2)
                return false;
            const int high = HexValue(static_cast<unsigned char>(in_[pos_]));
            const int low = HexValue(static_cast<unsigned char>(in_[pos_ + 1]));
            if (high < 0 || low < 0)
                return false;
            pos_ += 2;
            if (!Skipping() && !TakeFallback())
                EmitByte(static_cast<unsigned char>(high * 16 + low));
            return true;
        }
        if (Skipping() || TakeFallback())
            return true;
        switch (c) {
        case '\\':
        case '{':
        case '}':
            EmitByte(c);
            break;
        case '*':
            SkipGroup();  // a destination that readers may ignore
            break;
        case '\r':
        case '\n':
            EmitCodePoint('\n');  // a backslash before a line break is a \par
            break;
        case '~':
            EmitCodePoint(0x00A0);
            break;
        case '_':
            EmitCodePoint(0x2011);
            break;
        default:
            break;  // \- (optional hyphen) and the rest show nothing
        }
        return true;
    }

    bool ReadControlWord()
    {
        const std::size_t nameBegin = pos_;
        while (pos_ < in_.size() && IsLetter(static_cast<unsigned char>(in_[pos_])))
            ++pos_;
        const std::string_view name = in_.substr(nameBegin, pos_ - nameBegin);

        bool negative = false;
        if (pos_ + 1 < in_.size() && in_[pos_] == '-' && IsDigit(static_cast<unsigned char>(in_[pos_ + 1]))) {
            negative = true;
            ++pos_;
        }
        bool hasParameter = false;
        std::int64_t parameter = 0;
        while (pos_ < in_.size() && IsDigit(static_cast<unsigned char>(in_[pos_]))) {
            hasParameter = true;
            parameter = std::min(parameter * 10 + (in_[pos_] - '0'), kParameterLimit);
            ++pos_;
        }
        if (negative)
            parameter = -parameter;
        if (pos_ < in_.size() && in_[pos_] == ' ')
            ++pos_;  // the delimiter belongs to the word

        const WordEntry* word = FindWord(name);
        if (word && word->action == WordAction::Binary) {
            // Raw bytes follow; they may hold braces and backslashes, so they
            // are stepped over whatever the state.
            const std::int64_t length = hasParameter ? std::max<std::int64_t>(parameter, 0) : 0;
            if (static_cast<std::uint64_t>(length) > in_.size() - pos_)
                return false;
            pos_ += static_cast<std::size_t>(length);
            if (!Skipping())
                TakeFallback();
            return true;
        }
        if (Skipping() || TakeFallback() || !word)
            return true;

        switch (word->action) {
        case WordAction::LineBreak:
            EmitCodePoint('\n');
            break;
        case WordAction::Tab:
            EmitCodePoint('\t');
            break;
        case WordAction::Character:
            EmitCodePoint(word->character);
            break;
        case WordAction::Unicode:
            if (hasParameter) {
                // A signed 16-bit value: negative ones stand for N + 65536.
                const std::int64_t unit = parameter < 0 ? parameter + 65536 : parameter;
                EmitCodePoint(unit >= 0 && unit <= 0xFFFF ? static_cast<char32_t>(unit) : 0xFFFD);
                fallbackLeft_ = unicodeSkip_;
            }
            break;
        case WordAction::UnicodeSkip:
            if (unicodeSkipSaved_.empty() || unicodeSkipSaved_.back().first != depth_)
                unicodeSkipSaved_.emplace_back(depth_, unicodeSkip_);
            unicodeSkip_ = hasParameter ? std::max<std::int64_t>(parameter, 0) : 1;
            break;
        case WordAction::CodePageWord:
            codePage_ = hasParameter && parameter == 28591 ? &kLatin1 : &kWindows1252;
            break;
        case WordAction::SkipGroup:
            SkipGroup();
            break;
        case WordAction::Binary:
            break;
        }
        return true;
    }

    // A high surrogate waits for the low one of the next \u; anything else
    // in between leaves it unpaired, shown as U+FFFD.
    void FlushSurrogate()
    {
        if (highSurrogate_ != 0) {
            AppendEncoded(out_, EncodeUtf8(0xFFFD));
            highSurrogate_ = 0;
        }
    }

    void EmitAscii(std::string_view text)
    {
        if (text.empty())
            return;
        FlushSurrogate();
        out_.append(text);
    }

    void EmitByte(unsigned char b)
    {
        FlushSurrogate();
        AppendEncoded(out_, (*codePage_)[b]);
    }

    void EmitCodePoint(char32_t cp)
    {
        if (cp >= 0xDC00 && cp <= 0xDFFF && highSurrogate_ != 0) {
            const char32_t joined = 0x10000 + ((highSurrogate_ - 0xD800) << 10) + (cp - 0xDC00);
            highSurrogate_ = 0;
            AppendEncoded(out_, EncodeUtf8(joined));
            return;
        }
        FlushSurrogate();
        if (cp >= 0xD800 && cp <= 0xDBFF) {
            highSurrogate_ = cp;
            return;
        }
        if (cp >= 0xDC00 && cp <= 0xDFFF)
            cp = 0xFFFD;
        AppendEncoded(out_, EncodeUtf8(cp));
    }

    // The document ended with its outer group. Only blank bytes may follow;
    // anything else means the braces did not balance.
    std::optional<std::string> Finish()
    {
        for (; pos_ < in_.size(); ++pos_) {
            const char c = in_[pos_];
            if (c != ' ' && c != '\t' && c != '\r' && c != '\n' && c != '\0')
                return std::nullopt;
        }
        FlushSurrogate();
        UnifyLineBreaks(out_);
        return std::move(out_);
    }

    std::string_view in_;
    std::size_t pos_ = 0;
    std::string out_;
    std::size_t depth_ = 0;
    std::size_t skipDepth_ = 0;  // depth of the group being skipped; 0 when none
    std::int64_t unicodeSkip_ = 1;  // \uc: fallback characters after each \uN
    std::int64_t fallbackLeft_ = 0;
    std::vector<std::pair<std::size_t, std::int64_t>> unicodeSkipSaved_;  // (depth, \uc outside it)
    const CodePage* codePage_ = &kWindows1252;
    char32_t highSurrogate_ = 0;
};

std::string BytesToText(std::string_view bytes, std::string* owned)
{
    if (bytes.starts_with("{\\rtf")) {
        if (auto text = RichTextReader(bytes).Read())
            return std::move(*text);
    }
    return PlainText(bytes, owned);
}

class FileDescriptor {
public:
    explicit FileDescriptor(int fd) : fd_(fd) {}
    ~FileDescriptor() { ::close(fd_); }
    FileDescriptor(const FileDescriptor&) = delete;
    FileDescriptor& operator=(const FileDescriptor&) = delete;
    int get() const { return fd_; }

private:
    int fd_;
};

// Lines of `bytes`, which `keeper` holds; see LoadExportLines.
LineList LinesOfBytes(std::shared_ptr<const void> keeper, std::string_view bytes)
{
    if (!bytes.starts_with("{\\rtf")) {
        const std::size_t start = bytes.starts_with("\xEF\xBB\xBF") ? 3 : 0;
        const PlainScan scan = ScanPlainText(bytes, start);
        if (scan.utf8 && scan.breaks != LineBreaks::Mixed)
            return LineList(std::move(keeper), bytes.substr(start), scan.breaks == LineBreaks::CrLf);
    }
    return LineList(BytesToText(bytes, nullptr));
}

// A file's bytes in a buffer of their own that nothing initialises first:
// the read fills it, and zeroing 20 MB beforehand cost as much as reading.
struct ReadBuffer {
    std::shared_ptr<char[]> data;
    std::size_t capacity = 0;

    ReadBuffer() = default;
    explicit ReadBuffer(std::size_t size) : data(AllocateBigBuffer(size)), capacity(size) {}
};

// Reads the whole file at `path` into memory that `grow(used, size)` hands
// out: a buffer of `size` bytes whose first `used` bytes hold what was read
// so far. Returns how many bytes were read.
template <class Grow>
std::size_t ReadExport(const std::string& path, Grow grow)
{
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        throw Error("Cannot open file " + path);
    const FileDescriptor file(fd);

    // A folder opens for reading on Linux; it is still not a file to load.
    struct stat info {};
    if (::fstat(fd, &info) != 0 || S_ISDIR(info.st_mode))
        throw Error("Cannot open file " + path);

    // Sized from the file so one read usually does it; the spare byte lets
    // the end show without growing. Pipes and devices grow as they go.
    std::size_t size = S_ISREG(info.st_mode) && info.st_size > 0 ? static_cast<std::size_t>(info.st_size) + 1
                                                                 : std::size_t{64} * 1024;
    char* data = grow(0, size);
    std::size_t used = 0;
    for (;;) {
        if (used == size) {
            size *= 2;
            data = grow(used, size);
        }
        const ssize_t got = ::read(fd, data + used, size - used);
        if (got < 0) {
            if (errno == EINTR)
                continue;
            throw Error("Failed to Load Stream");
        }
        if (got == 0)
            break;
        used += static_cast<std::size_t>(got);
    }
    return used;
}

}  // namespace

std::string ExportBytesToText(std::string_view bytes)
{
    return BytesToText(bytes, nullptr);
}

std::string LoadExportFile(const std::string& path)
{
    std::string bytes;
    const std::size_t used = ReadExport(path, [&bytes](std::size_t /*used*/, std::size_t size) {
        if (bytes.empty()) {
            bytes.reserve(size);
            PrepareBigBuffer(bytes.data(), bytes.capacity());
        }
        bytes.resize(size);
        return bytes.data();
    });
    bytes.resize(used);

    const std::string_view view = bytes;
    return BytesToText(view, &bytes);
}

LineList LoadExportLines(const std::string& path)
{
    ReadBuffer buffer;
    const std::size_t used = ReadExport(path, [&buffer](std::size_t used, std::size_t size) {
        ReadBuffer bigger(size);
        if (used != 0)
            std::memcpy(bigger.data.get(), buffer.data.get(), used);
        buffer = std::move(bigger);
        return buffer.data.get();
    });
    const std::string_view bytes(buffer.data.get(), used);
    return LinesOfBytes(std::move(buffer.data), bytes);
}

LineList ExportBytesToLines(std::string bytes)
{
    auto owned = std::make_shared<const std::string>(std::move(bytes));
    const std::string_view view = *owned;
    return LinesOfBytes(std::move(owned), view);
}

}  // namespace quorvel
