// The whole series: ReadSeries's time and memory (the map, traces at any
// column and the CSV stand on it), TraceAt, and the CSV of a series.

#include <benchmark/benchmark.h>

#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <utility>

#include "conversion/line_list.h"
#include "conversion/peak_spike.h"
#include "conversion/series.h"
#include "conversion/series_csv.h"
#include "loader/export_stream.h"
#include "bench/bench_exports.h"
#include "tools/export_generator.h"
#include "tools/kinetics.h"

namespace {

using quorvel::bench::ExportBytes;

const quorvel::LineList& ExportLines(int records, int values) {
    static std::map<std::pair<int, int>, quorvel::LineList> cache;
    auto it = cache.find({records, values});
    if (it == cache.end()) it = cache.emplace(std::make_pair(records, values), quorvel::LineList(ExportBytes(records, values))).first;
    return it->second;
}

// The bytes a series holds: its values, times and labels.
double SeriesMegabytes(const quorvel::Series& series) {
    std::size_t bytes = (series.values.capacity() + series.times.capacity()) * sizeof(double) +
                        series.labels.capacity() * sizeof(std::string);
    for (const std::string& label : series.labels)
        if (label.capacity() > 15) bytes += label.capacity() + 1;  // past the string's own small buffer
    return static_cast<double>(bytes) / 1e6;
}

// The process's peak resident memory since the last reset, in MB (Linux).
void ResetPeakMemory() {
    if (std::FILE* f = std::fopen("/proc/self/clear_refs", "w")) {
        std::fputs("5", f);
        std::fclose(f);
    }
}
double PeakMemoryMegabytes() {
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);)
        if (line.rfind("VmHWM:", 0) == 0) return std::stod(line.substr(6)) / 1024.0;
    return 0;
}
double CurrentMemoryMegabytes() {
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);)
        if (line.rfind("VmRSS:", 0) == 0) return std::stod(line.substr(6)) / 1024.0;
    return 0;
}

// On lines in memory, as the window holds them.
void ReadSeriesFromLines(benchmark::State& state) {
    const quorvel::LineList& lines = ExportLines(static_cast<int>(state.range(0)), static_cast<int>(state.range(1)));
    double megabytes = 0;
    for (auto _ : state) {
        quorvel::LineListSource source(lines);
        const quorvel::Series series = quorvel::ReadSeries(source, '.');
        megabytes = SeriesMegabytes(series);
        benchmark::DoNotOptimize(series.values.data());
    }
    state.counters["series_MB"] = megabytes;
}
BENCHMARK(ReadSeriesFromLines)->Args({1000, 1000})->Args({10000, 1000})->Unit(benchmark::kMillisecond);

// The plot window's check of the peak column once a series is read, on a
// generated kinetics series with its spike (the whole check runs; without
// the spike it stops before the band's offer only).
void FindPeakSpikeInSeries(benchmark::State& state) {
    quorvel::KineticsOptions options;
    options.records = static_cast<int>(state.range(0));
    options.values = static_cast<int>(state.range(1));
    options.noise = 0.01;
    options.spike = true;
    const quorvel::LineList lines(quorvel::MakeExport(quorvel::MakeKineticsSpec(options).spec));
    quorvel::LineListSource source(lines);
    const quorvel::Series series = quorvel::ReadSeries(source, '.');
    bool found = false;
    for (auto _ : state) {
        const quorvel::PeakSpikeFinding finding = quorvel::FindPeakSpike(series);
        found = finding.spike.has_value();
        benchmark::DoNotOptimize(finding.band.column);
    }
    state.counters["spike_found"] = found ? 1 : 0;
}
BENCHMARK(FindPeakSpikeInSeries)->Args({1000, 1000})->Args({10000, 1000})->Unit(benchmark::kMillisecond);

// From a file through the streaming reader: the process's peak memory
// grows by the series and the reader's buffer alone.
void ReadSeriesFromFile(benchmark::State& state) {
    const int records = static_cast<int>(state.range(0));
    const int values = static_cast<int>(state.range(1));
    const std::string path = (std::filesystem::temp_directory_path() /
                              ("quorvel-series-bench-" + std::to_string(::getpid()) + ".asc")).string();
    std::ofstream(path, std::ios::binary) << ExportBytes(records, values);
    double megabytes = 0;
    double growth = 0;
    for (auto _ : state) {
        const double before = CurrentMemoryMegabytes();
        ResetPeakMemory();
        {
            quorvel::ExportStream stream(path);
            const quorvel::Series series = quorvel::ReadSeries(stream, '.');
            megabytes = SeriesMegabytes(series);
            benchmark::DoNotOptimize(series.values.data());
        }
        growth = PeakMemoryMegabytes() - before;
    }
    std::filesystem::remove(path);
    state.counters["series_MB"] = megabytes;
    state.counters["peak_growth_MB"] = growth;
}
BENCHMARK(ReadSeriesFromFile)->Args({10000, 1000})->Iterations(3)->Unit(benchmark::kMillisecond);

void TraceAtBand(benchmark::State& state) {
    const quorvel::LineList& lines = ExportLines(static_cast<int>(state.range(0)), static_cast<int>(state.range(1)));
    quorvel::LineListSource source(lines);
    const quorvel::Series series = quorvel::ReadSeries(source, '.');
    for (auto _ : state) benchmark::DoNotOptimize(quorvel::TraceAt(series, 500, static_cast<int>(state.range(2))));
}
BENCHMARK(TraceAtBand)->Args({1000, 1000, 0})->Args({10000, 1000, 0})->Args({10000, 1000, 5})->Unit(benchmark::kMillisecond);

void SeriesCsv(benchmark::State& state) {
    const quorvel::LineList& lines = ExportLines(static_cast<int>(state.range(0)), static_cast<int>(state.range(1)));
    quorvel::LineListSource source(lines);
    const quorvel::Series series = quorvel::ReadSeries(source, '.');
    for (auto _ : state) benchmark::DoNotOptimize(quorvel::SeriesCsvText(series));
}
BENCHMARK(SeriesCsv)->Args({1000, 1000})->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
