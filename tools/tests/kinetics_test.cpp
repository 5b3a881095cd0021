#include "tools/kinetics.h"

#include <gtest/gtest.h>

#include <sys/wait.h>

#include <unistd.h>

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <sstream>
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

// --edge-noise F: the first and last columns F times as noisy as the
// middle one, as a detector's edges are.
TEST(Kinetics, EdgeNoiseRisesToTheEdges) {
    KineticsOptions options;
    options.records = 400;
    options.values = 101;
    options.noise = 0.01;
    options.edgeNoise = 10;
    const KineticsExport made = MakeKineticsSpec(options);
    const Series series = SeriesOf(made.spec);
    auto level = [&](long long c) {
        double squares = 0;
        for (long long j = 1; j <= series.records; ++j) {
            const double residual =
                series.Value(j, c) - KineticsModel(made.truth, series.wavelengths[static_cast<std::size_t>(c - 1)],
                                                   series.times[static_cast<std::size_t>(j - 1)]);
            squares += residual * residual;
        }
        return std::sqrt(squares / static_cast<double>(series.records));
    };
    EXPECT_NEAR(level(1), 0.1, 0.015);
    EXPECT_NEAR(level(101), 0.1, 0.015);
    EXPECT_NEAR(level(51), 0.01, 0.0015);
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
        {"edge noise below 1", [](KineticsOptions& o) { o.edgeNoise = 0.5; }},
        {"infinite edge noise", [](KineticsOptions& o) { o.edgeNoise = INFINITY; }},
        {"a response of width 0", [](KineticsOptions& o) { o.irf = KineticsIrf{0.1, 0}; }},
        {"a response of negative width", [](KineticsOptions& o) { o.irf = KineticsIrf{0.1, -0.05}; }},
        {"a response of infinite width", [](KineticsOptions& o) { o.irf = KineticsIrf{0.1, INFINITY}; }},
        {"a response of width NaN", [](KineticsOptions& o) { o.irf = KineticsIrf{0.1, NAN}; }},
        {"a response centred at infinity", [](KineticsOptions& o) { o.irf = KineticsIrf{-INFINITY, 0.05}; }},
        {"a response centred at NaN", [](KineticsOptions& o) { o.irf = KineticsIrf{NAN, 0.05}; }},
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
    // The lines it printed before the spectra were added come first, as they were.
    const std::string bands =
        "band centre width amplitude rate kind\n"
        "1 390 21 1 2 decay\n"
        "2 480 27 0.7 0.5 rise\n"
        "3 546 18 0.5 1 decay\n"
        "4 336 12 -0.15 2 decay\n"
        "spike column 4\n";
    EXPECT_EQ(truth.out.substr(0, bands.size()), bands);
    // Then one line per column: the bleach band shares the first rate, and
    // the rise adds the offset. Column 1 at 300 nm: only the bleach band
    // (centre 336, width 12) and the first (390, 21) reach it noticeably.
    std::istringstream rest(truth.out.substr(bands.size()));
    std::string line;
    std::getline(rest, line);
    EXPECT_EQ(line, "spectra column wavelength k=2 k=0.5 k=1 offset");
    int columns = 0;
    while (std::getline(rest, line)) {
        ++columns;
        std::istringstream fields(line);
        int column = 0;
        double wavelength = 0;
        double k2 = 0, k05 = 0, k1 = 0, offset = 0;
        fields >> column >> wavelength >> k2 >> k05 >> k1 >> offset;
        EXPECT_TRUE(fields && fields.eof()) << line;
        EXPECT_EQ(column, columns);
        EXPECT_EQ(wavelength, 300 + 37.5 * (column - 1));
        EXPECT_EQ(offset, -k05) << line;
        if (column == 1) {
            const double bleach = -0.15 * std::exp(-0.5 * 3 * 3);
            const double first = std::exp(-0.5 * (90.0 / 21) * (90.0 / 21));
            EXPECT_NEAR(k2, bleach + first, 1e-16);
        }
    }
    EXPECT_EQ(columns, 9);

    const CommandRun help = RunGenerator("--help");
    EXPECT_EQ(help.exitCode, 0);
    for (const char* option : {"--records R", "--values V", "--seed", "--line-end", "-o FILE", "--kinetics", "--range",
                               "--rates", "--time-end", "--log-times", "--irf MU,SIGMA", "--noise", "--edge-noise F", "--spike", "--truth",
                               "spectra column wavelength", "offset", "R + 1"})
        EXPECT_NE(help.out.find(option), std::string::npos) << option;

    for (const char* bad : {"--kinetics --rates 1", "--kinetics --rates 1,x", "--kinetics --range 500:400",
                            "--kinetics --range 400", "--kinetics --noise -0.1", "--kinetics --time-end",
                            "--records 3 --values 2 --spike", "--kinetics --records -1", "--kinetics --irf 0.1",
                            "--kinetics --irf 0.1,", "--kinetics --irf 0.1,0.05,1", "--kinetics --irf 0.1,0",
                            "--kinetics --irf 0.1,-0.05", "--kinetics --irf 0.1,inf", "--kinetics --irf nan,0.05",
                            "--kinetics --irf 0.1,x", "--kinetics --irf", "--records 3 --values 2 --irf 0,1"}) {
        const CommandRun run = RunGenerator(bad);
        EXPECT_EQ(run.exitCode, 2) << bad;
        EXPECT_EQ(run.out, "") << bad;
    }
}


