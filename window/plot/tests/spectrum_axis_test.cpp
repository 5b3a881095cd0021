#include "window/plot/spectrum_axis.h"

#include <gtest/gtest.h>

#include <optional>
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

void PrintTo(const LeadingCase& c, std::ostream* out) { *out << '"' << c.label << "\" with '" << c.separator << "'"; }

class LeadingNumbers : public testing::TestWithParam<LeadingCase> {};

TEST_P(LeadingNumbers, ReadsTheNumberALabelStartsWith)
{
    const LeadingCase& c = GetParam();
    const auto number = LeadingNumberOf(c.label, c.separator);
    ASSERT_EQ(number.has_value(), c.value.has_value());
    if (number) {
        EXPECT_EQ(number->value, *c.value);
        EXPECT_EQ(number->rest, c.rest);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Plot, LeadingNumbers,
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

TEST(SpectrumAxis, LabelsWithNumbersGiveTheXAndTheirSharedUnitTheTitle)
{
    PeakRecordRow row;
    row.values = {3, 9, 4};
    row.labels = {"200 nm", "200,6 nm", "201.2 nm"};
    const SpectrumAxis axis = SpectrumAxisOf(row, ',');
    EXPECT_EQ(axis.xs, (std::vector<double>{200, 200.6, 201.2}));
    EXPECT_EQ(axis.title, "nm");
}

TEST(SpectrumAxis, LabelsWithNumbersAndNoSharedUnit)
{
    PeakRecordRow row;
    row.values = {3, 9};
    row.labels = {"200 nm", "201"};
    const SpectrumAxis axis = SpectrumAxisOf(row, '.');
    EXPECT_EQ(axis.xs, (std::vector<double>{200, 201}));
    EXPECT_EQ(axis.title, "text after '#'");
}

TEST(SpectrumAxis, OneLabelWithoutANumberGivesColumnNumbers)
{
    for (const auto& labels : std::vector<std::vector<std::string>>{
             {"200 nm", "", "201.2 nm"}, {"200 nm", "reference", "201.2 nm"}, {"ch 0001 AU", "ch 0002 AU", "ch 0003 AU"}}) {
        PeakRecordRow row;
        row.values = {3, 9, 4};
        row.labels = labels;
        const SpectrumAxis axis = SpectrumAxisOf(row, '.');
        EXPECT_EQ(axis.xs, (std::vector<double>{1, 2, 3})) << labels[1];
        EXPECT_EQ(axis.title, "column");
    }
}

}  // namespace
}  // namespace quorvel
