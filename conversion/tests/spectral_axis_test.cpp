/*
 * Pins down how column labels become a spectral axis: the number a label starts with, the
 * wavelengths and units a whole set of labels agrees on, the unit in a time line's comment, and
 * the column nearest to a wavelength. Each test runs a table of inputs and expected results, and a
 * failure names its case through PrintTo, SCOPED_TRACE or a streamed message. An absent result is
 * part of the contract: no value, an empty list, an empty string or column 0.
 */
#include "conversion/spectral_axis.h"

#include <gtest/gtest.h>

#include <optional>
#include <ostream>
#include <string>
#include <vector>

namespace quorvel {
namespace {

struct LeadingCase {
    const char* label;
    char separator;
    std::optional<double> value;  // empty: no leading number
    const char* rest;
};

// GoogleTest finds this by argument-dependent lookup and uses it to print the parameter; without
// it a failure would show the struct's raw bytes.
void PrintTo(const LeadingCase& c, std::ostream* out) { *out << '"' << c.label << "\" with '" << c.separator << "'"; }

class LeadingNumbers : public testing::TestWithParam<LeadingCase> {};

TEST_P(LeadingNumbers, ReadsTheNumberALabelStartsWith) {
    const LeadingCase& c = GetParam();
    const auto number = LeadingNumberOf(c.label, c.separator);
    // Must be an ASSERT: if only the label gave a number, going on would dereference the empty
    // expected value.
    ASSERT_EQ(number.has_value(), c.value.has_value());
    if (number) {
        EXPECT_EQ(number->value, *c.value);
        EXPECT_EQ(number->rest, c.rest);
    }
}

// A unit may follow without a blank, so "-2.5e1cm-1" gives -25 and "cm-1". An 'e' without digits
// is no exponent and stays in the rest. A number too large for a double counts as no number, and
// "1,5 nm" under '.' is refused whole, not read as 1.
INSTANTIATE_TEST_SUITE_P(
    Labels, LeadingNumbers,
    testing::Values(LeadingCase{"1184.5 nm", '.', 1184.5, "nm"},
                    // Either '.' or the regional separator is a decimal point.
                    LeadingCase{"1184,5 nm", ',', 1184.5, "nm"},
                    LeadingCase{"1184.5 nm", ',', 1184.5, "nm"},
                    LeadingCase{"412", '.', 412, ""},
                    LeadingCase{"-2.5e1cm-1", '.', -25, "cm-1"},
                    LeadingCase{"1e", '.', 1, "e"},
                    LeadingCase{"ch 0412 AU", '.', std::nullopt, ""},
                    LeadingCase{"", '.', std::nullopt, ""},
                    LeadingCase{"nm 1184.5", '.', std::nullopt, ""},
                    // More of a number after the number: not a value and its unit.
                    LeadingCase{"2024-03-18", '.', std::nullopt, ""},
                    LeadingCase{"1.5.3", '.', std::nullopt, ""},
                    LeadingCase{"1,5 nm", '.', std::nullopt, ""},
                    LeadingCase{"1e999 nm", '.', std::nullopt, ""}));

TEST(LabelAxisOf, WavelengthsAndUnitsFromTheLabels) {
    using Numbers = std::vector<double>;
    // One label without a number empties the whole wavelength list, while labels that differ after
    // their numbers lose only the units. A value unit is the last word shared by all labels, and
    // is refused when it holds a digit or is a label's only word.
    const struct {
        const char* name;
        std::vector<std::string> labels;
        char separator;
        Numbers wavelengths;
        const char* sharedRest;
        const char* wavelengthUnit;
        const char* valueUnit;
    } cases[] = {
        {"numbers and a shared unit", {"200 nm", "200,6 nm", "201.2 nm"}, ',', {200, 200.6, 201.2}, "nm", "nm", ""},
        {"a wavelength and a value unit", {"412.5 nm AU", "413 nm AU"}, '.', {412.5, 413}, "nm AU", "nm", "AU"},
        {"numbers without a shared unit", {"200 nm", "201"}, '.', {200, 201}, "", "", ""},
        {"bare numbers", {"200", "201"}, '.', {200, 201}, "", "", ""},
        {"channel names", {"ch 0001 AU", "ch 0002 AU", "ch 0003 AU"}, '.', {}, "", "", "AU"},
        {"one label without a number", {"200 nm", "reference", "201.2 nm"}, '.', {}, "", "", ""},
        {"one empty label", {"200 nm", "", "201.2 nm"}, '.', {}, "", "", ""},
        {"last words differ", {"ch 1 AU", "ch 2 mAU"}, '.', {}, "", "", ""},
        {"a last word with a digit", {"ch A1", "ch A1"}, '.', {}, "", "", ""},
        {"single words", {"AU", "AU"}, '.', {}, "", "", ""},
        {"no labels", {}, '.', {}, "", "", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const LabelAxis axis = LabelAxisOf(c.labels, c.separator);
        EXPECT_EQ(axis.wavelengths, c.wavelengths);
        EXPECT_EQ(axis.sharedRest, c.sharedRest);
        EXPECT_EQ(axis.wavelengthUnit, c.wavelengthUnit);
        EXPECT_EQ(axis.valueUnit, c.valueUnit);
    }
}

// The last closed bracket pair wins, so "[s] [ps]" gives ps, and blanks inside it are trimmed. A
// line without ';' or with an unclosed bracket gives no unit.
TEST(TimeUnitOf, TheBracketedTextAfterTheSemicolon) {
    const struct {
        const char* line;
        const char* unit;
    } cases[] = {
        {"0.5 ; time [s]", "s"},      {"0.5 ; time (ms)", "ms"}, {"0.5;t [ min ] ", "min"},
        {"0.5 ; time [s] [ps]", "ps"}, {"0.5 ; time", ""},        {"0.5 ; time [s", ""},
        {"0.5 time [s]", ""},          {"0.5 ;", ""},
    };
    for (const auto& c : cases) EXPECT_EQ(TimeUnitOf(c.line), c.unit) << c.line;
}

// Columns count from 1. A tie goes to the lower column, not the lower wavelength: 415 lies midway
// between 410 and 420 and gives column 2 in both lists, which is 410 when rising but 420 when
// falling.
TEST(NearestColumn, NearestWavelengthAndTheLowerColumnOnATie) {
    const std::vector<double> rising{400, 410, 420, 430};
    const std::vector<double> falling{430, 420, 410, 400};
    const struct {
        const std::vector<double>* wavelengths;
        double x;
        long long column;
    } cases[] = {
        {&rising, 412.5, 2}, {&rising, 415, 2}, {&rising, 415.0000001, 3}, {&rising, 0, 1},
        {&rising, 1e9, 4},   {&falling, 415, 2}, {&falling, 405, 3},       {&falling, 400, 4},
    };
    for (const auto& c : cases) EXPECT_EQ(NearestColumn(*c.wavelengths, c.x), c.column) << c.x;
    EXPECT_EQ(NearestColumn({}, 412.5), 0);
    // Equal wavelengths tie as well, so the first of them is taken.
    EXPECT_EQ(NearestColumn({412.5, 412.5}, 412.5), 1);
}

}  // namespace
}  // namespace quorvel
