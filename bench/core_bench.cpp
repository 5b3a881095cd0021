// The conversion core on generated exports: each step the batch command and
// the window's "OK" take, alone, so a regression shows where it came from.

#include <benchmark/benchmark.h>

#include <cstdint>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "tools/export_generator.h"
#include "loader/export_loader.h"
#include "conversion/line_list.h"
#include "conversion/number_text.h"
#include "conversion/peak_trace.h"

namespace {

// Exports are built once per size and shared by the benchmarks; building a
// 1000 x 1000 one takes longer than most of what is measured.
const std::string& ExportBytes(int records, int values) {
    static std::map<std::pair<int, int>, std::string> cache;
    auto [it, added] = cache.try_emplace({records, values});
    if (added) it->second = quorvel::MakeExport(quorvel::RandomExportSpec(records, values, 1));
    return it->second;
}

const std::string& ExportText(int records, int values) {
    static std::map<std::pair<int, int>, std::string> cache;
    auto [it, added] = cache.try_emplace({records, values});
    if (added) it->second = quorvel::ExportBytesToText(ExportBytes(records, values));
    return it->second;
}

void SetBytes(benchmark::State& state, std::size_t bytes) {
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes));
}

void ExportToText(benchmark::State& state) {
    const std::string& bytes = ExportBytes(static_cast<int>(state.range(0)), static_cast<int>(state.range(1)));
    for (auto _ : state) benchmark::DoNotOptimize(quorvel::ExportBytesToText(bytes));
    SetBytes(state, bytes.size());
}
BENCHMARK(ExportToText)->Args({100, 100})->Args({1000, 1000})->Unit(benchmark::kMillisecond);

// The text is copied into each LineList, as a caller handing over its own
// text would not need to; the copy is timed apart so it can be taken off.
void TextCopy(benchmark::State& state) {
    const std::string& text = ExportText(static_cast<int>(state.range(0)), static_cast<int>(state.range(1)));
    for (auto _ : state) benchmark::DoNotOptimize(std::string(text));
    SetBytes(state, text.size());
}
BENCHMARK(TextCopy)->Args({1000, 1000})->Unit(benchmark::kMillisecond);

void LineListSplit(benchmark::State& state) {
    const std::string& text = ExportText(static_cast<int>(state.range(0)), static_cast<int>(state.range(1)));
    for (auto _ : state) benchmark::DoNotOptimize(quorvel::LineList(text));
    SetBytes(state, text.size());
}
BENCHMARK(LineListSplit)->Args({100, 100})->Args({1000, 1000})->Unit(benchmark::kMillisecond);

// A mix of the forms the instrument writes, all within the exact fast path.
void ParseRealFastPath(benchmark::State& state) {
    static const char* const kFields[] = {
        "123.456", "-0.5", "1.25E-3", "7", "0.000125", "4.5E2", "+3E1", "999.999", "-3.25", "0.5",
    };
    std::size_t k = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(quorvel::ParseReal(kFields[k], '.', '.'));
        k = k + 1 == std::size(kFields) ? 0 : k + 1;
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(ParseRealFastPath);

// Twenty digits: what the general path costs when the fast one cannot help.
void ParseRealGeneralPath(benchmark::State& state) {
    for (auto _ : state)
        benchmark::DoNotOptimize(quorvel::ParseReal("12345678901234567890123e-3", '.', '.'));
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(ParseRealGeneralPath);

void RealToTextMixed(benchmark::State& state) {
    static const double kValues[] = {0.5, 123.456, -0.25, 1.25e-3, 9001.25, 1e-5, 1e15, 0.1 + 0.2};
    std::size_t k = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(quorvel::RealToText(kValues[k], ','));
        k = k + 1 == std::size(kValues) ? 0 : k + 1;
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(RealToTextMixed);

// The lines are split outside the loop: this is the extraction alone.
void ExtractPeakTrace(benchmark::State& state) {
    const int records = static_cast<int>(state.range(0));
    const int values = static_cast<int>(state.range(1));
    const quorvel::LineList lines(ExportText(records, values));
    for (auto _ : state) benchmark::DoNotOptimize(quorvel::ExtractPeakTrace(lines, ','));
    state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(records) * values);
}
BENCHMARK(ExtractPeakTrace)->Args({100, 100})->Args({316, 316})->Args({1000, 1000})->Unit(benchmark::kMillisecond);

// What the batch command does between reading the bytes and writing the
// table, end to end in memory.
void BytesToTable(benchmark::State& state) {
    const std::string& bytes = ExportBytes(static_cast<int>(state.range(0)), static_cast<int>(state.range(1)));
    for (auto _ : state) {
        const quorvel::LineList lines(quorvel::ExportBytesToText(bytes));
        benchmark::DoNotOptimize(quorvel::ExtractPeakTrace(lines, '.'));
    }
    SetBytes(state, bytes.size());
}
BENCHMARK(BytesToTable)->Args({100, 100})->Args({316, 316})->Args({1000, 1000})->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
