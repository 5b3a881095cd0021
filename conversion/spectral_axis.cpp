#include "conversion/spectral_axis.h"

#include "conversion/number_text.h"

namespace quorvel {
namespace {

bool IsDigit(char c) { return c >= '0' && c <= '9'; }
bool IsBlank(char c) { return c == ' ' || c == '\t'; }

// Characters that, right after a number, would make it part of something
// else than "a number and its unit" (a date, a version, a decimal comma
// where the point is the separator).
bool RunsOn(char c, char separator) {
    return IsDigit(c) || c == '+' || c == '-' || c == '.' || c == ',' || c == separator;
}

std::string_view Trimmed(std::string_view text) {
    while (!text.empty() && IsBlank(text.front())) text.remove_prefix(1);
    while (!text.empty() && IsBlank(text.back())) text.remove_suffix(1);
    return text;
}

// The last blank-separated word of `text` and whether there is another
// word before it.
std::string_view LastWord(std::string_view text, bool& more) {
    text = Trimmed(text);
    std::size_t begin = text.size();
    while (begin > 0 && !IsBlank(text[begin - 1])) --begin;
    more = !Trimmed(text.substr(0, begin)).empty();
    return text.substr(begin);
}

std::string_view FirstWord(std::string_view text) {
    text = Trimmed(text);
    std::size_t end = 0;
    while (end < text.size() && !IsBlank(text[end])) ++end;
    return text.substr(0, end);
}

bool HasDigit(std::string_view word) {
    for (char c : word)
        if (IsDigit(c)) return true;
    return false;
}

}  // namespace

std::optional<LeadingNumber> LeadingNumberOf(std::string_view label, char separator) {
    // [+-]digits[(.|sep)digits][(e|E)[+-]digits], at least one digit before
    // the exponent; ParseNearestReal then reads the cut-out number exactly.
    std::size_t end = 0;
    if (end < label.size() && (label[end] == '+' || label[end] == '-')) ++end;
    std::size_t digits = 0;
    for (; end < label.size() && IsDigit(label[end]); ++end) ++digits;
    if (end < label.size() && (label[end] == '.' || label[end] == separator)) {
        ++end;
        for (; end < label.size() && IsDigit(label[end]); ++end) ++digits;
    }
    if (digits == 0) return std::nullopt;
    if (end < label.size() && (label[end] == 'e' || label[end] == 'E')) {
        std::size_t exponent = end + 1;
        if (exponent < label.size() && (label[exponent] == '+' || label[exponent] == '-')) ++exponent;
        if (exponent < label.size() && IsDigit(label[exponent])) {
            while (exponent < label.size() && IsDigit(label[exponent])) ++exponent;
            end = exponent;
        }
    }
    if (end < label.size() && RunsOn(label[end], separator)) return std::nullopt;
    // The double nearest to the text, as the series' values are read.
    const StoredRead value = ParseNearestReal(label.substr(0, end), separator, '.');
    if (value.status != ReadStatus::Ok) return std::nullopt;
    std::string_view rest = label.substr(end);
    while (!rest.empty() && IsBlank(rest.front())) rest.remove_prefix(1);
    return LeadingNumber{value.value, rest};
}

LabelAxis LabelAxisOf(const std::vector<std::string>& labels, char separator) {
    LabelAxis axis;
    if (labels.empty()) return axis;

    bool numbered = true;
    bool restShared = true;
    std::optional<std::string_view> sharedRest;
    std::vector<double> numbers;
    numbers.reserve(labels.size());
    for (const std::string& label : labels) {
        const auto number = LeadingNumberOf(label, separator);
        if (!number) {
            numbered = false;
            break;
        }
        numbers.push_back(number->value);
        if (!sharedRest) sharedRest = number->rest;
        else if (*sharedRest != number->rest) restShared = false;
    }
    if (numbered) {
        axis.wavelengths = std::move(numbers);
        if (restShared) {
            axis.sharedRest = std::string(Trimmed(*sharedRest));
            axis.wavelengthUnit = std::string(FirstWord(*sharedRest));
        }
    }

    // The value unit: the same last word on every label, beside other words.
    std::optional<std::string_view> shared;
    for (const std::string& label : labels) {
        bool more = false;
        const std::string_view word = LastWord(label, more);
        if (!more || word.empty() || HasDigit(word) || (shared && *shared != word)) return axis;
        shared = word;
    }
    if (shared && *shared != axis.wavelengthUnit) axis.valueUnit = std::string(*shared);
    return axis;
}

long long NearestColumn(const std::vector<double>& wavelengths, double x) {
    long long nearest = 0;
    long double best = 0;
    for (std::size_t k = 0; k < wavelengths.size(); ++k) {
        // In extended precision, where the distance of two doubles of like
        // size is exact: a tie is then a true tie, not one of rounding.
        const long double distance = wavelengths[k] > x ? static_cast<long double>(wavelengths[k]) - x
                                                        : static_cast<long double>(x) - wavelengths[k];
        if (nearest == 0 || distance < best) {
            best = distance;
            nearest = static_cast<long long>(k) + 1;
        }
    }
    return nearest;
}

std::string TimeUnitOf(std::string_view timeLine) {
    const std::size_t semicolon = timeLine.find(';');
    if (semicolon == std::string_view::npos) return {};
    const std::string_view text = Trimmed(timeLine.substr(semicolon + 1));
    for (std::size_t close = text.size(); close-- > 0;) {
        const char closing = text[close];
        if (closing != ']' && closing != ')') continue;
        const char opening = closing == ']' ? '[' : '(';
        const std::size_t open = text.rfind(opening, close);
        if (open == std::string_view::npos) return {};
        return std::string(Trimmed(text.substr(open + 1, close - open - 1)));
    }
    return {};
}

}  // namespace quorvel
