// The core's number text under a German process locale, as a Qt program or
// a Python user who calls setlocale has it: every row and report must hold
// the bytes it holds under the C locale, which the batch command writes.

#include <gtest/gtest.h>

#include <clocale>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "conversion/printf_number.h"
#include "fitting/exponential_fit.h"
#include "fitting/fit_report.h"
#include "fitting/fit_summary.h"
#include "fitting/global_fit.h"
#include "fitting/global_summary.h"

namespace quorvel {
namespace {

constexpr const char* kGerman = "de_DE.UTF-8";

// The texts under test, each made afresh (the fits too) in the locale of
// the moment.
std::vector<std::string> Texts() {
    std::vector<std::string> texts;
    // A rise after a baseline: its note names the time the window starts.
    std::vector<double> t, y;
    for (int i = 0; i <= 200; ++i) {
        const double time = 0.05 * i;
        t.push_back(time);
        y.push_back((time <= 2 ? 0 : 1 - std::exp(-(time - 2))) + 0.01 * std::sin(37 * time));
    }
    const FitResult fit = FitExponential(t, y, FitModel::Exp1);
    EXPECT_TRUE(fit.ok) << fit.status;
    texts.push_back(FitSummaryRow("run7.asc", 3, "412.5 nm", fit, 0));
    texts.push_back(FitReportTabText(fit, '.'));
    texts.push_back(FitReportTabText(fit, ','));
    if (fit.defaultWindow) texts.push_back(FitWindowReason(*fit.defaultWindow, "ps", '.'));
    const RoundedEstimate exact = RoundWithSigma(0.30204625944685887, 0, '.');
    texts.push_back(exact.value + ' ' + exact.sigma);
    texts.push_back(GeneralNumberText(2.5, 6) + ' ' + FixedNumberText(-1.25, 3) + ' ' + FixedNumberText(1e300, 2));

    // Two decays and an offset over five columns.
    std::vector<double> times, values;
    for (int i = 0; i < 60; ++i) {
        const double time = 0.1 * i;
        times.push_back(time);
        for (int c = 0; c < 5; ++c)
            values.push_back((1 + c) * std::exp(-2 * time) + (5 - c) * 0.5 * std::exp(-0.3 * time) + 0.1 * c +
                             1e-3 * std::sin(13.0 * i + c));
    }
    GlobalFitOptions options;
    options.components = 2;
    options.offset = true;
    const GlobalFitResult global = FitGlobal({times, values, 5}, options);
    EXPECT_TRUE(global.ok) << global.status;
    texts.push_back(GlobalSummaryRows("run7.asc", global));
    const std::vector<std::string> labels = {"400.5 nm", "410 nm", "420 nm", "430 nm", "440 nm"};
    const std::vector<double> wavelengths = {400.5, 410, 420, 430, 440};
    texts.push_back(GlobalSpectraCsv(global, labels, wavelengths));
    return texts;
}

class UnderGermanLocale : public testing::Test {
protected:
    void SetUp() override {
        saved_ = std::setlocale(LC_ALL, nullptr);
        if (std::setlocale(LC_ALL, kGerman) == nullptr) {
            // scripts/test.sh makes it; where it is missing, as root this
            // makes it too (the Debian package locales holds its sources).
            // Its outcome shows in the locale's test below, which fails
            // (never skips) without it.
            if (std::system("localedef -i de_DE -f UTF-8 de_DE.UTF-8 >/dev/null 2>&1") != 0) {
            }
        }
        std::setlocale(LC_ALL, saved_.c_str());
    }
    void TearDown() override { std::setlocale(LC_ALL, saved_.c_str()); }

    std::string saved_;
};

TEST_F(UnderGermanLocale, RowsAndReportsKeepTheirBytes) {
    ASSERT_NE(std::setlocale(LC_ALL, "C"), nullptr);
    const std::vector<std::string> plain = Texts();
    ASSERT_NE(std::setlocale(LC_ALL, kGerman), nullptr)
        << "no " << kGerman << " locale: run 'localedef -i de_DE -f UTF-8 de_DE.UTF-8' (Debian package locales)";
    // The locale is in force: printf itself writes a decimal comma.
    char buffer[16];
    std::snprintf(buffer, sizeof buffer, "%.1f", 2.5);
    ASSERT_STREQ(buffer, "2,5");
    const std::vector<std::string> german = Texts();
    std::setlocale(LC_ALL, "C");

    ASSERT_EQ(german.size(), plain.size());
    for (std::size_t i = 0; i < plain.size(); ++i) EXPECT_EQ(german[i], plain[i]) << "text " << i;
    // They hold numbers with a decimal point to lose, and the note its time.
    EXPECT_NE(plain[0].find("from: end of the baseline at 2."), std::string::npos) << plain[0];
    EXPECT_NE(plain[1].find("0."), std::string::npos) << plain[1];
    EXPECT_NE(plain[2].find("0,"), std::string::npos) << plain[2];
    EXPECT_EQ(plain[4], "0.302046259446859 0");
    // printf's bytes in the C locale, which the helpers stand in for.
    const auto printed = [](const char* format, double value) {
        char text[512];
        std::snprintf(text, sizeof text, format, value);
        return std::string(text);
    };
    EXPECT_EQ(plain[5], printed("%.6g", 2.5) + ' ' + printed("%.3f", -1.25) + ' ' + printed("%.2f", 1e300));
}

}  // namespace
}  // namespace quorvel
