#include "tools/kinetics.h"

#include <gtest/gtest.h>

#include <sys/wait.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <stdexcept>
#include <string>
#include <vector>

#include "conversion/line_list.h"
#include "conversion/line_source.h"
#include "conversion/series.h"

namespace quorvel {
namespace {

Series SeriesOf(const ExportSpec& spec) {
    const LineList lines(MakeExport(spec));
    LineListSource source(lines);
    return ReadSeries(source, '.');
}

TEST(Kinetics, NoiseFreeValuesAreTheModelAtTheLabelsAndTimes) {
    for (const bool logTimes : {false, true}) {
        SCOPED_TRACE(logTimes ? "log times" : "even times");
        KineticsOptions options;
        options.records = 30;
        options.values = 61;
        options.firstWavelength = 400;
        options.lastWavelength = 700;
        options.rates = {3, 0.4, 1.5};
        options.lastTime = 5;
        options.logTimes = logTimes;
        options.noise = 0;
        const KineticsExport made = MakeKineticsSpec(options);
        ASSERT_EQ(made.truth.bands.size(), 4u);
        EXPECT_LT(made.truth.bands.back().amplitude, 0);

        const Series series = SeriesOf(made.spec);
        ASSERT_EQ(series.records, 30);
        EXPECT_EQ(series.recordCount, 31);  // record 0 is never read
        EXPECT_EQ(series.labels.front(), "400 nm");
        EXPECT_EQ(series.labels[1], "405 nm");
        EXPECT_EQ(series.labels.back(), "700 nm");
        EXPECT_EQ(series.wavelengthUnit, "nm");
        EXPECT_EQ(series.timeUnit, "s");
        EXPECT_EQ(series.times.back(), 5);
        if (logTimes) {
            EXPECT_NEAR(series.times.front(), 0.005, 1e-9);
            EXPECT_NEAR(series.times[1] / series.times[0], series.times[29] / series.times[28], 1e-5);
        } else {
            // Times are written with 6 significant digits.
            for (std::size_t j = 0; j < 30; ++j) {
                const double time = 5.0 * static_cast<double>(j + 1) / 30;
                EXPECT_NEAR(series.times[j], time, time * 5e-6);
            }
        }
        for (long long j = 1; j <= series.records; ++j) {
            for (long long c = 1; c <= series.valueCount; ++c) {
                const double model = KineticsModel(made.truth, series.wavelengths[static_cast<std::size_t>(c - 1)],
                                                   series.times[static_cast<std::size_t>(j - 1)]);
                // Written with 7 significant digits.
                EXPECT_NEAR(series.Value(j, c), model, std::abs(model) * 1e-6 + 1e-300) << j << ", " << c;
            }
        }
    }
}

TEST(Kinetics, NoiseOfTheGivenLevelFromTheSeed) {
    KineticsOptions options;
    options.records = 100;
    options.values = 200;
    options.noise = 0.01;
    const KineticsExport made = MakeKineticsSpec(options);
    const Series series = SeriesOf(made.spec);
    double sum = 0;
    double squares = 0;
    for (long long j = 1; j <= series.records; ++j) {
        for (long long c = 1; c <= series.valueCount; ++c) {
            const double residual = series.Value(j, c) - KineticsModel(made.truth, series.wavelengths[static_cast<std::size_t>(c - 1)],
                                                                       series.times[static_cast<std::size_t>(j - 1)]);
            sum += residual;
            squares += residual * residual;
        }
    }
    const double n = 100.0 * 200.0;
    EXPECT_NEAR(sum / n, 0, 0.0003);                  // four standard errors
    EXPECT_NEAR(std::sqrt(squares / n), 0.01, 0.0005);  // 5 %, ten standard errors

    EXPECT_EQ(MakeExport(MakeKineticsSpec(options).spec), MakeExport(made.spec));
    options.seed = 2;
    EXPECT_NE(MakeExport(MakeKineticsSpec(options).spec), MakeExport(made.spec));
}

TEST(Kinetics, TheSpikeTakesThePeakColumnFromTheBands) {
    KineticsOptions options;
    options.records = 50;
    options.values = 150;
    const KineticsExport plain = MakeKineticsSpec(options);
    const Series plainSeries = SeriesOf(plain.spec);
    const long long peak = PeakColumnOf(plainSeries);
    // Without the spike the peak lies on a band (the rising one, here, once
    // the first has decayed), within a channel or two of its centre.
    const double peakWavelength = plainSeries.wavelengths[static_cast<std::size_t>(peak - 1)];
    double nearest = 1e300;
    for (const KineticsBand& band : plain.truth.bands) nearest = std::min(nearest, std::abs(peakWavelength - band.centre));
    EXPECT_LT(nearest, 4.1);
    EXPECT_EQ(plain.truth.spikeColumn, 0);

    options.spike = true;
    const KineticsExport spiked = MakeKineticsSpec(options);
    EXPECT_EQ(PeakColumnOf(SeriesOf(spiked.spec)), spiked.truth.spikeColumn);
    EXPECT_NE(spiked.truth.spikeColumn, peak);
}

TEST(Kinetics, BadOptionsAreRefused) {
    const struct {
        const char* name;
        void (*change)(KineticsOptions&);
    } cases[] = {
        {"no records", [](KineticsOptions& o) { o.records = 0; }},
        {"no values", [](KineticsOptions& o) { o.values = 0; }},
        {"one rate", [](KineticsOptions& o) { o.rates = {1}; }},
        {"four rates", [](KineticsOptions& o) { o.rates = {1, 2, 3, 4}; }},
        {"a zero rate", [](KineticsOptions& o) { o.rates = {1, 0}; }},
        {"a range backwards", [](KineticsOptions& o) { o.lastWavelength = o.firstWavelength - 1; }},
        {"an empty range", [](KineticsOptions& o) { o.lastWavelength = o.firstWavelength; }},
        {"no time", [](KineticsOptions& o) { o.lastTime = 0; }},
        {"negative noise", [](KineticsOptions& o) { o.noise = -1; }},
        {"infinite noise", [](KineticsOptions& o) { o.noise = INFINITY; }},
    };
    for (const auto& c : cases) {
        KineticsOptions options;
        c.change(options);
        EXPECT_THROW(MakeKineticsSpec(options), std::invalid_argument) << c.name;
    }
}

// The command: what it prints and how it exits.
struct CommandRun {
    int exitCode = -1;
    std::string out;
};
CommandRun RunGenerator(const std::string& arguments) {
    CommandRun run;
    std::FILE* pipe = ::popen((std::string(QUORVEL_MAKE_EXPORT) + " " + arguments + " 2>/dev/null").c_str(), "r");
    if (pipe == nullptr) return run;
    char buffer[4096];
    for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;) run.out.append(buffer, n);
    const int status = ::pclose(pipe);
    run.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return run;
}

TEST(KineticsCommand, TruthHelpAndBadCommandLines) {
    const CommandRun truth = RunGenerator("--kinetics --records 4 --values 9 --rates 2,0.5,1 --range 300:600 --spike --truth");
    EXPECT_EQ(truth.exitCode, 0);
    EXPECT_EQ(truth.out,
              "band centre width amplitude rate kind\n"
              "1 390 21 1 2 decay\n"
              "2 480 27 0.7 0.5 rise\n"
              "3 546 18 0.5 1 decay\n"
              "4 336 12 -0.15 2 decay\n"
              "spike column 4\n");

    const CommandRun help = RunGenerator("--help");
    EXPECT_EQ(help.exitCode, 0);
    for (const char* option : {"--records R", "--values V", "--seed", "--line-end", "-o FILE", "--kinetics", "--range",
                               "--rates", "--time-end", "--log-times", "--noise", "--spike", "--truth", "R + 1"})
        EXPECT_NE(help.out.find(option), std::string::npos) << option;

    for (const char* bad : {"--kinetics --rates 1", "--kinetics --rates 1,x", "--kinetics --range 500:400",
                            "--kinetics --range 400", "--kinetics --noise -0.1", "--kinetics --time-end",
                            "--records 3 --values 2 --spike", "--kinetics --records -1"}) {
        const CommandRun run = RunGenerator(bad);
        EXPECT_EQ(run.exitCode, 2) << bad;
        EXPECT_EQ(run.out, "") << bad;
    }
}

}  // namespace
}  // namespace quorvel