// The bytes of exports without a response, as they were before the response
// and the components were added (64-bit FNV-1a of the whole text): tests
// and examples written against them must keep reading the same series.
TEST(Kinetics, ExportsWithoutAResponseKeepTheirBytes) {
    const auto fnv = [](const std::string& bytes) {
        std::uint64_t h = 0xcbf29ce484222325u;
        for (const char c : bytes) {
            h ^= static_cast<unsigned char>(c);
            h *= 0x100000001b3u;
        }
        return h;
    };
    KineticsOptions options;
    options.records = 40;
    options.values = 60;
    options.noise = 0;
    options.rates = {3, 0.4, 1.5};
    EXPECT_EQ(fnv(MakeExport(MakeKineticsSpec(options).spec)), 0xf56137aa9b0f51cfu);
    options = KineticsOptions();
    options.records = 40;
    options.values = 60;
    options.logTimes = true;
    options.spike = true;
    options.seed = 7;
    EXPECT_EQ(fnv(MakeExport(MakeKineticsSpec(options).spec)), 0x20008ceb7111542du);
}

// exp(x²) erfc(x) against 50-digit values, from 0 to where erfc alone
// underflows and far beyond; on either side of the switch at 12.
TEST(Kinetics, ScaledErfcIsAccurateEverywhere) {
    const struct {
        double x;
        double expected;
    } cases[] = {
        {0, 1.0},
        {1e-300, 1.0},
        {1e-8, 0.99999998871620842904},
        {0.5, 0.61569034419292587487},
        {1, 0.42758357615580700441},
        {5, 0.11070463773306862637},
        {11.9, 0.047245232484087669952},
        {12, 0.04685422101489376262},
        {12.1, 0.046469607339835010325},
        {26, 0.021683584850562906616},
        {30, 0.018795888861416751497},
        {1000, 0.0005641893014533876542},
        {1e8, 5.6418958354775625874e-9},
        {1e150, 5.6418958354775628695e-151},
        {1e300, 5.6418958354775628695e-301},
    };
    for (const auto& c : cases) EXPECT_NEAR(ScaledErfc(c.x), c.expected, c.expected * 4e-15) << c.x;
    EXPECT_EQ(ScaledErfc(INFINITY), 0);
    // Negative arguments: 2 exp(x²) - erfcx(-x).
    EXPECT_NEAR(ScaledErfc(-1), 2 * std::exp(1.0) - 0.42758357615580700441, 1e-14);
}

