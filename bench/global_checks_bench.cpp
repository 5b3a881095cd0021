// What the global fit makes of series whose truth is known, over many
// seeds: from which IRF starts it reaches the minimum, and how often the
// determinacy notes speak on clean fits, on a missing and on an invented
// component. Prints tables; judges nothing.

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "fitting/global_fit.h"
#include "tools/kinetics.h"

namespace {

struct Matrix {
    std::vector<double> times, values;
    std::size_t columns = 0;
    quorvel::SeriesMatrix View() const { return {times, values, columns}; }
};

Matrix Make(const quorvel::KineticsOptions& options) {
    const quorvel::KineticsExport made = quorvel::MakeKineticsSpec(options);
    Matrix m;
    for (const std::string& t : made.spec.times) m.times.push_back(std::strtod(t.c_str(), nullptr));
    for (const auto& row : made.spec.values)
        for (const std::string& v : row) m.values.push_back(std::strtod(v.c_str(), nullptr));
    m.columns = made.spec.values.front().size();
    return m;
}

}  // namespace

// A fit's rates lie within 4 σ of the truth (fast first).
bool AtTruth(const quorvel::GlobalFitResult& r, const std::vector<double>& truth) {
    if (!r.ok) return false;
    std::size_t i = 0;
    for (const quorvel::GlobalComponent& c : r.components) {
        if (c.isOffset) continue;
        if (i >= truth.size() || !(std::fabs(c.k.value - truth[i]) <= 4 * c.k.sigma + 1e-9 * truth[i])) return false;
        ++i;
    }
    return i == truth.size();
}

// Truth μ 0.5, σ 0.2, k 5 and 0.5 (and the offset of the rising band) over
// 0.1 ... 10: how many of `seeds` series reach the truth from each start.
void IrfStarts(int seeds) {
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
                o.irf = quorvel::KineticsIrf{0.5, 0.2};
                o.seed = static_cast<std::uint32_t>(seed);
                const Matrix m = Make(o);
                quorvel::GlobalFitOptions f;
                f.components = 2;
                f.offset = true;
                f.irf = quorvel::GlobalFitOptions::Irf{mu, sigma};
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

int main(int argc, char** argv) {
    const int seeds = argc > 1 ? std::atoi(argv[1]) : 20;
    if (argc > 3) {
        for (int seed = 1; seed <= seeds; ++seed) {
            quorvel::KineticsOptions o;
            o.rates = {5, 0.5};
            o.irf = quorvel::KineticsIrf{0.5, 0.2};
            o.seed = static_cast<std::uint32_t>(seed);
            const Matrix m = Make(o);
            quorvel::GlobalFitOptions f;
            f.components = 2;
            f.offset = true;
            f.irf = quorvel::GlobalFitOptions::Irf{std::atof(argv[2]), std::atof(argv[3])};
            const quorvel::GlobalFitResult r = quorvel::FitGlobal(m.View(), f);
            if (!r.ok) { std::printf("%d %s\n", seed, r.status.c_str()); continue; }
            std::printf("%d k %g±%g %g±%g mu %g s %g chi2 %g\n", seed, r.components[0].k.value, r.components[0].k.sigma,
                        r.components[1].k.value, r.components[1].k.sigma, r.irfMu->value, r.irfSigma->value, r.chi2);
        }
        return 0;
    }
    IrfStarts(seeds);
}
