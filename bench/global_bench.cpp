// The analyses of the whole series: the global fit at the sizes users bring
// (1000 × 1000 and 10 000 × 1000 without IRF, 501 × 51 with one) and the
// SVD of 1000 × 1000, on series made here with 1 % noise. Peak memory is
// printed as the process's maximum resident size (run one benchmark per
// process, --benchmark_filter, to read it for that one).

#include <benchmark/benchmark.h>

#include <sys/resource.h>

#include <cmath>
#include <map>
#include <random>
#include <tuple>
#include <vector>

#include "fitting/global_fit.h"

namespace {

struct Series {
    std::vector<double> times, values;
    std::size_t columns = 0;
    quorvel::SeriesMatrix Matrix() const { return {times, values, columns}; }
};

// Rates 5, 0.5, 0.05 and an offset over 0 ... 100 (times spaced evenly in
// log time after a short even start), or with `irf` rates 3, 0.3 and an
// offset seen through a Gaussian (μ 0.5, σ 0.1) from −1 on.
const Series& Made(std::size_t records, std::size_t columns, bool irf) {
    static std::map<std::tuple<std::size_t, std::size_t, bool>, Series> cache;
    auto [it, added] = cache.try_emplace({records, columns, irf});
    Series& s = it->second;
    if (!added) return s;
    s.columns = columns;
    const std::size_t linear = records / 5;
    for (std::size_t r = 0; r < records; ++r) {
        if (r < linear) {
            s.times.push_back((irf ? -1.0 : 0.0) + 2.0 * static_cast<double>(r) / static_cast<double>(linear));
        } else {
            const double f = static_cast<double>(r - linear) / static_cast<double>(records - linear - 1);
            s.times.push_back((irf ? 1.0 : 2.0) * std::pow(irf ? 50.0 : 50.0, f) + (irf ? 0.0 : 0.0));
        }
    }
    const std::vector<double> rates = irf ? std::vector<double>{3, 0.3} : std::vector<double>{5, 0.5, 0.05};
    std::mt19937 random(11);
    std::normal_distribution<double> noise(0, 0.01);
    s.values.resize(records * columns);
    for (std::size_t r = 0; r < records; ++r) {
        const double t = s.times[r];
        std::vector<double> basis;
        for (const double k : rates)
            basis.push_back(irf ? quorvel::IrfExponential(t, k, 0.5, 0.1) : std::exp(-k * (t - s.times.front())));
        basis.push_back(irf ? quorvel::IrfExponential(t, 0, 0.5, 0.1) : 1.0);
        for (std::size_t c = 0; c < columns; ++c) {
            const double x = static_cast<double>(c) / static_cast<double>(columns);
            double v = 0;
            for (std::size_t i = 0; i < basis.size(); ++i)
                v += basis[i] * std::sin(3.0 * x * static_cast<double>(i + 1) + static_cast<double>(i));
            s.values[r * columns + c] = v + noise(random);
        }
    }
    return s;
}

void PeakMemory(benchmark::State& state, const Series& s) {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    state.counters["peak_MB"] = static_cast<double>(usage.ru_maxrss) / 1024.0;
    state.counters["series_MB"] = static_cast<double>(s.values.size() * sizeof(double)) / 1e6;
}

void GlobalFit(benchmark::State& state) {
    const bool irf = state.range(2) != 0;
    const Series& s = Made(static_cast<std::size_t>(state.range(0)), static_cast<std::size_t>(state.range(1)), irf);
    quorvel::GlobalFitOptions options;
    options.components = irf ? 2 : 3;
    options.offset = true;
    if (irf) options.irf = quorvel::GlobalFitOptions::Irf{0.4, 0.15};
    options.keepMatrices = state.range(3) != 0;
    for (auto _ : state) {
        const quorvel::GlobalFitResult fit = quorvel::FitGlobal(s.Matrix(), options);
        if (!fit.ok) state.SkipWithError(fit.status.c_str());
        benchmark::DoNotOptimize(fit.chi2);
        state.counters["iterations"] = fit.iterations;
    }
    PeakMemory(state, s);
}
// records, columns, IRF, fitted and residual matrices kept
BENCHMARK(GlobalFit)
    ->Args({1000, 1000, 0, 1})
    ->Args({1000, 1000, 0, 0})
    ->Args({501, 51, 1, 1})
    ->Args({10000, 1000, 0, 0})
    ->Args({10000, 1000, 0, 1})
    ->Unit(benchmark::kMillisecond);

void SeriesSvd(benchmark::State& state) {
    const Series& s = Made(static_cast<std::size_t>(state.range(0)), static_cast<std::size_t>(state.range(1)), false);
    for (auto _ : state) {
        const quorvel::SvdResult svd = quorvel::SeriesSvd(s.Matrix(), static_cast<std::size_t>(state.range(2)));
        if (!svd.ok) state.SkipWithError(svd.status.c_str());
        benchmark::DoNotOptimize(svd.singularValues.data());
    }
    PeakMemory(state, s);
}
BENCHMARK(SeriesSvd)->Args({1000, 1000, 10})->Args({1000, 1000, 0})->Args({501, 51, 10})->Unit(benchmark::kMillisecond);

}  // namespace
