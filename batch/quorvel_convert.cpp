// quorvel-convert: the window's "OK" for many exports at once, from a shell.

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

#include "batch/convert_file.h"
#include "batch/convert_options.h"
#include "batch/global_batch.h"
#include "io/interrupt_cleanup.h"
#include "batch/messages.h"
#include "batch/ordered_jobs.h"
#include "batch/output_files.h"
#include "fitting/fit_summary.h"
#include "fitting/global_summary.h"
#include "fitting/linear_algebra.h"

namespace {

using quorvel::ConvertOptions;

// A standard descriptor that came closed would be handed to the next file
// this process opens, and a table could land in an export or a message in
// a table. Each closed one is taken by /dev/null opened the other way
// round, so that using it still fails as a closed one does (EBADF).
void HoldClosedStandardDescriptors() {
    for (int fd = 0; fd <= 2; ++fd) {
        if (::fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
        const int held = ::open("/dev/null", (fd == STDIN_FILENO ? O_WRONLY : O_RDONLY));
        if (held >= 0 && held != fd) ::close(held);
    }
}

}  // namespace

int main(int argc, char** argv) {
    HoldClosedStandardDescriptors();
    ConvertOptions options;
    try {
        options = quorvel::ParseConvertArguments(std::vector<std::string>(argv + 1, argv + argc));
    } catch (const quorvel::UsageError& error) {
        std::fprintf(stderr, "quorvel-convert: %s\n%s", error.what(), quorvel::ConvertUsage().c_str());
        return 2;
    }
    if (options.action == ConvertOptions::Action::Help) {
        std::fputs(quorvel::ConvertHelp().c_str(), stdout);
        return 0;
    }
    if (options.action == ConvertOptions::Action::Version) {
        std::puts("quorvel-convert " QUORVEL_VERSION);
        return 0;
    }
    // The command runs its exports in parallel itself: OpenBLAS's own
    // threads would only compete with them.
    quorvel::linalg::SetThreadCount(1);
    // An output over an input is refused before any work, the summary and
    // the spectra first (before --append reads the summary), the tables once
    // their names are known.
    const quorvel::InputFiles inputs(options.files);
    const auto refuseOverInputs = [&](const std::vector<quorvel::RunOutput>& outputs) {
        try {
            quorvel::CheckOutputsSpareInputs(inputs, outputs);
            return true;
        } catch (const quorvel::UsageError& error) {
            std::fprintf(stderr, "quorvel-convert: %s\n%s", error.what(), quorvel::ConvertUsage().c_str());
            return false;
        }
    };
    {
        std::vector<quorvel::RunOutput> outputs;
        if (!options.fit.summary.empty()) outputs.push_back({options.fit.summary, "--summary"});
        if (!options.global.spectra.empty()) {
            for (const std::string& file : options.files)
                outputs.push_back({quorvel::SpectraOutputPath(file, options.global.spectra),
                                   "the spectra of " + quorvel::PrintableName(file)});
        }
        if (!refuseOverInputs(outputs)) return 2;
    }
    if (options.fit.append) {
        // A summary the rows could not go under is refused before any work.
        const std::string problem = quorvel::CheckSummaryToAppend(
            options.fit.summary, options.global.components ? quorvel::kGlobalSummaryHeader : quorvel::kFitSummaryHeader);
        if (!problem.empty()) {
            std::fputs(problem.c_str(), stderr);
            return 1;
        }
    }
    if (options.global.components) return quorvel::RunGlobalAnalysis(options);

    const std::vector<std::string>& files = options.files;
    std::vector<std::string> outputs(files.size());
    for (std::size_t i = 0; i < files.size(); ++i) {
        if (!options.output.empty()) {
            outputs[i] = options.output;
        } else if (files.size() > 1 || !options.outputDir.empty()) {
            outputs[i] = quorvel::OutputPathFor(files[i], options.outputDir, options.tree);
            if (outputs[i].empty()) {
                std::fprintf(stderr, "quorvel-convert: %s is not below the --tree folder %s\n%s",
                             quorvel::PrintableName(files[i]).c_str(), quorvel::PrintableName(options.tree).c_str(), quorvel::ConvertUsage().c_str());
                return 2;
            }
            if (options.choice.matrix)
                outputs[i] = quorvel::MatrixOutputPath(outputs[i], options.choice.matrixFormat);
        }
    }
    {
        std::vector<quorvel::RunOutput> tables;
        for (std::size_t i = 0; i < files.size(); ++i) {
            if (!outputs[i].empty())
                tables.push_back({outputs[i], std::string(options.choice.matrix ? "the matrix of " : "the table of ") +
                                                  quorvel::PrintableName(files[i])});
        }
        if (!refuseOverInputs(tables)) return 2;
    }
    if (!options.outputDir.empty()) {
        // A mistyped folder would fail every FILE alike: one message instead.
        const std::string problem = quorvel::PrepareOutputFolder(options.outputDir);
        if (!problem.empty()) {
            std::fprintf(stderr, "quorvel-convert: %s\n", problem.c_str());
            return 2;
        }
    }

    quorvel::ConvertSettings settings;
    settings.decimalSeparator = options.decimalSeparator.value_or(quorvel::SystemDecimalSeparator());
    settings.lineEnd = options.lineEnd;
    settings.choice = options.choice;
    settings.fit = options.fit;
    settings.makeFolders = !options.tree.empty();
#ifdef QUORVEL_CONVERT_TEST_HOOKS
    const char* stop = std::getenv("QUORVEL_CONVERT_TEST_STOP");
    const std::string stopAt = stop != nullptr ? stop : "";
    settings.stopBetweenPasses = stopAt == "between-passes";
    settings.stopAfterCreate = !stopAt.empty() && !settings.stopBetweenPasses;
#endif
    std::vector<std::string> summaryRows(settings.fit.model ? options.files.size() : 0);

    quorvel::InstallInterruptCleanup();
    quorvel::OutputGuard guard(files, outputs, !options.outputDir.empty() && options.tree.empty());
    const unsigned threads = quorvel::ThreadsFor(files.size(), options.jobs);
    bool allConverted = true;
    if (files.size() > 1 && !settings.fit.model) {
        // Many tables are put in place in groups, for a few syncs instead of
        // two a table. A table a later FILE is bound for as well goes in
        // place at once, as that FILE waits to learn whether it was written.
        std::vector<std::unique_ptr<quorvel::AtomicFile>> left(files.size());
        // Each table left open holds a descriptor: a quarter of those this
        // process may have at most, the rest for the exports and the folders.
        quorvel::OutputGroups groups;
        struct rlimit limit {};
        if (::getrlimit(RLIMIT_NOFILE, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY)
            groups.open = std::min<std::size_t>(groups.open, limit.rlim_cur / 4);
        allConverted = quorvel::RunReportingInGroups(
            files.size(), threads,
            [&](std::size_t i, bool mayLeave, bool& leaves) {
                const bool later = mayLeave && !outputs[i].empty() && !guard.SharedWithLater(i);
                std::string message = quorvel::ConvertFile(i, files[i], outputs[i], settings, guard, nullptr,
                                                           later ? &left[i] : nullptr);
                leaves = left[i] != nullptr;
                return message;
            },
            [&](const std::vector<std::size_t>& indices) {
                std::vector<std::unique_ptr<quorvel::AtomicFile>*> tables;
                std::vector<const std::string*> names, tableOutputs;
                for (const std::size_t i : indices) {
                    tables.push_back(&left[i]);
                    names.push_back(&files[i]);
                    tableOutputs.push_back(&outputs[i]);
                }
                return quorvel::PutTablesInPlace(tables, names, tableOutputs, settings);
            },
            groups);
    } else {
        allConverted = quorvel::RunReportingInOrder(files.size(), threads, [&](std::size_t i) {
            return quorvel::ConvertFile(i, files[i], outputs[i], settings, guard,
                                        summaryRows.empty() ? nullptr : &summaryRows[i]);
        });
    }
    if (settings.fit.model) {
        const std::string problem = quorvel::WriteFitSummary(options.fit.summary, summaryRows, options.fit.append);
        if (!problem.empty()) {
            std::fputs(problem.c_str(), stderr);
            return 1;
        }
    }
    return allConverted ? 0 : 1;
}
