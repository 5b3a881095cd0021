// What the global fit makes of series whose truth is known, over many
// seeds: from which IRF starts it reaches the minimum, and how often the
// determinacy notes speak on clean fits, on a missing and on an invented
// component. Prints tables; judges nothing.

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "fitting/column_noise.h"
#include "fitting/global_checks.h"
#include "fitting/global_fit.h"
#include "tools/kinetics.h"

namespace {

// Each table is a Monte Carlo count: a seed picks one synthetic series or noise matrix, the
// library analyses it, and the outcome is tallied into a printed row. For the two fitting tables,
// Make turns the generator's options into a Matrix, whose View goes to FitGlobal; IrfStarts then
// asks AtTruth about the rates, while Notes groups refusals and notes by their text.
// NoiseStructure skips the fit and draws its matrices directly. main picks the tables from the
// command line, and they share no state, so each can run alone.
struct Matrix {
    std::vector<double> times, values;
    std::size_t columns = 0;
    quorvel::SeriesMatrix View() const { return {times, values, columns}; }
};

Matrix Make(const quorvel::KineticsOptions& options) {
    const quorvel::KineticsExport made = quorvel::MakeKineticsSpec(options);
    Matrix m;
    // The generator delivers its numbers as text, so the fit sees them as rounded there. Text that
    // strtod cannot read would become 0 without an error.
    for (const std::string& t : made.spec.times) m.times.push_back(std::strtod(t.c_str(), nullptr));
    // Appended record by record, so the value of record r in column c lies at r * columns + c.
    for (const auto& row : made.spec.values)
        for (const std::string& v : row) m.values.push_back(std::strtod(v.c_str(), nullptr));
    // The width comes from the first record, so there must be at least one, and all records must
    // be equally long.
    m.columns = made.spec.values.front().size();
    return m;
}

}  // namespace

// A fit's rates lie within 4 σ of the truth (fast first).
bool AtTruth(const quorvel::GlobalFitResult& r, const std::vector<double>& truth) {
    if (!r.ok) return false;
    std::size_t i = 0;
    for (const quorvel::GlobalComponent& c : r.components) {
        // The offset has no counterpart in the truth, so it is passed over without advancing i.
        if (c.isOffset) continue;
        // Rates are paired by position, so truth must be listed fast first. With truth 5 and sigma
        // 0.01, a rate from 4.96 to 5.04 passes. The relative 1e-9 leaves room for rounding when
        // sigma is 0, and the negated comparison makes a NaN rate or sigma fail.
        if (i >= truth.size() || !(std::fabs(c.k.value - truth[i]) <= 4 * c.k.sigma + 1e-9 * truth[i])) return false;
        ++i;
    }
    // A fit with fewer rates than the truth fails here, even if those it has all match.
    return i == truth.size();
}

// Truth μ 0.5, σ 0.2, k 5 and 0.5 (and the offset of the rising band) over
// 0.1 ... 10: how many of `seeds` series reach the truth from each start.
void IrfStarts(int seeds) {
    // Seven centres by five widths give 35 starts, so 20 seeds mean 700 fits.
    const double centres[] = {0.1, 0.5, 1, 1.5, 3, 6, 9.5};
    const double widths[] = {0.05, 0.1, 0.2, 0.4, 0.8};
    std::printf("IRF starts reaching the truth (k 5 and 0.5 within 4 sigma), of %d seeds\n", seeds);
    std::printf("%-8s", "mu \\ s");
    for (const double w : widths) std::printf("%8g", w);
    std::printf("\n");
    int all = 0, reached = 0;
    for (const double mu : centres) {
        std::printf("%-8g", mu);
        for (const double sigma : widths) {
            int good = 0;
            for (int seed = 1; seed <= seeds; ++seed) {
                quorvel::KineticsOptions o;
                o.rates = {5, 0.5};
                // The IRF the series is made with stays the same in every cell; the mu and sigma
                // of the loops go to the fit alone.
                o.irf = quorvel::KineticsIrf{0.5, 0.2};
                o.seed = static_cast<std::uint32_t>(seed);
                const Matrix m = Make(o);
                quorvel::GlobalFitOptions f;
                f.components = 2;
                f.offset = true;
                f.irf = quorvel::GlobalFitOptions::Irf{mu, sigma};
                // Adds 1 for a fit at the truth and 0 otherwise, a refused fit included. The rates
                // given here must match o.rates above.
                good += AtTruth(quorvel::FitGlobal(m.View(), f), {5, 0.5});
            }
            all += seeds;
            reached += good;
            std::printf("%8d", good);
        }
        std::printf("\n");
    }
    std::printf("all starts: %d of %d\n\n", reached, all);
}

