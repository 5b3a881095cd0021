// The conversion core on generated exports: each step the batch command and
// the window's "OK" take, alone, so a regression shows where it came from.

#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "bench/bench_exports.h"
#include "tools/export_generator.h"
#include "loader/export_loader.h"
#include "loader/export_stream.h"
#include "conversion/line_list.h"
#include "conversion/number_text.h"
#include "conversion/peak_trace.h"
#include "test_support/wrappers.h"

namespace {

using quorvel::bench::ExportBytes;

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

// The value fields of a generated 1000 x 1000 export ("123.456# ch 0001
// AU"), the lines the number reader takes.
const std::vector<std::string_view>& ExportValueFields() {
    static const std::vector<std::string_view> fields = [] {
        std::vector<std::string_view> out;
        const std::string& text = ExportText(1000, 1000);
        std::size_t start = 0;
        while (start < text.size()) {
            std::size_t end = text.find('\n', start);
            if (end == std::string::npos) end = text.size();
            const std::string_view line(text.data() + start, end - start);
            if (const std::size_t hash = line.find('#'); hash != std::string_view::npos && hash > 0 &&
                                                         quorvel::ParseStoredRealBefore(line, '#', '.', '.').status ==
                                                             quorvel::ReadStatus::Ok) {
                out.push_back(line);
            }
            start = end + 1;
        }
        return out;
    }();
    return fields;
}

// Each field read as the batch command reads it: the number reader alone,
// in numbers per second.
void StoredFieldsOfExport(benchmark::State& state) {
    const std::vector<std::string_view>& fields = ExportValueFields();
    for (auto _ : state) {
        double sum = 0;
        for (const std::string_view line : fields) sum += quorvel::ParseStoredRealBefore(line, '#', '.', '.').value;
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(fields.size()));
}
BENCHMARK(StoredFieldsOfExport)->Unit(benchmark::kMillisecond);

// The fields above with a fraction as the reader holds them, digits / 10^k
// ("123.456" is 123456 / 10^3), stored as a double through the x87 divide and
// through the product the reader takes instead (and the divide where that
// declines): numbers per second, each through one call out of line.
const std::vector<std::pair<std::uint64_t, int>>& ExportQuotients() {
    static const std::vector<std::pair<std::uint64_t, int>> quotients = [] {
        std::vector<std::pair<std::uint64_t, int>> out;
        for (const std::string_view line : ExportValueFields()) {
            const std::size_t hash = line.find('#');
            std::uint64_t digits = 0;
            int power = 0;
            bool fraction = false;
            std::size_t i = line[0] == '-' || line[0] == '+' ? 1 : 0;
            for (; i < hash; ++i) {
                const char c = line[i];
                if (c >= '0' && c <= '9') {
                    digits = digits * 10 + static_cast<std::uint64_t>(c - '0');
                    power -= fraction ? 1 : 0;
                } else if (c == '.') {
                    fraction = true;
                } else {
                    break;
                }
            }
            if (i < hash && (line[i] == 'E' || line[i] == 'e'))
                power += std::stoi(std::string(line.substr(i + 1, hash - i - 1)));
            if (power < 0 && power >= -27 && digits != 0) out.emplace_back(digits, -power);
        }
        return out;
    }();
    return quotients;
}

void StoredQuotientByDivide(benchmark::State& state) {
    const auto& quotients = ExportQuotients();
    for (auto _ : state) {
        double sum = 0;
        for (const auto& [digits, k] : quotients) sum += quorvel::detail::StoredQuotientByDivide(digits, k);
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(quotients.size()));
}
BENCHMARK(StoredQuotientByDivide)->Unit(benchmark::kMillisecond);

void StoredQuotientWithoutDivide(benchmark::State& state) {
    const auto& quotients = ExportQuotients();
    for (auto _ : state) {
        double sum = 0;
        for (const auto& [digits, k] : quotients) {
            const auto v = quorvel::detail::StoredQuotientWithoutDivide(digits, k);
            sum += v ? *v : quorvel::detail::StoredQuotientByDivide(digits, k);
        }
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(quotients.size()));
}
BENCHMARK(StoredQuotientWithoutDivide)->Unit(benchmark::kMillisecond);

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

// --- Reading an export file ------------------------------------------------
// The batch command's two ways from a file to its table: the whole file read
// into memory and split into lines (LoadExportLines), or the file streamed
// through one reused buffer (ExportStream), each followed by both passes of
// the conversion. The file is written once to a temporary folder, so these
// read it from the page cache: warm figures, the floor set by memory.

class ExportFileOnDisk {
public:
    ExportFileOnDisk(int records, int values)
        : path_((std::filesystem::temp_directory_path() /
                 ("quorvel-bench-" + std::to_string(::getpid()) + "-" + std::to_string(records) + "x" +
                  std::to_string(values) + ".asc"))
                    .string()) {
        std::ofstream(path_, std::ios::binary) << ExportBytes(records, values);
    }
    ~ExportFileOnDisk() {
        std::error_code ignored;
        std::filesystem::remove(path_, ignored);
    }
    const std::string& path() const { return path_; }

private:
    std::string path_;
};

// Written on first use, removed when the program ends.
const std::string& ExportPath(int records, int values) {
    static std::map<std::pair<int, int>, std::unique_ptr<ExportFileOnDisk>> files;
    auto& file = files[{records, values}];
    if (!file) file = std::make_unique<ExportFileOnDisk>(records, values);
    return file->path();
}

void SetFileBytes(benchmark::State& state, const std::string& path) {
    SetBytes(state, static_cast<std::size_t>(std::filesystem::file_size(path)));
}

// A floor for reading: the file through a 128 KB buffer, its line breaks
// counted with memchr (`wc -l` counts faster still, by blocks).
void FileCountBreaks(benchmark::State& state) {
    const std::string& path = ExportPath(static_cast<int>(state.range(0)), static_cast<int>(state.range(1)));
    std::vector<char> buffer(std::size_t{128} << 10);
    for (auto _ : state) {
        const int fd = ::open(path.c_str(), O_RDONLY);
        std::size_t breaks = 0;
        for (ssize_t got; (got = ::read(fd, buffer.data(), buffer.size())) > 0;) {
            const char* const end = buffer.data() + got;
            for (const char* p = buffer.data(); (p = static_cast<const char*>(std::memchr(p, '\n', end - p))); ++p)
                ++breaks;
        }
        ::close(fd);
        benchmark::DoNotOptimize(breaks);
    }
    SetFileBytes(state, path);
}
BENCHMARK(FileCountBreaks)->Args({1000, 1000})->Unit(benchmark::kMillisecond);

// Every line of the file once, through the stream: what splitting costs
// above the floor. Arg 2: the buffer's size in KB.
void StreamAllLines(benchmark::State& state) {
    const std::string& path = ExportPath(static_cast<int>(state.range(0)), static_cast<int>(state.range(1)));
    for (auto _ : state) {
        quorvel::ExportStream stream(path, static_cast<std::size_t>(state.range(2)) << 10);
        std::size_t bytes = 0;
        long long index = 0;
        while (const auto line = stream.Line(index++)) bytes += line->size();
        benchmark::DoNotOptimize(bytes);
    }
    SetFileBytes(state, path);
}
BENCHMARK(StreamAllLines)->Args({1000, 1000, 256})->Unit(benchmark::kMillisecond);

// The whole file at once, then both passes over its lines.
void FileToTraceWhole(benchmark::State& state) {
    const std::string& path = ExportPath(static_cast<int>(state.range(0)), static_cast<int>(state.range(1)));
    for (auto _ : state) {
        const quorvel::LineList lines = quorvel::LoadExportLines(path);
        quorvel::LineListSource source(lines);
        benchmark::DoNotOptimize(quorvel::ExtractTrace(source, '.'));
    }
    SetFileBytes(state, path);
}
BENCHMARK(FileToTraceWhole)->Args({20, 20})->Args({100, 100})->Args({1000, 1000})->Unit(benchmark::kMillisecond);

// Both passes over the stream: ScanPeak reads every field, ReadPeakColumn
// the time and peak lines. Arg 2: the buffer's size in KB.
void FileToTraceStream(benchmark::State& state) {
    const std::string& path = ExportPath(static_cast<int>(state.range(0)), static_cast<int>(state.range(1)));
    for (auto _ : state) {
        quorvel::ExportStream stream(path, static_cast<std::size_t>(state.range(2)) << 10);
        benchmark::DoNotOptimize(quorvel::ExtractTrace(stream, '.'));
    }
    SetFileBytes(state, path);
}
BENCHMARK(FileToTraceStream)
    ->Args({20, 20, 256})
    ->Args({100, 100, 256})
    ->Args({1000, 1000, 64})
    ->Args({1000, 1000, 256})
    ->Args({1000, 1000, 1024})
    ->Args({1000, 1000, 4096})
    ->Unit(benchmark::kMillisecond);

// The two passes apart, over the stream: the first alone, and the second
// after a first that is not timed.
void FileScanPeakStream(benchmark::State& state) {
    const std::string& path = ExportPath(static_cast<int>(state.range(0)), static_cast<int>(state.range(1)));
    quorvel::ExportStream stream(path);
    for (auto _ : state) benchmark::DoNotOptimize(quorvel::ScanPeak(stream, '.'));
    SetFileBytes(state, path);
}
BENCHMARK(FileScanPeakStream)->Args({1000, 1000})->Unit(benchmark::kMillisecond);

void FileReadPeakColumnStream(benchmark::State& state) {
    const std::string& path = ExportPath(static_cast<int>(state.range(0)), static_cast<int>(state.range(1)));
    quorvel::ExportStream stream(path);
    const quorvel::PeakScan scan = quorvel::ScanPeak(stream, '.');
    std::string label;
    for (auto _ : state) {
        double sum = 0;
        quorvel::ReadPeakColumn(stream, scan, '.', [&sum](double time, double value) { sum += time + value; }, label);
        benchmark::DoNotOptimize(sum);
    }
    SetFileBytes(state, path);
}
BENCHMARK(FileReadPeakColumnStream)->Args({1000, 1000})->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
