// The exponential fits on a 10 000-point noisy trace, the size a long
// kinetic series gives, and on 50 points: start values, the solver and the uncertainties, as
// the window's Fit and the batch command's --fit run them; the same without
// the notes' checks (FitExponentialNumbers); and a trace's fit with the rate
// check across columns, as the batch command's --fit exp1 makes it.

#include <benchmark/benchmark.h>

#include <cmath>
#include <optional>
#include <random>
#include <vector>

#include "conversion/line_list.h"
#include "conversion/line_source.h"
#include "conversion/series.h"
#include "fitting/exponential_fit.h"
#include "fitting/neighbour_rates.h"
#include "tools/export_generator.h"
#include "tools/kinetics.h"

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

// The fit's numbers alone: what a neighbour trace's fit costs, and what is
// left of an exp1 fit without its exp2 check and runs test.
void FitNumbers(benchmark::State& state, quorvel::FitModel model) {
    const Trace trace = NoisyTrace(model, static_cast<int>(state.range(0)));
    for (auto _ : state) {
        const quorvel::FitResult fit = quorvel::FitExponentialNumbers(trace.times, trace.values, model);
        if (!fit.ok) state.SkipWithError(fit.status.c_str());
        benchmark::DoNotOptimize(fit.k.value);
    }
}

// exp1 at the 490 nm column of a generated kinetics series of
// state.range(0) records and 1000 columns (noise 0.002): the decaying band's
// peak with the rising band's edge beneath it, whose exp2 check and
// neighbour rates both speak. state.range(1): 1 with the rate check across
// columns (two more fits), 0 the trace's fit alone.
void FitTraceWithNeighbours(benchmark::State& state) {
    quorvel::KineticsOptions options;
    options.records = static_cast<int>(state.range(0));
    options.values = 1000;
    const quorvel::LineList lines(quorvel::MakeExport(quorvel::MakeKineticsSpec(options).spec));
    quorvel::LineListSource source(lines);
    const quorvel::Series series = quorvel::ReadSeries(source, '.');
    long long column = 1;
    for (std::size_t i = 0; i < series.wavelengths.size(); ++i) {
        if (std::fabs(series.wavelengths[i] - 490) < std::fabs(series.wavelengths[column - 1] - 490))
            column = static_cast<long long>(i) + 1;
    }
    const quorvel::ColumnTrace trace = quorvel::TraceAt(series, column);
    const std::optional<quorvel::NeighbourTraces> neighbours = quorvel::NeighbourTracesOf(series, column, 0);
    if (!neighbours) state.SkipWithError("no neighbour columns");
    const bool withNeighbours = state.range(1) != 0;
    for (auto _ : state) {
        const quorvel::FitResult fit = quorvel::FitTraceOfSeries(trace.times, trace.values, quorvel::FitModel::Exp1,
                                                                 std::nullopt, std::nullopt, false,
                                                                 withNeighbours ? &*neighbours : nullptr);
        if (!fit.ok) state.SkipWithError(fit.status.c_str());
        state.counters["notes"] = static_cast<double>(fit.notes.size());
    }
}

BENCHMARK_CAPTURE(Fit, exp1, quorvel::FitModel::Exp1)->Arg(10000)->Arg(50)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly();
BENCHMARK_CAPTURE(Fit, exp2, quorvel::FitModel::Exp2)->Arg(10000)->Arg(50)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly();

BENCHMARK_CAPTURE(FitNumbers, exp1, quorvel::FitModel::Exp1)->Arg(10000)->Arg(50)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly();
BENCHMARK(FitTraceWithNeighbours)->Args({1000, 0})->Args({1000, 1})->Args({10000, 0})->Args({10000, 1})->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly();

}  // namespace
