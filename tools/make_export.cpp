// quorvel-make-export: writes a pseudo-random instrument export, for
// benchmarks, fuzz corpora and trying the programs on big series.

#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

#include "tools/export_generator.h"

namespace {

constexpr const char* kUsage =
    "usage: quorvel-make-export --records R --values V [--seed S] [--line-end crlf|lf|cr] [-o FILE]\n"
    "       quorvel-make-export --help | --version\n";

struct Options {
    int records = -1;
    int values = -1;
    std::uint32_t seed = 1;
    std::string lineEnd = "\r\n";
    std::string output;  // empty: standard output
};

template <typename Number>
bool ParseNumber(std::string_view text, Number& number) {
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), number);
    return error == std::errc() && end == text.data() + text.size();
}

// False on anything it does not understand; the caller prints the usage.
bool ParseOptions(int argc, char** argv, Options& options) {
    for (int i = 1; i < argc; ++i) {
        const std::string_view name = argv[i];
        if (i + 1 >= argc) return false;
        const std::string_view value = argv[++i];
        if (name == "--records") {
            if (!ParseNumber(value, options.records) || options.records < 0) return false;
        } else if (name == "--values") {
            if (!ParseNumber(value, options.values) || options.values < 0) return false;
        } else if (name == "--seed") {
            if (!ParseNumber(value, options.seed)) return false;
        } else if (name == "--line-end") {
            if (value == "crlf") options.lineEnd = "\r\n";
            else if (value == "lf") options.lineEnd = "\n";
            else if (value == "cr") options.lineEnd = "\r";
            else return false;
        } else if (name == "-o") {
            options.output = value;
        } else {
            return false;
        }
    }
    return options.records >= 0 && options.values >= 0;
}

bool WriteAll(std::FILE* file, const std::string& bytes) {
    return std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size() && std::fflush(file) == 0;
}

}  // namespace

int main(int argc, char** argv) {
    Options options;
    if (argc == 2 && std::string_view(argv[1]) == "--help") {
        std::fputs(kUsage, stdout);
        return 0;
    }
    if (argc == 2 && std::string_view(argv[1]) == "--version") {
        std::puts("quorvel-make-export " QUORVEL_VERSION);
        return 0;
    }
    if (!ParseOptions(argc, argv, options)) {
        std::fputs(kUsage, stderr);
        return 2;
    }

    quorvel::ExportSpec series = quorvel::RandomExportSpec(options.records, options.values, options.seed);
    series.lineEnd = options.lineEnd;
    const std::string bytes = quorvel::MakeExport(series);

    if (options.output.empty()) {
        if (!WriteAll(stdout, bytes)) {
            std::fprintf(stderr, "quorvel-make-export: cannot write standard output: %s\n", std::strerror(errno));
            return 1;
        }
        return 0;
    }
    std::FILE* file = std::fopen(options.output.c_str(), "wb");
    bool written = file != nullptr && WriteAll(file, bytes);
    int error = errno;
    if (file != nullptr && std::fclose(file) != 0 && written) {
        written = false;
        error = errno;
    }
    if (!written) {
        std::fprintf(stderr, "quorvel-make-export: cannot write %s: %s\n", options.output.c_str(),
                     std::strerror(error));
        if (file != nullptr) std::remove(options.output.c_str());
        return 1;
    }
    return 0;
}