// The names double as the keys Notes counts by, so two kinds sharing a name would be merged into
// one count.
const char* KindName(quorvel::GlobalNoteKind kind) {
    switch (kind) {
        case quorvel::GlobalNoteKind::NoiseDiffersBetweenColumns: return "noise differs";
        case quorvel::GlobalNoteKind::RateFasterThanSampling: return "rate too fast";
        case quorvel::GlobalNoteKind::RateSlowerThanSpan: return "rate too slow";
        case quorvel::GlobalNoteKind::SigmaAboveValue: return "sigma above value";
        case quorvel::GlobalNoteKind::ComponentIndistinguishableFromZero: return "spectrum within noise";
        case quorvel::GlobalNoteKind::ResidualStructure: return "residual structure";
        case quorvel::GlobalNoteKind::SigmaZero: return "sigma zero";
        case quorvel::GlobalNoteKind::RatesWithinSigma: return "rates within sigma";
    }
    // Reached by a kind without a case. Leaving out a default lets compilers warn when a new kind
    // is not handled above.
    return "?";
}

// Series made with `truth` rates (and the rising band's offset) fitted with
// `fitted` components and an offset: how many are refused, how many carry
// a note, and of which kind.
void Notes(const char* title, std::vector<double> truth, int fitted, int seeds, int records, int values,
           double noise) {
    std::map<std::string, int> kinds;
    int refused = 0, noted = 0;
    std::map<std::string, int> statuses;
    for (int seed = 1; seed <= seeds; ++seed) {
        quorvel::KineticsOptions o;
        // Drops whatever rates the options start with, so the series holds those of truth alone.
        o.rates.clear();
        for (const double k : truth)
            if (k > 0) o.rates.push_back(k);
        o.records = records;
        o.values = values;
        o.noise = noise;
        o.seed = static_cast<std::uint32_t>(seed);
        const Matrix m = Make(o);
        quorvel::GlobalFitOptions f;
        f.components = fitted;
        f.offset = true;
        f.keepMatrices = false;
        const quorvel::GlobalFitResult r = quorvel::FitGlobal(m.View(), f);
        if (!r.ok) {
            ++refused;
            // Keyed by the first 40 characters, so refusals whose texts differ only further on
            // count as one reason.
            ++statuses[r.status.substr(0, 40)];
            continue;
        }
        noted += r.notes.empty() ? 0 : 1;
        // Being set is enough; the variable's value is not looked at.
        if (std::getenv("VERBOSE")) {
            std::printf("  seed %d:", seed);
            for (const quorvel::GlobalComponent& c : r.components)
                if (!c.isOffset) std::printf(" k %.4g ± %.2g", c.k.value, c.k.sigma);
            std::printf(" | %s\n", quorvel::GlobalNotesText(r.notes).c_str());
        }
        // Collects the kinds of one fit first, so two components with the same note add 1 to that
        // kind, not 2. A kind's count is thus a number of fits, but the kinds together can exceed
        // the noted fits.
        std::map<std::string, int> once;
        for (const quorvel::GlobalNote& n : r.notes) once[KindName(n.kind)] = 1;
        for (const auto& [k, v] : once) kinds[k] += v;
    }
    std::printf("%-44s %4dx%-4d noise %-6g: %3d of %d refused, %3d noted", title, records, values, noise, refused,
                seeds, noted);
    for (const auto& [k, v] : kinds) std::printf(", %s %d", k.c_str(), v);
    std::printf("\n");
    for (const auto& [k, v] : statuses) std::printf("    refused %d: %s...\n", v, k.c_str());
}

