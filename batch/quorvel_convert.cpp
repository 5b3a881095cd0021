// quorvel-convert: the window's "OK" for many exports at once, from a shell.

#include <cstdio>
#include <new>
#include <string>
#include <utility>
#include <vector>

#include "conversion/error.h"
#include "conversion/line_list.h"
#include "conversion/peak_trace.h"
#include "conversion/trace_table.h"
#include "batch/convert_options.h"
#include "loader/export_loader.h"
#include "batch/output_files.h"

namespace {

using quorvel::ConvertOptions;

std::string ReadStandardInput() {
    std::string bytes;
    char buffer[1 << 16];
    std::size_t count = 0;
    while ((count = std::fread(buffer, 1, sizeof buffer, stdin)) > 0) bytes.append(buffer, count);
    if (std::ferror(stdin)) throw quorvel::Error("Failed to Load Stream");
    return bytes;
}

// The whole table, header first, each line ending in CR LF as the window
// saves it.
std::string ConvertExport(const quorvel::LineList& lines, char decimalSeparator) {
    quorvel::LineListSource source(lines);
    return quorvel::TraceTableText(quorvel::ExtractTrace(source, decimalSeparator), decimalSeparator);
}

// Converts one FILE and puts its table where the options send it; throws
// the first error, having written nothing.
void ConvertFile(const std::string& file, const ConvertOptions& options, char decimalSeparator,
                 quorvel::OutputGuard& guard) {
    std::string output = options.output;
    if (output.empty() && (options.files.size() > 1 || !options.outputDir.empty()))
        output = quorvel::OutputPathFor(file, options.outputDir);
    if (!output.empty()) guard.Check(output);

    const quorvel::LineList lines =
        file == "-" ? quorvel::ExportBytesToLines(ReadStandardInput()) : quorvel::LoadExportLines(file);
    const std::string table = ConvertExport(lines, decimalSeparator);

    if (output.empty()) {
        if (std::fwrite(table.data(), 1, table.size(), stdout) != table.size() || std::fflush(stdout) != 0)
            throw quorvel::Error("Cannot write to standard output");
        return;
    }
    quorvel::WriteFileAtomically(output, table);
    guard.Written(output, file);
}

}  // namespace

int main(int argc, char** argv) {
    ConvertOptions options;
    try {
        options = quorvel::ParseConvertArguments(std::vector<std::string>(argv + 1, argv + argc));
    } catch (const quorvel::UsageError& error) {
        std::fprintf(stderr, "quorvel-convert: %s\n%s", error.what(), quorvel::kConvertUsage);
        return 2;
    }
    if (options.action == ConvertOptions::Action::Help) {
        std::fputs(quorvel::ConvertHelp(), stdout);
        return 0;
    }
    if (options.action == ConvertOptions::Action::Version) {
        std::puts("quorvel-convert " QUORVEL_VERSION);
        return 0;
    }

    const char decimalSeparator = options.decimalSeparator.value_or(quorvel::SystemDecimalSeparator());
    quorvel::OutputGuard guard(options.files);
    bool allConverted = true;
    for (const std::string& file : options.files) {
        try {
            ConvertFile(file, options, decimalSeparator, guard);
        } catch (const std::bad_alloc&) {
            std::fprintf(stderr, "%s: Out of memory\n", file.c_str());
            allConverted = false;
        } catch (const std::exception& error) {
            std::fprintf(stderr, "%s: %s\n", file.c_str(), error.what());
            allConverted = false;
        }
    }
    return allConverted ? 0 : 1;
}
