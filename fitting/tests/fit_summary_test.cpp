/*
 * Pins the exact text of the CSV rows that sum up fits: one row for a fit, one for an input that
 * gave none, and the cell and number formatting beneath both. Expected rows are written out whole,
 * because a shifted or dropped cell would put later numbers under the wrong heading. The first
 * test keeps one FitResult and changes its notes and model as it goes, so the order of its steps
 * matters.
 */
#include "fitting/fit_summary.h"

#include <algorithm>
#include <string>
#include <string_view>

#include <gtest/gtest.h>

namespace quorvel {
namespace {

// Counts commas and adds one, so it holds only for rows without a quoted comma. The newline at the
// end adds nothing, which lets a row and the header be compared directly.
std::size_t Cells(const std::string& row) {
    // Rows here quote no comma.
    return static_cast<std::size_t>(std::count(row.begin(), row.end(), ',')) + 1;
}

// A row has 26 cells whatever the model. For exp1 the four cells of the second amplitude and rate
// stay empty, seen as the run of commas between 0.25 and 3.
TEST(FitSummary, RowsHaveTheHeadersCellsWithEmptyOnesWhereAQuantityDoesNotApply) {
    FitResult fit;
    fit.ok = true;
    fit.status = "ok";
    fit.model = FitModel::Exp1;
    fit.from = 0.5;
    fit.to = 12;
    fit.n = 24;
    fit.k = {0.1, 1e-05};
    fit.tau = {10, 0.001};
    fit.tHalf = {6.931471805599453, 0.0006931471805599453};
    fit.a = {-2.5, 0.25};
    fit.c = {3, 0};
    fit.r2 = 0.999;
    fit.reducedChi2 = 1.25e-07;
    EXPECT_EQ(FitSummaryRow("runs/a.asc", 7, "412.5 nm", fit, 0),
              "runs/a.asc,7,412.5 nm,exp1,24,0.5,12,0.1,1e-05,10,0.001,6.931471805599453,0.0006931471805599453,"
              "-2.5,0.25,,,,,3,0,0.999,1.25e-07,ok,0,\n");
    EXPECT_EQ(Cells(FitSummaryRow("a", 7, "", fit, 0)), Cells(kFitSummaryHeader));
    // The same column over a band reads apart from the column alone, in the
    // last cell, the older cells where they were.
    EXPECT_EQ(FitSummaryRow("runs/a.asc", 7, "412.5 nm", fit, 3),
              "runs/a.asc,7,412.5 nm,exp1,24,0.5,12,0.1,1e-05,10,0.001,6.931471805599453,0.0006931471805599453,"
              "-2.5,0.25,,,,,3,0,0.999,1.25e-07,ok,3,\n");
    EXPECT_TRUE(std::string_view(kFitSummaryHeader).ends_with(",reduced_chi2,status,band,note\n"));
    // The notes go last, joined by "; ", quoted where CSV needs it.
    fit.notes = {{FitNoteKind::WindowStart, "from: end of the baseline at 1.5"},
                 {FitNoteKind::ResidualsNotRandom, "the residuals are not random: try a double exponential or another window"}};
    // Comparing from ",ok," onwards leaves out the numbers, which were checked above, and keeps
    // the status, band and note cells. No quotes are expected, since a semicolon or colon does not
    // split a CSV cell.
    EXPECT_EQ(FitSummaryRow("a", 7, "", fit, 0).substr(FitSummaryRow("a", 7, "", fit, 0).find(",ok,")),
              ",ok,0,from: end of the baseline at 1.5; the residuals are not random: try a double exponential or "
              "another window\n");
    fit.notes = {{FitNoteKind::WindowStart, "from: farthest from the end value at 0; spikes at 1, 2 passed over"}};
    EXPECT_TRUE(FitSummaryRow("a", 7, "", fit, 0).ends_with(",ok,0,\"from: farthest from the end value at 0; spikes at 1, 2 passed over\"\n"));
    // The notes must go before the Exp2 row is counted: the last one holds a comma, which Cells
    // would take for another cell.
    fit.notes.clear();

    fit.model = FitModel::Exp2;
    fit.a2 = Estimate{1, 0.5};
    fit.k2 = Estimate{0.01, 0.002};
    const std::string two = FitSummaryRow("a", 7, "", fit, 0);
    // The values sit between the first amplitude and c, in the four cells that were empty for
    // exp1.
    EXPECT_NE(two.find(",-2.5,0.25,1,0.5,0.01,0.002,3,0,"), std::string::npos) << two;
    EXPECT_EQ(Cells(two), Cells(kFitSummaryHeader));

    // A fit not made keeps its window and count, and shows no number.
    FitResult failed;
    // Model, window and count are known before fitting, so they are shown. The 16 cells from k to
    // reduced χ² are empty even though k holds a number.
    failed.model = FitModel::Exp2;
    failed.status = "The fit window holds 3 points; exp2 needs at least 7";
    failed.from = 1;
    failed.to = 3;
    failed.n = 3;
    failed.k = {5, 1};  // never shown for a fit not made
    EXPECT_EQ(FitSummaryRow("b.asc", 2, "", failed, 1),
              "b.asc,2,,exp2,3,1,3,,,,,,,,,,,,,,,,,The fit window holds 3 points; exp2 needs at least 7,1,\n");

    // An export not read still names the band that was asked for.
    EXPECT_EQ(FitSummaryFailureRow("c.asc", FitModel::Exp1, "c.asc: Cannot open file c.asc: No such file", 2),
              "c.asc,,,exp1,,,,,,,,,,,,,,,,,,,,c.asc: Cannot open file c.asc: No such file,2,\n");
    EXPECT_EQ(Cells(FitSummaryFailureRow("c", FitModel::Exp1, "x", 0)), Cells(kFitSummaryHeader));
}

TEST(FitSummary, CellsAreQuotedWhereCsvNeedsIt) {
    EXPECT_EQ(SummaryCell("plain"), "plain");
    EXPECT_EQ(SummaryCell(""), "");
    EXPECT_EQ(SummaryCell("a,b"), "\"a,b\"");
    EXPECT_EQ(SummaryCell("say \"hi\""), "\"say \"\"hi\"\"\"");
    EXPECT_EQ(SummaryCell("two\nlines"), "\"two\nlines\"");
    // A leading space is quoted too, so that a reader which trims bare cells keeps it.
    EXPECT_EQ(SummaryCell(" padded"), "\" padded\"");
    EXPECT_EQ(FitSummaryFailureRow("x,y.asc", FitModel::Exp1, "x,y.asc:3: '1,x' is not a valid floating point value", 0),
              "\"x,y.asc\",,,exp1,,,,,,,,,,,,,,,,,,,,\"x,y.asc:3: '1,x' is not a valid floating point value\",0,\n");
}

TEST(FitSummary, NumbersAreShortestRoundTripWithAPointAndNeverNotFinite) {
    for (const double v : {0.1, 1.0 / 3, -2.5e-300, 6.02214076e23, 1e21, 0.0, 123456789.0}) {
        // The text must read back as the identical double, hence EXPECT_EQ without a tolerance.
        // 1.0 / 3 would fail this with too few digits, while 0.1 must not grow a tail of them.
        const std::string text = SummaryNumber(v);
        EXPECT_EQ(std::stod(text), v) << text;
        EXPECT_EQ(text.find(','), std::string::npos);
    }
    EXPECT_EQ(SummaryNumber(0.1), "0.1");
    EXPECT_EQ(SummaryNumber(1e-05), "1e-05");
    // Infinity and NaN become an empty cell, the same as a quantity that does not apply.
    EXPECT_EQ(SummaryNumber(std::numeric_limits<double>::infinity()), "");
    EXPECT_EQ(SummaryNumber(std::numeric_limits<double>::quiet_NaN()), "");
}

}  // namespace
}  // namespace quorvel
