// The exponential fits on a 10 000-point noisy trace, the size a long
// kinetic series gives: start values, the solver and the uncertainties, as
// the window's Fit and the batch command's --fit run them.

#include <benchmark/benchmark.h>

#include <cmath>
#include <random>
#include <vector>

#include "fitting/exponential_fit.h"

namespace {

struct Trace {
    std::vector<double> times, values;
};

const Trace& NoisyTrace(quorvel::FitModel model) {
    static const Trace traces[2] = {
        [] {
            Trace trace;
            std::mt19937 random(7);
            std::normal_distribution<double> noise(0, 0.01);
            for (int i = 0; i < 10000; ++i) {
                const double t = 0.001 * i;
                trace.times.push_back(t);
                trace.values.push_back(2 * std::exp(-1.5 * t) + 0.3 + noise(random));
            }
            return trace;
        }(),
        [] {
            Trace trace;
            std::mt19937 random(7);
            std::normal_distribution<double> noise(0, 0.01);
            for (int i = 0; i < 10000; ++i) {
                const double t = 0.001 * i;
                trace.times.push_back(t);
                trace.values.push_back(2 * std::exp(-5 * t) + std::exp(-0.4 * t) + 0.3 + noise(random));
            }
            return trace;
        }()};
    return traces[model == quorvel::FitModel::Exp1 ? 0 : 1];
}

void FitOn10000Points(benchmark::State& state, quorvel::FitModel model) {
    const Trace& trace = NoisyTrace(model);
    for (auto _ : state) {
        const quorvel::FitResult fit = quorvel::FitExponential(trace.times, trace.values, model);
        if (!fit.ok) state.SkipWithError(fit.status.c_str());
        benchmark::DoNotOptimize(fit.k.value);
        state.counters["iterations"] = fit.iterations;
    }
}

BENCHMARK_CAPTURE(FitOn10000Points, exp1, quorvel::FitModel::Exp1)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly();
BENCHMARK_CAPTURE(FitOn10000Points, exp2, quorvel::FitModel::Exp2)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly();

}  // namespace
