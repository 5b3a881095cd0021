// How honest the global fit's σ are and how its spike rule judges, over
// many simulated series: prints tables (read into docs/global-analysis.md),
// judges nothing. Usage: quorvel_global_coverage [seeds] [section...],
// sections: coverage, spread, spikes, large (all but large by default).
//
// Series: two decays (3 and 0.3 per unit) and an offset, each a Gaussian
// band over the columns, times evenly to 0.2 and then evenly in log time to
// 15 (with an IRF: from −0.3, μ 0.1, σ 0.05), Gaussian noise whose level
// may rise towards the spectral edges.

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "fitting/column_noise.h"
#include "fitting/global_fit.h"

namespace {

using quorvel::GlobalFitOptions;
using quorvel::GlobalFitResult;

// Simulates series whose true decay rates are known, fits them and tabulates how the results
// behave. A Shape goes both to Make, which builds the series for a seed, and to Options, which
// sets up the matching fit. The section functions run the fits seed by seed and print a row per
// setting, and main picks the sections to run. kRates joins the two ends, being the source of the
// simulated decays and the reference for the fitted ones. The sections share no changing state, so
// they can run in whatever order is asked for.
struct Shape {
    std::size_t records = 60, columns = 100;
    double edgeNoise = 1;        // the noise at the outermost columns, in units of the middle's
    bool fastAtEdge = false;     // the fast band near column 1 instead of in the middle
    double baseline = 0;         // added to every value (through the offset's course)
    bool irf = false;
    double noise = 0.01;         // the middle's level
};

// Values lie record by record, so record r and column c sit at r * columns + c; the spike sections
// rely on this layout. The levels keep each column's true noise, which lets a spike be sized in
// units of it.
struct Series {
    std::vector<double> times, values, levels;
    std::size_t columns = 0;
    quorvel::SeriesMatrix Matrix() const { return {times, values, columns}; }
};

// The order matters: index 0 is the fast decay and index 1 the slow one in Make, in Tally and in
// the comparisons with the fit's components.
const std::vector<double> kRates = {3, 0.3};

// Needs at least two records, since the logarithmic part divides by its own count less one. With
// 60 records and no IRF, 15 run from 0 in steps of 0.0133 up to 0.187, and 45 run from 0.2 to 15.
// The even part stops short of 0.2, so that time doesn't occur twice.
std::vector<double> Times(std::size_t records, bool irf) {
    std::vector<double> t;
    const std::size_t linear = records / 4;
    const double first = irf ? -0.3 : 0.0;
    for (std::size_t r = 0; r < linear; ++r)
        t.push_back(first + (0.2 - first) * static_cast<double>(r) / static_cast<double>(linear));
    const std::size_t rest = records - linear;
    for (std::size_t i = 0; i < rest; ++i)
        t.push_back(0.2 * std::pow(15 / 0.2, static_cast<double>(i) / static_cast<double>(rest - 1)));
    return t;
}

// The same shape and seed give the same series, so weighted and unweighted rows of a table are
// fits to identical data. Needs at least two columns, because positions are scaled by the column
// count less one.
Series Make(const Shape& shape, unsigned seed) {
    Series s;
    s.columns = shape.columns;
    s.times = Times(shape.records, shape.irf);
    const std::size_t n = shape.columns;
    std::vector<double> spectra(3 * n);
    // Band centres as fractions of the column range, in the order fast, slow, offset. Moving the
    // fast band to the edge also moves the slow one, from 0.25 to 0.6.
    const double centres[3] = {shape.fastAtEdge ? 0.08 : 0.5, shape.fastAtEdge ? 0.6 : 0.25, 0.75};
    for (std::size_t i = 0; i < 3; ++i)
        for (std::size_t c = 0; c < n; ++c) {
            const double x = static_cast<double>(c) / static_cast<double>(n - 1);
            const double d = (x - centres[i]) / 0.12;
            // The slow band is negative, so the signal has both signs, and the offset has a floor
            // of 0.1 under its band, so it's present at every column.
            spectra[i * n + c] = (i == 1 ? -0.6 : 1.0) * std::exp(-d * d) + (i == 2 ? 0.1 : 0.0);
        }
    s.levels.resize(n);
    for (std::size_t c = 0; c < n; ++c) {
        const double x = 2 * static_cast<double>(c) / static_cast<double>(n - 1) - 1;
        // The sixth power keeps the noise nearly flat over the middle and lifts it steeply at the
        // ends. With edgeNoise 10 and noise 0.01, halfway out (x = 0.5) the level is 0.0114, at
        // the fast edge band's centre (x = -0.84) about 0.042, and at the outermost columns 0.1.
        s.levels[c] = shape.noise * (1 + (shape.edgeNoise - 1) * std::pow(x, 6));
    }
    // The ULL suffix makes the product 64 bits wide, so different seeds can't wrap round to the
    // same generator state seed.
    std::mt19937_64 random(seed * 7919ULL + 17);
    std::normal_distribution<double> normal;
    for (const double t : s.times) {
        double basis[3];
        for (std::size_t i = 0; i < 3; ++i) {
            const double k = i < 2 ? kRates[i] : 0.0;
            basis[i] = shape.irf ? quorvel::IrfExponential(t, k, 0.1, 0.05) : std::exp(-k * (t - s.times.front()));
        }
        for (std::size_t c = 0; c < n; ++c) {
            // The baseline rides on the offset's time course: with an IRF
            // the model's offset is a step, and so is the signal it holds.
            double v = shape.baseline * basis[2];
            for (std::size_t i = 0; i < 3; ++i) v += basis[i] * spectra[i * n + c];
            s.values.push_back(v + s.levels[c] * normal(random));
        }
    }
    return s;
}

// The IRF values given here, 0.12 and 0.07, differ from the 0.1 and 0.05 Make simulates with, so
// the fit isn't handed the true ones. Matrices aren't kept; PrintSpread turns that back on because
// it reads the residuals.
GlobalFitOptions Options(const Shape& shape, bool noiseWeights) {
    GlobalFitOptions options;
    options.components = 2;
    options.offset = true;
    if (shape.irf) options.irf = GlobalFitOptions::Irf{0.12, 0.07};
    options.noiseWeights = noiseWeights;
    options.keepMatrices = false;
    return options;
}

// Pairs are indexed like kRates. Failed fits enter only the first two counts; everything else
// covers successful fits, so percentages must be taken over fits less failed.
struct Tally {
    int fits = 0, failed = 0, noted = 0;
    int within2[2] = {0, 0}, beyond3[2] = {0, 0};
    int within2Plain[2] = {0, 0};  // with σ over N − p, the spectra's values not counted
    double sigmaOverScatter[2] = {0, 0};
    std::vector<double> values[2], sigmas[2];
};

Tally Coverage(const Shape& shape, bool noiseWeights, unsigned seeds) {
    Tally t;
    for (unsigned seed = 1; seed <= seeds; ++seed) {
        const Series s = Make(shape, seed);
        const GlobalFitResult fit = quorvel::FitGlobal(s.Matrix(), Options(shape, noiseWeights));
        ++t.fits;
        if (!fit.ok) {
            ++t.failed;
            continue;
        }
        if (!fit.notes.empty()) ++t.noted;
        for (std::size_t i = 0; i < 2; ++i) {
            // Pairing by index needs the fit to return the faster component first; in the other
            // order each rate would be judged against the wrong truth.
            const quorvel::Estimate& k = fit.components[i].k;
            const double off = std::fabs(k.value - kRates[i]);
            if (off <= 2 * k.sigma) ++t.within2[i];
            // The fit has two rates and three spectra with a value per column. The factor turns σ
            // into what it would be if only the rates used up degrees of freedom: for 3000 points
            // and 300 columns it's sqrt(2098 / 2998) = 0.84, for 6000 points and 100 columns only
            // 0.97.
            const double n = static_cast<double>(fit.points), p = 2, qn = 3.0 * static_cast<double>(fit.columns);
            if (off <= 2 * k.sigma * std::sqrt((n - p - qn) / (n - p))) ++t.within2Plain[i];
            if (off > 3 * k.sigma) ++t.beyond3[i];
            t.values[i].push_back(k.value);
            t.sigmas[i].push_back(k.sigma);
        }
    }
    for (std::size_t i = 0; i < 2; ++i) {
        const std::size_t count = t.values[i].size();
        // A sample deviation needs two values; with fewer, the ratio stays at 0.
        if (count < 2) continue;
        double mean = 0, meanSigma = 0;
        for (std::size_t j = 0; j < count; ++j) mean += t.values[i][j], meanSigma += t.sigmas[i][j];
        mean /= static_cast<double>(count);
        meanSigma /= static_cast<double>(count);
        double var = 0;
        for (const double v : t.values[i]) var += (v - mean) * (v - mean);
        // Mean reported σ over the actual scatter of the rates between seeds. Near 1 the σ are
        // honest; a mean σ of 0.02 against a scatter of 0.04 gives 0.5, half of what it ought to
        // be.
        t.sigmaOverScatter[i] = meanSigma / std::sqrt(var / static_cast<double>(count - 1));
    }
    return t;
}

// For Gaussian errors, about 95.4 % should fall within 2σ and 0.3 % beyond 3σ. At 200 seeds one
// fit is worth 0.5 % and the first figure itself wavers by about 1.5 %, so small differences
// between rows mean little.
void PrintCoverage(unsigned seeds) {
    struct Row {
        const char* name;
        Shape shape;
        bool weights;
    };
    Shape equal;
    Shape edgeFast;
    edgeFast.edgeNoise = 10;
    edgeFast.fastAtEdge = true;
    Shape edgeMiddle;
    edgeMiddle.edgeNoise = 10;
    Shape few;
    few.records = 10;
    few.columns = 300;
    // Copied after few's records and columns are set, so it takes them over; irfEdgeFast depends
    // on irfEdge in the same way.
    Shape fewEdge = few;
    fewEdge.edgeNoise = 10;
    Shape irfEdge;
    irfEdge.irf = true;
    irfEdge.edgeNoise = 10;
    Shape irfEdgeFast = irfEdge;
    irfEdgeFast.fastAtEdge = true;
    Shape irfEqual;
    irfEqual.irf = true;
    irfEqual.fastAtEdge = true;
    const std::vector<Row> rows = {
        {"equal noise, 60 x 100", equal, false},
        {"equal noise, noise weights", equal, true},
        {"10x edge noise, fast band at the edge, unweighted", edgeFast, false},
        {"10x edge noise, fast band at the edge, noise weights", edgeFast, true},
        {"10x edge noise, fast band in the middle, unweighted", edgeMiddle, false},
        {"10x edge noise, fast band in the middle, noise weights", edgeMiddle, true},
        {"10x edge noise, IRF, unweighted", irfEdge, false},
        {"10x edge noise, IRF, noise weights", irfEdge, true},
        {"equal noise, IRF, fast band at the edge", irfEqual, false},
        {"equal noise, IRF, fast band at the edge, noise weights", irfEqual, true},
        {"10x edge noise, IRF, fast band at the edge, unweighted", irfEdgeFast, false},
        {"10x edge noise, IRF, fast band at the edge, noise weights", irfEdgeFast, true},
        {"10 records x 300 columns, equal noise", few, false},
        {"10 records x 300 columns, 10x edge noise, noise weights", fewEdge, true},
    };
    std::printf("| series (%u seeds) | fits failed | note | k1 within 2σ | k1 beyond 3σ | k2 within 2σ | k2 beyond 3σ | "
                "σ/scatter k1 | σ/scatter k2 | k1, k2 within 2σ over N − p |\n|---|---|---|---|---|---|---|---|---|---|\n",
                seeds);
    for (const Row& row : rows) {
        const Tally t = Coverage(row.shape, row.weights, seeds);
        // If every fit failed, the divisor becomes 1 and the percentages print as 0 instead of
        // dividing by zero.
        const double ok = std::max(1, t.fits - t.failed);
        std::printf("| %s | %d | %d | %.1f %% | %.1f %% | %.1f %% | %.1f %% | %.2f | %.2f | %.1f %%, %.1f %% |\n",
                    row.name, t.failed, t.noted, 100 * t.within2[0] / ok, 100 * t.beyond3[0] / ok,
                    100 * t.within2[1] / ok, 100 * t.beyond3[1] / ok, t.sigmaOverScatter[0], t.sigmaOverScatter[1],
                    100 * t.within2Plain[0] / ok, 100 * t.within2Plain[1] / ok);
        std::fflush(stdout);
    }
}

// The noise spread homoscedastic noise gives (the note's threshold must lie
// above it), for few records, where ColumnNoise pools neighbours.
void PrintSpread(unsigned seeds) {
    std::printf("\n| records x columns, equal noise (%u seeds) | median spread | largest spread |\n|---|---|---|\n", seeds);
    for (const auto& [records, columns] : std::vector<std::pair<std::size_t, std::size_t>>{
             {5, 300}, {6, 300}, {10, 300}, {20, 100}, {60, 100}, {200, 50}}) {
        Shape shape;
        shape.records = records;
        shape.columns = columns;
        std::vector<double> spreads;
        for (unsigned seed = 1; seed <= seeds; ++seed) {
            const Series s = Make(shape, seed);
            GlobalFitOptions options = Options(shape, false);
            options.keepMatrices = true;
            const GlobalFitResult fit = quorvel::FitGlobal(s.Matrix(), options);
            if (!fit.ok) continue;
            // As the core pools them: about 30 degrees of freedom a level.
            const std::size_t m = fit.records, minimum = (30 * m + m - 4) / (m - 3);
            // The minimum is 30 * m / (m - 3) rounded up, as three amplitudes per column leave m -
            // 3 of its m residuals free. Five records give 75 residuals, or 15 columns with 2
            // degrees each. It needs more than three records, since the subtraction is unsigned.
            spreads.push_back(quorvel::NoiseSpread(quorvel::ColumnNoise(fit.residuals, m, fit.columns, 3, minimum)));
        }
        std::sort(spreads.begin(), spreads.end());
        if (spreads.empty()) continue;
        // For an even count this takes the upper of the two middle values: with 200 spreads, the
        // 101st.
        std::printf("| %zu x %zu | %.2f | %.2f |\n", records, columns, spreads[spreads.size() / 2], spreads.back());
        std::fflush(stdout);
    }
}

// Spikes: one value moved by `size` times its column's noise at a random
// record and column; flagged when the fit fails with the spike status.
void PrintSpikes(unsigned seeds) {
    std::printf("\n| edge noise | baseline | IRF | spike (× its column's noise) | flagged | failed otherwise | ok but a rate beyond 3σ |\n"
                "|---|---|---|---|---|---|---|\n");
    for (const double edge : {1.0, 10.0, 30.0})
        for (const double baseline : {0.0, 50.0})
            for (const bool irf : {false, true})
                for (const double size : {0.0, 10.0, 30.0, 100.0, 300.0}) {
                    Shape shape;
                    shape.edgeNoise = edge;
                    shape.baseline = baseline;
                    shape.irf = irf;
                    int flagged = 0, quietLie = 0, otherwise = 0;
                    for (unsigned seed = 1; seed <= seeds; ++seed) {
                        Series s = Make(shape, seed);
                        // A generator apart from Make's, seeded alike for every setting, so a
                        // given seed puts its spike at the same record and column with the same
                        // sign in each row, and only the size and the series' shape change.
                        std::mt19937 where(seed);
                        const std::size_t r = where() % shape.records, c = where() % shape.columns;
                        // Size 0 leaves the series untouched, so those rows count false flags. At
                        // edge noise 10, a spike of 30 moves an outermost column by 3 but a middle
                        // one by only about 0.3.
                        s.values[r * shape.columns + c] += (where() % 2 ? 1 : -1) * size * s.levels[c];
                        const GlobalFitResult fit = quorvel::FitGlobal(s.Matrix(), Options(shape, false));
                        // The status text is the only thing that tells a spike from other
                        // failures, so rewording it in the fit would shift these into the "failed
                        // otherwise" column.
                        if (!fit.ok && fit.status.find("spike") != std::string::npos) {
                            ++flagged;
                        } else if (!fit.ok) {
                            // Only a row's first such status is shown, and on stderr, which keeps
                            // it out of the table on stdout.
                            if (otherwise == 0) std::fprintf(stderr, "  %s\n", fit.status.c_str());
                            ++otherwise;
                        } else {
                            for (std::size_t i = 0; i < 2; ++i)
                                if (std::fabs(fit.components[i].k.value - kRates[i]) > 3 * fit.components[i].k.sigma) {
                                    ++quietLie;
                                    // Counts the fit once, even when both rates are off.
                                    break;
                                }
                        }
                    }
                    std::printf("| %gx | %g | %s | %s | %d / %u | %d | %d |\n", edge, baseline, irf ? "yes" : "no",
                                size == 0 ? "none" : std::to_string(static_cast<int>(size)).c_str(), flagged, seeds,
                                otherwise, quietLie);
                    std::fflush(stdout);
                }
}

// False flags where they are likeliest: a million points of Gaussian noise;
// and a spike of 30× its column's noise among them.
void PrintLarge(unsigned seeds) {
    // Among a million Gaussian values about one lies beyond 4.9σ by chance, so a rule with a fixed
    // lower limit would flag clean series here. The first loop counts spikes found, the second
    // false flags.
    std::printf("\n| 1000 x 1000 (%u seeds) | flagged |\n|---|---|\n", seeds);
    for (const double edge : {1.0, 10.0}) {
        Shape shape;
        shape.records = 1000;
        shape.columns = 1000;
        shape.edgeNoise = edge;
        int flagged = 0;
        for (unsigned seed = 1; seed <= seeds; ++seed) {
            Series s = Make(shape, seed);
            std::mt19937 where(seed);
            const std::size_t r = where() % shape.records, c = where() % shape.columns;
            s.values[r * shape.columns + c] += 30 * s.levels[c];
            const GlobalFitResult fit = quorvel::FitGlobal(s.Matrix(), Options(shape, false));
            if (!fit.ok && fit.status.find("spike") != std::string::npos) ++flagged;
        }
        std::printf("| %gx edge noise, a spike of 30x | %d / %u |\n", edge, flagged, seeds);
        std::fflush(stdout);
    }
    for (const double edge : {1.0, 10.0}) {
        Shape shape;
        shape.records = 1000;
        shape.columns = 1000;
        shape.edgeNoise = edge;
        int flagged = 0;
        for (unsigned seed = 1; seed <= seeds; ++seed) {
            const Series s = Make(shape, seed);
            const GlobalFitResult fit = quorvel::FitGlobal(s.Matrix(), Options(shape, false));
            if (!fit.ok && fit.status.find("spike") != std::string::npos) ++flagged;
            // Reports failures of every kind along with the seed, from which Make can rebuild the
            // series.
            if (!fit.ok) std::printf("  seed %u: %s\n", seed, fit.status.c_str());
        }
        std::printf("| %gx edge noise, no spike | %d / %u |\n", edge, flagged, seeds);
        std::fflush(stdout);
    }
}

}  // namespace

int main(int argc, char** argv) {
    // The first argument is always read as the count, so sections can be named only after it. Text
    // that isn't a number gives 0, and then no series is made.
    const unsigned seeds = argc > 1 ? static_cast<unsigned>(std::strtoul(argv[1], nullptr, 10)) : 200;
    std::vector<std::string> sections;
    for (int i = 2; i < argc; ++i) sections.emplace_back(argv[i]);
    if (sections.empty()) sections = {"coverage", "spread", "spikes"};
    // Sections run in the order given; a repeated name runs again and an unknown one is passed
    // over.
    for (const std::string& section : sections) {
        if (section == "coverage") PrintCoverage(seeds);
        if (section == "spread") PrintSpread(seeds);
        if (section == "spikes") PrintSpikes(seeds);
        if (section == "large") PrintLarge(seeds);
    }
    return 0;
}
