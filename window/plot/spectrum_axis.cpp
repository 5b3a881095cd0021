#include "window/plot/spectrum_axis.h"

#include "conversion/number_text.h"

namespace quorvel {
namespace {

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// Characters that, right after a number, would make it part of something
// else than "a number and its unit" (a date, a version, a decimal comma
// where the point is the separator).
bool RunsOn(char c, char separator)
{
    return IsDigit(c) || c == '+' || c == '-' || c == '.' || c == ',' || c == separator;
}

}  // namespace

std::optional<LeadingNumber> LeadingNumberOf(std::string_view label, char separator)
{
    // [+-]digits[(.|sep)digits][(e|E)[+-]digits], at least one digit before
    // the exponent; ParseReal then reads the cut-out number exactly.
    std::size_t end = 0;
    if (end < label.size() && (label[end] == '+' || label[end] == '-'))
        ++end;
    std::size_t digits = 0;
    for (; end < label.size() && IsDigit(label[end]); ++end)
        ++digits;
    if (end < label.size() && (label[end] == '.' || label[end] == separator)) {
        ++end;
        for (; end < label.size() && IsDigit(label[end]); ++end)
            ++digits;
    }
    if (digits == 0)
        return std::nullopt;
    if (end < label.size() && (label[end] == 'e' || label[end] == 'E')) {
        std::size_t exponent = end + 1;
        if (exponent < label.size() && (label[exponent] == '+' || label[exponent] == '-'))
            ++exponent;
        if (exponent < label.size() && IsDigit(label[exponent])) {
            while (exponent < label.size() && IsDigit(label[exponent]))
                ++exponent;
            end = exponent;
        }
    }
    if (end < label.size() && RunsOn(label[end], separator))
        return std::nullopt;
    const auto value = ParseReal(label.substr(0, end), separator, '.');
    if (!value)
        return std::nullopt;
    const auto stored = TryStoreReal(*value);
    if (!stored)
        return std::nullopt;
    std::string_view rest = label.substr(end);
    while (!rest.empty() && (rest.front() == ' ' || rest.front() == '\t'))
        rest.remove_prefix(1);
    return LeadingNumber{*stored, rest};
}

SpectrumAxis SpectrumAxisOf(const PeakRecordRow& row, char separator)
{
    SpectrumAxis axis;
    const std::size_t count = row.values.size();
    bool numbered = row.labels.size() == count && count > 0;
    std::optional<std::string_view> sharedRest;
    bool restShared = true;
    for (std::size_t c = 0; numbered && c < count; ++c) {
        const auto number = LeadingNumberOf(row.labels[c], separator);
        if (!number) {
            numbered = false;
            break;
        }
        axis.xs.push_back(number->value);
        if (!sharedRest)
            sharedRest = number->rest;
        else if (*sharedRest != number->rest)
            restShared = false;
    }
    if (numbered) {
        axis.title = restShared && sharedRest && !sharedRest->empty() ? std::string(*sharedRest)
                                                                       : std::string("text after '#'");
        return axis;
    }
    axis.xs.clear();
    for (std::size_t c = 1; c <= count; ++c)
        axis.xs.push_back(static_cast<double>(c));
    axis.title = "column";
    return axis;
}

}  // namespace quorvel
