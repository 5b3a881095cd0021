// Reading a series as a delimited matrix against reading the same series as
// an export: the CSV is the one --matrix writes from that export, so both
// hold the same doubles (the CSV in their shortest round-trip digits).

#include <benchmark/benchmark.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "bench/bench_exports.h"
#include "conversion/line_list.h"
#include "conversion/matrix_series.h"
#include "conversion/series.h"
#include "conversion/series_csv.h"
#include "loader/export_stream.h"

namespace {

using quorvel::bench::ExportBytes;

const std::string& MatrixCsv(int records, int values) {
    static std::string csv;
    if (csv.empty()) {
        const quorvel::LineList lines(ExportBytes(records, values));
        quorvel::LineListSource source(lines);
        csv = quorvel::SeriesCsvText(quorvel::ReadSeries(source, '.'));
    }
    return csv;
}

// On lines in memory, as the window holds them: arg 0 the export, 1 the CSV.
void ReadAsExportOrCsv(benchmark::State& state) {
    const bool csv = state.range(0) == 1;
    const std::string& bytes = csv ? MatrixCsv(1000, 1000) : ExportBytes(1000, 1000);
    const quorvel::LineList lines(bytes);
    for (auto _ : state) {
        quorvel::LineListSource source(lines);
        const quorvel::Series series = quorvel::ReadAnySeries(source, '.');
        benchmark::DoNotOptimize(series.values.data());
    }
    state.counters["file_MB"] = static_cast<double>(bytes.size()) / 1e6;
    state.SetLabel(csv ? "1000 x 1000 CSV matrix" : "1000 x 1000 export");
}
BENCHMARK(ReadAsExportOrCsv)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

// From a file through the streaming reader, as the batch command reads.
void ReadFileAsExportOrCsv(benchmark::State& state) {
    const bool csv = state.range(0) == 1;
    const std::string& bytes = csv ? MatrixCsv(1000, 1000) : ExportBytes(1000, 1000);
    const std::string path = (std::filesystem::temp_directory_path() /
                              ("quorvel-matrix-bench-" + std::to_string(::getpid()) + (csv ? ".csv" : ".asc")))
                                 .string();
    std::ofstream(path, std::ios::binary) << bytes;
    for (auto _ : state) {
        quorvel::ExportStream stream(path);
        const quorvel::Series series = quorvel::ReadAnySeries(stream, '.');
        benchmark::DoNotOptimize(series.values.data());
    }
    std::filesystem::remove(path);
    state.SetLabel(csv ? "1000 x 1000 CSV matrix" : "1000 x 1000 export");
}
BENCHMARK(ReadFileAsExportOrCsv)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

}  // namespace