// Pure Gaussian noise as residuals: how often its structure ratio (the
// largest singular value over sqrt(rows) + sqrt(columns), each column
// divided by its noise) exceeds the threshold.
void NoiseStructure(int seeds) {
    const std::size_t shapes[][2] = {{6, 3}, {10, 6}, {40, 6}, {8, 200}, {30, 30}, {100, 200}, {200, 100}, {501, 51},
                                     {60, 1000}, {1000, 100}, {1000, 1000}, {2000, 20}};
    const quorvel::GlobalCheckLimits limits;
    std::printf("Pure noise as residuals: structure ratio (largest singular value of the noise-weighted matrix\n"
                "over sqrt m + sqrt n), %d seeds (a tenth for the largest), and how many exceed the limit\n", seeds);
    std::printf("%6s %6s %8s %8s %8s %8s\n", "rows", "cols", "median", "max", "limit", "over");
    for (const auto& shape : shapes) {
        const std::size_t m = shape[0], n = shape[1];
        // Of these shapes only 1000 x 1000 passes 200000 values. With 100 seeds it gets 10, and
        // never fewer than 5.
        const int count = m * n > 200000 ? std::max(seeds / 10, 5) : seeds;
        std::vector<double> ratios;
        int over = 0;
        for (int seed = 1; seed <= count; ++seed) {
            // The shape enters the seed with different weights for rows and columns, so 100 x 200
            // and 200 x 100 draw different noise, and a rerun repeats the same numbers.
            std::mt19937_64 random(static_cast<std::uint64_t>(seed) * 7919 + m * 31 + n);
            std::normal_distribution<double> normal;
            std::vector<double> w(m * n);
            for (double& v : w) v = normal(random);
            const double ratio = quorvel::ResidualStructureRatio({w.data(), n, m, n, {}, {}}, 0);
            ratios.push_back(ratio);
            over += ratio > limits.StructureLimit(m, n);
        }
        std::sort(ratios.begin(), ratios.end());
        // For an even count this takes the upper of the two middle values: of 10 ratios, the sixth
        // smallest.
        std::printf("%6zu %6zu %8.3f %8.3f %8.3f %5d/%d\n", m, n, ratios[ratios.size() / 2], ratios.back(),
                    limits.StructureLimit(m, n), over, count);
    }
    std::printf("\n");
}

// SEEDS [irf|noise|notes]: the tables (all three by default); SEEDS one …:
// one row of the notes' table, each fit listed with VERBOSE set.
int main(int argc, char** argv) {
    const int seeds = argc > 1 ? std::atoi(argv[1]) : 20;
    const std::string only = argc > 2 ? argv[2] : "";
    if (only.empty() || only == "irf") IrfStarts(seeds);
    // Five times the seeds, as these rows need no fit: the default 20 becomes 100.
    if (only.empty() || only == "noise") NoiseStructure(seeds * 5);
    // The row's values run up to argv[10], hence 11 with the program's name. For example, 20 one
    // test 2 0.5 0 2 100 200 0.002 makes two rates and fits two.
    if (only == "one" && argc < 11) {
        std::fprintf(stderr, "usage: %s SEEDS one TITLE K1 K2 K3 FITTED RECORDS VALUES NOISE (K3 0: two rates)\n",
                     argv[0]);
        return 2;
    }
    if (only == "one") {
        Notes(argv[3], {std::atof(argv[4]), std::atof(argv[5]), std::atof(argv[6])}, std::atoi(argv[7]), seeds,
              std::atoi(argv[8]), std::atoi(argv[9]), std::atof(argv[10]));
    }
    if (only.empty() || only == "notes") {
        std::printf("Notes over %d seeds (the kinetics series: a rising band, so an offset is fitted too)\n", seeds);
        for (const double noise : {0.002, 0.02}) {
            // The fitted number counts decays alone, since Notes adds the offset itself.
            Notes("clean: 2 true fitted with 2", {2, 0.5}, 2, seeds, 100, 200, noise);
            Notes("missing: 3 true fitted with 2", {2, 0.5, 0.1}, 2, seeds, 100, 200, noise);
            Notes("clean: 3 true fitted with 3", {2, 0.5, 0.1}, 3, seeds, 100, 200, noise);
            Notes("invented: 2 true fitted with 3", {2, 0.5}, 3, seeds, 100, 200, noise);
            Notes("invented: 2 true fitted with 6", {2, 0.5}, 6, seeds, 100, 200, noise);
        }
        Notes("clean, small: 2 true fitted with 2", {2, 0.5}, 2, seeds, 40, 6, 0.002);
        Notes("missing, small: 3 true fitted with 2", {2, 0.5, 0.1}, 2, seeds, 40, 6, 0.002);
        Notes("clean, small: 3 true fitted with 3", {2, 0.5, 0.1}, 3, seeds, 40, 6, 0.002);
        Notes("invented, small: 2 true fitted with 3", {2, 0.5}, 3, seeds, 40, 6, 0.002);
        // At k 200 the decay falls by e^-20, about 2e-9, within one step of 0.1, so hardly more
        // than its first point can show it.
        Notes("too fast: k 200 with a step of 0.1", {200, 0.5}, 2, seeds, 100, 200, 0.002);
        Notes("too fast, 1 fitted: k 200 with a step of 0.1", {200, 0.5}, 1, seeds, 100, 200, 0.002);
    }
}
