/*
 * Checks how finished fits are turned into report text, with results filled in by hand so that no
 * fit is run. The first test drives the joint rounding of a value and its σ over a table of cases.
 * The second builds one FitResult and changes it step by step, comparing the table text and the
 * list of lines, so its later expectations rest on fields set earlier in the test.
 */
#include "fitting/fit_report.h"

#include <gtest/gtest.h>

namespace quorvel {
namespace {

TEST(FitReport, SigmaToTwoDigitsAndTheValueToTheSamePlace) {
    struct Case {
        double value, sigma;
        char separator;
        const char* roundedValue;
        const char* roundedSigma;
    };
    // σ 0.0123 keeps two digits, 0.012, which end at the third decimal, so 1.23456 is cut there to
    // 1.235. σ 1234 ends at the hundreds instead: 1200 and 56800. A σ of 0 gives no place to round
    // to, and the value then shows up to 15 significant digits.
    const Case cases[] = {
        {1.23456, 0.0123, '.', "1.235", "0.012"},
        {1.23456, 0.0123, ',', "1,235", "0,012"},
        {56789, 1234, '.', "56800", "1200"},
        {0.5, 0.0996, '.', "0.50", "0.10"},  // σ rounds up to a further digit
        {-2.5e-7, 3.21e-9, '.', "-0.0000002500", "0.0000000032"},
        {12.3, 1, '.', "12.3", "1.0"},
        {-0.0004, 0.12, '.', "0.00", "0.12"},  // no "-0.00"
        {2.0, 0, ',', "2", "0"},                // a noise-free fit
        {0.30204625944685887, 0, '.', "0.302046259446859", "0"},
    };
    for (const Case& c : cases) {
        const RoundedEstimate r = RoundWithSigma(c.value, c.sigma, c.separator);
        EXPECT_EQ(r.value, c.roundedValue) << c.value << " +- " << c.sigma;
        EXPECT_EQ(r.sigma, c.roundedSigma) << c.value << " +- " << c.sigma;
    }
}

TEST(FitReport, TabTextListsEachQuantityOrSaysWhyThereIsNone) {
    FitResult fit;
    fit.ok = true;
    fit.model = FitModel::Exp1;
    fit.k = {0.5, 0.012};
    fit.tau = {2, 0.048};
    fit.tHalf = {1.3862943611198906, 0.033};
    fit.a = {3, 0.05};
    fit.c = {0.25, 0.004};
    fit.r2 = 0.99912;
    fit.reducedChi2 = 1.25e-4;
    fit.n = 40;
    fit.iterations = 3;
    EXPECT_EQ(FitReportTabText(fit, ','),
              "quantity\tvalue\tsigma\n"
              "k\t0,500\t0,012\n"
              "tau\t2,000\t0,048\n"
              "t_half\t1,386\t0,033\n"
              "A\t3,000\t0,050\n"
              "c\t0,2500\t0,0040\n"
              "r2\t0,99912\t\n"
              "reduced_chi2\t0,000125\t\n"
              "n\t40\t\n"
              "iterations\t3\t\n");
    fit.model = FitModel::Exp2;
    fit.a2 = Estimate{1, 0.1};
    fit.k2 = Estimate{0.05, 0.002};
    // The searched text runs from the A row to the start of the c row, which pins the place of the
    // two extra rows as well as their digits.
    EXPECT_NE(FitReportTabText(fit, '.').find("A\t3.000\t0.050\nA2\t1.00\t0.10\nk2\t0.0500\t0.0020\nc\t"),
              std::string::npos);

    // With the trace's time unit: the rates in 1/unit, the lifetimes in the unit.
    std::string units;
    for (const FitReportLine& line : FitReportLines(fit, '.', "ps"))
        units += line.quantity + ":" + line.unit + " ";
    EXPECT_EQ(units, "k:1/ps tau:ps t_half:ps A: A2: k2:1/ps c: r2: reduced_chi2: n: iterations: ");
    for (const FitReportLine& line : FitReportLines(fit, '.'))
        EXPECT_EQ(line.unit, "") << line.quantity;

    // k is filled in although ok was never set, so a report that ignored ok would show it.
    FitResult failed;
    failed.status = "The fit did not converge in 200 iterations";
    failed.k = {1, 1};
    EXPECT_EQ(FitReportTabText(failed, '.'), "status\tThe fit did not converge in 200 iterations\n");
    EXPECT_TRUE(FitReportLines(failed, '.').empty());
}

}  // namespace
}  // namespace quorvel