// The convolved decay against 60-digit values where the plain formula's
// factors overflow or underflow (a fast rate under a wide response, times
// long before or after the centre), and its limits.
TEST(Kinetics, ConvolvedDecayStaysFiniteAndAccurate) {
    const struct {
        double rate, time, mu, sigma;
        double expected;
    } cases[] = {
        {2, 0.1, 0.1, 0.05, 0.46247878528753560925},       // at the centre
        {2, 1, 0.1, 0.05, 0.1661274523468330475},          // after it
        {5, 0.3, 0.1, 0.02, 0.36972344454405901346},
        {1e3, 0.1, 0.1, 0.5, 0.00079788136930291983739},   // rate·σ = 500: exp(rate²σ²/2) alone overflows
        {1e3, 5, 0.1, 0.5, 1.1368781784546043374e-24},
        {1, 50, 0, 1, 3.1799709001977494982e-22},
        {1e-3, 1e4, 0, 2, 0.000045400020562435166975},     // a slow rate, long after
        {0.5, -3, 0.1, 0.05, 0},                           // 1e-837: long before the response
        {1e6, 0.2, 0.1, 1e-3, 0},                          // 1e-2175, where the plain formula gives inf · 0
    };
    for (const auto& c : cases) {
        const double value = ConvolvedDecay(c.rate, c.time, c.mu, c.sigma);
        EXPECT_NEAR(value, c.expected, c.expected * 1e-13) << c.rate << " " << c.time << " " << c.mu << " " << c.sigma;
    }
    // A narrow response leaves the decay as it is, from its centre on.
    EXPECT_NEAR(ConvolvedDecay(2, 1.1, 0.1, 1e-9), std::exp(-2.0), 1e-15);
    EXPECT_NEAR(ConvolvedStep(1.1, 0.1, 1e-9), 1, 0);
    EXPECT_EQ(ConvolvedStep(-3, 0.1, 0.05), 0.5 * std::erfc(3.1 / 0.05 / std::sqrt(2.0)));
    EXPECT_NEAR(ConvolvedStep(0, 0.1, 0.05), 0.0227501319481792072, 0.0227501319481792072 * 1e-14);
    // Over a wide grid of rates, widths and times: finite, between 0 and 1
    // (a decay starting at 1, blurred), and the rise step - decay not below
    // the rounding of the two.
    for (const double rate : {1e-6, 1e-3, 0.5, 2.0, 1e3, 1e6, 1e9})
        for (const double sigma : {1e-12, 1e-6, 1e-3, 0.05, 1.0, 1e3})
            for (const double time : {-1e6, -10.0, -0.1, 0.0, 0.05, 0.1, 0.2, 1.0, 10.0, 1e3, 1e6}) {
                const double decay = ConvolvedDecay(rate, time, 0.1, sigma);
                const double step = ConvolvedStep(time, 0.1, sigma);
                EXPECT_TRUE(std::isfinite(decay) && decay >= 0 && decay <= 1)
                    << rate << " " << sigma << " " << time << ": " << decay;
                EXPECT_GE(step - decay, -1e-15) << rate << " " << sigma << " " << time;
            }
}

// The truth's spectra as --truth prints them: component names and, per
// column, the wavelength and one amplitude per component.
struct PrintedSpectra {
    std::vector<std::string> names;
    std::vector<double> wavelengths;
    std::vector<std::vector<double>> amplitudes;  // [column][component]
};
PrintedSpectra SpectraOf(const std::string& truth) {
    PrintedSpectra spectra;
    std::istringstream in(truth);
    std::string line;
    while (std::getline(in, line) && line.rfind("spectra ", 0) != 0) {
    }
    std::istringstream header(line);
    std::string word;
    header >> word >> word >> word;  // spectra column wavelength
    while (header >> word) spectra.names.push_back(word);
    while (std::getline(in, line)) {
        std::istringstream fields(line);
        long long column = 0;
        std::string number;
        fields >> column >> number;
        spectra.wavelengths.push_back(std::strtod(number.c_str(), nullptr));
        std::vector<double>& row = spectra.amplitudes.emplace_back();
        while (fields >> number) row.push_back(std::strtod(number.c_str(), nullptr));
    }
    return spectra;
}

// Each component's time course, from its printed name alone.
double CourseOf(const std::string& name, double time, const std::optional<KineticsIrf>& irf) {
    if (name == "offset") return irf ? ConvolvedStep(time, irf->centre, irf->width) : 1.0;
    const double rate = std::strtod(name.c_str() + 2, nullptr);  // "k=..."
    return irf ? ConvolvedDecay(rate, time, irf->centre, irf->width) : std::exp(-rate * time);
}

