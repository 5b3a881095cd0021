// The exponential fits on a 10 000-point noisy trace, the size a long
// kinetic series gives, and on 50 points: start values, the solver and the uncertainties, as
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

// `points` times over 10 s with 1 % noise: exp1 2·e^(−1.5 t) + 0.3, exp2
// with e^(−0.4 t) added.
Trace NoisyTrace(quorvel::FitModel model, int points) {
    Trace trace;
    std::mt19937 random(7);
    std::normal_distribution<double> noise(0, 0.01);
    for (int i = 0; i < points; ++i) {
        const double t = 10.0 * i / points;
        double y = 2 * std::exp(-1.5 * t) + 0.3 + noise(random);
        if (model == quorvel::FitModel::Exp2) y += std::exp(-0.4 * t);
        trace.times.push_back(t);
        trace.values.push_back(y);
    }
    return trace;
}

// state.range(0) points; 50 is a small export's trace, as the batch
// command fits one per export.
void Fit(benchmark::State& state, quorvel::FitModel model) {
    const Trace trace = NoisyTrace(model, static_cast<int>(state.range(0)));
    for (auto _ : state) {
        const quorvel::FitResult fit = quorvel::FitExponential(trace.times, trace.values, model);
        if (!fit.ok) state.SkipWithError(fit.status.c_str());
        benchmark::DoNotOptimize(fit.k.value);
        state.counters["iterations"] = fit.iterations;
    }
}

BENCHMARK_CAPTURE(Fit, exp1, quorvel::FitModel::Exp1)->Arg(10000)->Arg(50)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly();
BENCHMARK_CAPTURE(Fit, exp2, quorvel::FitModel::Exp2)->Arg(10000)->Arg(50)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly();

}  // namespace
