/*
 * Pins the exact CSV text that the summary and spectra writers produce from a global fit's result.
 * No fit is run: the results are filled in by hand, so each expected string follows from literals.
 * One shared result, with a free decay, a held one and an offset, feeds both the summary rows and
 * the spectra table, while a failed result covers the rows that carry only a status.
 */
#include "fitting/global_summary.h"

#include <algorithm>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace quorvel {
namespace {

// Counts commas, those inside quotes too, so it gives the true number of cells only for rows
// without a quoted comma.
std::size_t Cells(const std::string& row) {
    return static_cast<std::size_t>(std::count(row.begin(), row.end(), ',')) + 1;
}

// Two decays (the second held) and the offset over columns 3 and 4 of a
// series, with an IRF.
GlobalFitResult TwoAndOffset() {
    GlobalFitResult fit;
    fit.ok = true;
    fit.status = "ok";
    fit.model = GlobalModel::Sequential;
    GlobalComponent fast;
    fast.k = {2.5, 0.01};
    fast.tau = {0.4, 0.0016};
    GlobalComponent held;
    held.fixed = true;
    held.k = {0.1, 0};
    held.tau = {10, 0};
    GlobalComponent offset;
    // Its rate and lifetime stay unset; the summary leaves those cells and the held flag empty.
    offset.isOffset = true;
    fit.components = {fast, held, offset};
    fit.irfMu = Estimate{0.25, 0.001};
    fit.irfSigma = Estimate{0.05, 0.0002};
    fit.firstRecord = 1;
    fit.records = 120;
    // Counted from 0, while the spectra table prints columns from 1: 2 here comes out as column 3.
    fit.firstColumn = 2;
    fit.columns = 2;
    // Component by component, two columns each: column 3 takes entries 0, 2 and 4, hence 1, 0.125,
    // -2 in its row.
    fit.spectra = {1, -0.5, 0.125, 3e-05, -2, 0};
    fit.chi2 = 0.5;
    fit.rmse = 0.045643546458763846;
    return fit;
}

TEST(GlobalSummary, OneRowPerComponentWithTheOffsetLastAndTheIrfOnEveryRow) {
    const GlobalFitResult fit = TwoAndOffset();
    const std::string rows = GlobalSummaryRows("runs/a,1.asc", fit);
    EXPECT_EQ(rows,
              "\"runs/a,1.asc\",sequential,1,2.5,0.01,0.4,0.0016,no,0.25,0.001,0.05,2e-04,120,2,0.5,"
              "0.045643546458763846,ok,\n"
              "\"runs/a,1.asc\",sequential,2,0.1,0,10,0,yes,0.25,0.001,0.05,2e-04,120,2,0.5,0.045643546458763846,ok,\n"
              "\"runs/a,1.asc\",sequential,offset,,,,,,0.25,0.001,0.05,2e-04,120,2,0.5,0.045643546458763846,ok,\n");
    // Without an IRF its four cells stay, empty, so the later ones keep their places.
    GlobalFitResult plain = fit;
    plain.irfMu.reset();
    plain.irfSigma.reset();
    const std::string row = GlobalSummaryRows("a", plain);
    EXPECT_EQ(row.substr(0, row.find('\n') + 1), "a,sequential,1,2.5,0.01,0.4,0.0016,no,,,,,120,2,0.5,0.045643546458763846,ok,\n");
    // Every row has the header's cells.
    std::size_t start = 0;
    while (start < rows.size()) {
        const std::size_t end = rows.find('\n', start);
        EXPECT_EQ(Cells(GlobalSummaryRows("a", plain).substr(0, GlobalSummaryRows("a", plain).find('\n'))),
                  Cells(kGlobalSummaryHeader));
        start = end + 1;
    }
}

TEST(GlobalSummary, AFitNotMadeOrAnExportNotReadIsOneRowWithItsStatus) {
    GlobalFitResult failed;
    failed.model = GlobalModel::Parallel;
    failed.status = "rates 1 and 2 cannot be told apart in these data";
    const std::string row = GlobalSummaryRows("b.asc", failed);
    EXPECT_EQ(row, "b.asc,parallel,,,,,,,,,,,,,,,rates 1 and 2 cannot be told apart in these data,\n");
    EXPECT_EQ(Cells(row), Cells(kGlobalSummaryHeader));
    EXPECT_EQ(GlobalSummaryFailureRow("c.asc", GlobalModel::Sequential, "The file, it is empty"),
              "c.asc,sequential,,,,,,,,,,,,,,,\"The file, it is empty\",\n");
    // A failed fit yields no spectra text at all, not even the header.
    EXPECT_EQ(GlobalSpectraCsv(failed, {}, {}), "");
}

TEST(GlobalSummary, SpectraOneRowPerColumnOfTheRangeInTheSummarysOrder) {
    const GlobalFitResult fit = TwoAndOffset();
    // Labels and wavelengths cover the whole series, so the fitted range starts at the third
    // entry, "c" and 401.
    const std::vector<std::string> labels = {"a", "b", "c", "d,e"};
    const std::vector<double> wavelengths = {400, 400.5, 401, 401.5};
    EXPECT_EQ(GlobalSpectraCsv(fit, labels, wavelengths),
              "column,label,wavelength,c1,c2,offset\n"
              "3,c,401,1,0.125,-2\n"
              "4,\"d,e\",401.5,-0.5,3e-05,0\n");
    EXPECT_EQ(GlobalSpectraCsv(fit, {}, {}),
              "column,label,wavelength,c1,c2,offset\n"
              "3,,,1,0.125,-2\n"
              "4,,,-0.5,3e-05,0\n");
}

}  // namespace
}  // namespace quorvel
