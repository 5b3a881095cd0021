#include "loader/rich_text.h"

#include <algorithm>
#include <cstdint>
#include <iterator>
#include <utility>
#include <vector>

#include "conversion/big_buffer.h"
#include "loader/code_pages.h"
#include "loader/plain_text.h"
#include "loader/utf8.h"

namespace quorvel {
namespace {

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

}  // namespace

std::optional<std::string> RichTextToText(std::string_view bytes)
{
    return RichTextReader(bytes).Read();
}

}  // namespace quorvel