// A noise-free series is the sum over the printed components of time
// course × spectrum: the model the export rounds agrees with it to 1e-12 of
// its terms' size, and the written values to their 7 digits.
TEST(KineticsCommand, NoiseFreeValuesAreTheSumOfThePrintedComponents) {
    const struct {
        const char* arguments;
        std::optional<KineticsIrf> irf;
        std::size_t components;
    } cases[] = {
        {"--rates 2,0.5", std::nullopt, 3},
        {"--rates 3,0.4,1.5 --log-times", std::nullopt, 4},
        {"--rates 2,0.5,2 --time-end 4", std::nullopt, 3},  // the third band shares the first rate
        {"--rates 2,0.5 --irf 0.5,0.1", KineticsIrf{0.5, 0.1}, 3},
        {"--rates 30,0.2,2 --log-times --time-end 20 --irf 0.05,0.02", KineticsIrf{0.05, 0.02}, 4},
        {"--rates 0.5,2 --irf -0.2,0.3 --range 350:750", KineticsIrf{-0.2, 0.3}, 3},
    };
    const std::string path = ::testing::TempDir() + "kinetics-" + std::to_string(::getpid()) + ".asc";
    for (const auto& c : cases) {
        SCOPED_TRACE(c.arguments);
        const std::string arguments = std::string("--kinetics --records 40 --values 51 --noise 0 --truth ") +
                                      c.arguments + " -o " + path;
        const CommandRun run = RunGenerator(arguments);
        ASSERT_EQ(run.exitCode, 0);
        const PrintedSpectra spectra = SpectraOf(run.out);
        ASSERT_EQ(spectra.names.size(), c.components);
        ASSERT_EQ(spectra.wavelengths.size(), 51u);
        EXPECT_EQ(spectra.names.back(), "offset");

        std::FILE* file = std::fopen(path.c_str(), "rb");
        ASSERT_NE(file, nullptr);
        std::string bytes;
        char buffer[65536];
        for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, file)) > 0;) bytes.append(buffer, n);
        std::fclose(file);
        std::remove(path.c_str());
        const LineList lines(bytes);
        LineListSource source(lines);
        const Series series = ReadSeries(source, '.');
        ASSERT_EQ(series.records, 40);
        ASSERT_EQ(series.valueCount, 51);
        EXPECT_EQ(series.wavelengths, spectra.wavelengths);

        // The same model in process, for the value before its digits are cut.
        KineticsTruth truth;
        truth.irf = c.irf;
        truth.wavelengths = spectra.wavelengths;
        {
            std::istringstream in(run.out);
            std::string line;
            std::getline(in, line);
            while (std::getline(in, line) && !line.empty() && line[0] >= '1' && line[0] <= '9') {
                std::istringstream fields(line);
                KineticsBand band;
                std::string index, kind;
                fields >> index >> band.centre >> band.width >> band.amplitude >> band.rate >> kind;
                band.rises = kind == "rise";
                truth.bands.push_back(band);
            }
        }
        for (std::size_t j = 0; j < 40; ++j) {
            const double time = series.times[j];
            for (std::size_t col = 0; col < 51; ++col) {
                double sum = 0;
                double size = 0;
                for (std::size_t k = 0; k < spectra.names.size(); ++k) {
                    const double term = CourseOf(spectra.names[k], time, c.irf) * spectra.amplitudes[col][k];
                    sum += term;
                    size += std::abs(term);
                }
                const double model = KineticsModel(truth, spectra.wavelengths[col], time);
                EXPECT_NEAR(model, sum, 1e-12 * size) << "record " << j + 1 << ", column " << col + 1;
                // 7 significant digits: within half a unit of the 7th.
                const double value = series.values[j * 51 + col];
                const double halfUnit =
                    sum == 0 ? 0 : 0.5 * std::pow(10.0, std::floor(std::log10(std::abs(sum))) - 6);
                EXPECT_NEAR(value, sum, halfUnit * (1 + 1e-9) + 1e-12 * size)
                    << "record " << j + 1 << ", column " << col + 1;
            }
        }
    }
}

}  // namespace
}  // namespace quorvel
