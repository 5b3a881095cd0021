/*
 * Checks how a row's labels turn into the x values and the title of a spectrum's axis. Where each
 * label gives a number, those numbers become the x; otherwise the x are the column numbers from 1
 * and the title is "column".
 */
#include "window/plot/spectrum_axis.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace quorvel {
namespace {

// The labels' rule itself is the core's (conversion/tests/spectral_axis_test.cpp);
// these hold the chart's x and title to it.
TEST(SpectrumAxis, LabelsWithNumbersGiveTheXAndTheirSharedUnitTheTitle)
{
    PeakRecordRow row;
    row.values = {3, 9, 4};
    // With ',' as the separator, "200,6" is read as 200.6, and "201.2" with a point is still read
    // as 201.2.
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
    // One empty or wordy label is enough to lose the other numbers, and digits after leading text,
    // as in "ch 0001 AU", do not count.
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
