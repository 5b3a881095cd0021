// The chirp (a response centre that moves with the wavelength) and the
// coherent artefact of the kinetics generator: what the command writes and
// prints, and that the truth it prints rebuilds the data.

#include <gtest/gtest.h>

#include <sys/wait.h>

#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "conversion/line_list.h"
#include "conversion/line_source.h"
#include "conversion/series.h"
#include "tools/kinetics.h"

namespace quorvel {
namespace {

struct GeneratorRun {
    int exitCode = -1;
    std::string out;
    std::string err;
};

std::string ReadWhole(const std::string& path) {
    std::string bytes;
    std::FILE* file = std::fopen(path.c_str(), "rb");
    if (file == nullptr) return bytes;
    char buffer[65536];
    for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, file)) > 0;) bytes.append(buffer, n);
    std::fclose(file);
    return bytes;
}

std::string TempPath(const std::string& name) {
    return ::testing::TempDir() + "chirp-" + std::to_string(::getpid()) + "-" + name;
}

GeneratorRun RunGenerator(const std::string& arguments) {
    GeneratorRun run;
    const std::string errPath = TempPath("stderr");
    std::FILE* pipe = ::popen((std::string(QUORVEL_MAKE_EXPORT) + " " + arguments + " 2>" + errPath).c_str(), "r");
    if (pipe == nullptr) return run;
    char buffer[65536];
    for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;) run.out.append(buffer, n);
    const int status = ::pclose(pipe);
    run.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    run.err = ReadWhole(errPath);
    std::remove(errPath.c_str());
    return run;
}

Series SeriesOfBytes(const std::string& bytes) {
    const LineList lines(bytes);
    LineListSource source(lines);
    return ReadSeries(source, '.');
}

// Runs the generator with --truth, the export to a file: the truth's text and the series.
struct Written {
    GeneratorRun run;
    Series series;
};
Written WriteWithTruth(const std::string& arguments) {
    Written written;
    const std::string path = TempPath("series.asc");
    written.run = RunGenerator(arguments + " --truth -o " + path);
    written.series = SeriesOfBytes(ReadWhole(path));
    std::remove(path.c_str());
    return written;
}

// The "centres" table of a printed truth: each column's response centre.
std::vector<double> CentresOf(const std::string& truth) {
    std::vector<double> centres;
    std::istringstream in(truth);
    std::string line;
    while (std::getline(in, line) && line != "centres column wavelength irf-centre") {
    }
    while (std::getline(in, line) && line.rfind("spectra ", 0) != 0) {
        std::istringstream fields(line);
        std::string column, wavelength, centre;
        fields >> column >> wavelength >> centre;
        centres.push_back(std::strtod(centre.c_str(), nullptr));
    }
    return centres;
}

// The spectra table of a printed truth, by component name: one amplitude per column.
std::map<std::string, std::vector<double>> SpectraOf(const std::string& truth) {
    std::map<std::string, std::vector<double>> spectra;
    std::istringstream in(truth);
    std::string line;
    while (std::getline(in, line) && line.rfind("spectra ", 0) != 0) {
    }
    std::istringstream header(line);
    std::vector<std::string> names;
    std::string word;
    header >> word >> word >> word;  // spectra column wavelength
    while (header >> word) names.push_back(word);
    while (std::getline(in, line)) {
        std::istringstream fields(line);
        std::string number;
        fields >> number >> number;
        for (const std::string& name : names) {
            fields >> number;
            spectra[name].push_back(std::strtod(number.c_str(), nullptr));
        }
    }
    return spectra;
}

// μ(λ) = μ0 + Σ c_i ((λ - λc) / 100)^i, written out term by term.
double Centre(double mu0, const std::vector<double>& coefficients, double centre, double wavelength) {
    double mu = mu0;
    for (std::size_t i = 0; i < coefficients.size(); ++i)
        mu += coefficients[i] * std::pow((wavelength - centre) / 100, static_cast<double>(i + 1));
    return mu;
}

// Bands that barely decay within the window: each column's signal is its
// spectrum times the response's step, which reaches half its height at the
// column's centre. The time where a column crosses half of its final value
// (linear between records 0.1 σ apart) is its onset.
TEST(KineticsChirp, EachColumnsOnsetIsAtItsCentre) {
    const struct {
        const char* arguments;
        std::vector<double> coefficients;
        double centre;  // λc
        double from, to;
    } cases[] = {
        {"--chirp 0.3", {0.3}, 550, 400, 700},
        {"--chirp 0.2,0.15,-0.05 --chirp-centre 450", {0.2, 0.15, -0.05}, 450, 400, 700},
        {"--chirp -0.1,0.2,0,0.02 --range 450:750", {-0.1, 0.2, 0, 0.02}, 600, 450, 750},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.arguments);
        const Written written = WriteWithTruth(std::string("--kinetics --records 600 --values 41 --time-end 3 --noise 0 "
                                                           "--rates 1e-6,1e-6,1e-6 --irf 1,0.05 --range ") +
                                               std::to_string(c.from) + ":" + std::to_string(c.to) + " " + c.arguments);
        ASSERT_EQ(written.run.exitCode, 0) << written.run.err;
        const Series& series = written.series;
        ASSERT_EQ(series.valueCount, 41);
        const std::vector<double> centres = CentresOf(written.run.out);
        ASSERT_EQ(centres.size(), 41u);

        double largest = 0;
        for (long long col = 1; col <= 41; ++col) largest = std::max(largest, std::abs(series.Value(series.records, col)));
        int measured = 0;
        for (long long col = 1; col <= 41; ++col) {
            const double wavelength = series.wavelengths[static_cast<std::size_t>(col - 1)];
            const double mu = Centre(1, c.coefficients, c.centre, wavelength);
            EXPECT_NEAR(centres[static_cast<std::size_t>(col - 1)], mu, 1e-12) << "column " << col;
            const double plateau = series.Value(series.records, col);
            if (std::abs(plateau) < 0.02 * largest) continue;  // where the bands cancel or vanish
            double onset = NAN;
            for (long long j = 2; j <= series.records; ++j) {
                const double before = series.Value(j - 1, col) / plateau - 0.5;
                const double after = series.Value(j, col) / plateau - 0.5;
                if (before < 0 && after >= 0) {
                    const double t0 = series.times[static_cast<std::size_t>(j - 2)];
                    const double t1 = series.times[static_cast<std::size_t>(j - 1)];
                    onset = t0 + (t1 - t0) * (-before) / (after - before);
                    break;
                }
            }
            EXPECT_NEAR(onset, mu, 1e-4) << "column " << col << " at " << wavelength << " nm";
            ++measured;
        }
        EXPECT_GE(measured, 20);
    }
}

// The artefact alone (the series with it minus the same without) against
// its moments about each column's centre μ, u = (t - μ) / σ: the Gaussian
// term s0 · g integrates to s0 σ √(2π); the first derivative's, s1 · (-u g),
// to 0 with first moment -s1 σ² √(2π); the second's, s2 · (u² - 1) g, to 0
// with second moment 2 s2 σ³ √(2π). With the Gaussian alone, it peaks at μ.
TEST(KineticsArtefact, PeaksAndIntegratesWhereTheResponseDoes) {
    const double sigma = 0.05;
    const double root = std::sqrt(2 * 3.141592653589793);
    const std::string common = "--kinetics --records 1200 --values 31 --time-end 3 --noise 0 --irf 1,0.05 --chirp 0.3 --seed 4";
    const Written plain = WriteWithTruth(common);
    ASSERT_EQ(plain.run.exitCode, 0) << plain.run.err;
    for (const int order : {1, 2, 3}) {
        SCOPED_TRACE(order);
        const Written written = WriteWithTruth(common + " --artefact -0.8 --artefact-order " + std::to_string(order));
        ASSERT_EQ(written.run.exitCode, 0) << written.run.err;
        const Series& series = written.series;
        ASSERT_EQ(series.times, plain.series.times);
        std::map<std::string, std::vector<double>> spectra = SpectraOf(written.run.out);
        const char* names[] = {"artefact", "artefact'", "artefact''"};
        for (int d = 0; d < 3; ++d) {
            EXPECT_EQ(spectra.count(names[d]), d < order ? 1u : 0u) << names[d];
            spectra[names[d]].resize(31, 0.0);
        }
        // The Gaussian's spectrum is -0.8 at the middle of the range.
        EXPECT_EQ(spectra["artefact"][15], -0.8);

        for (long long col = 1; col <= 31; ++col) {
            const auto c = static_cast<std::size_t>(col - 1);
            const double mu = Centre(1, {0.3}, 550, series.wavelengths[c]);
            double m0 = 0, m1 = 0, m2 = 0;
            double peak = 0, peakTime = 0;
            for (long long j = 1; j <= series.records; ++j) {
                const double t = series.times[static_cast<std::size_t>(j - 1)];
                const double dt = j == 1 ? t : t - series.times[static_cast<std::size_t>(j - 2)];
                const double artefact = series.Value(j, col) - plain.series.Value(j, col);
                m0 += artefact * dt;
                m1 += artefact * (t - mu) * dt;
                m2 += artefact * (t - mu) * (t - mu) * dt;
                if (std::abs(artefact) > std::abs(peak)) {
                    peak = artefact;
                    peakTime = t;
                }
            }
            const double s0 = spectra["artefact"][c], s1 = spectra["artefact'"][c], s2 = spectra["artefact''"][c];
            EXPECT_NEAR(m0, s0 * sigma * root, 1e-6) << "column " << col;
            EXPECT_NEAR(m1, -s1 * sigma * sigma * root, 1e-7) << "column " << col;
            EXPECT_NEAR(m2, (s0 + 2 * s2) * sigma * sigma * sigma * root, 1e-8) << "column " << col;
            if (order == 1) {
                EXPECT_NEAR(peakTime, mu, 0.5 * 0.0025 + 1e-9) << "column " << col;
                EXPECT_NEAR(peak, s0, std::abs(s0) * 2e-3) << "column " << col;
            }
        }
    }
}

// What later fits build their exact model from: every noise-free value is
// the sum over KineticsComponents of KineticsCourse at the column's
// wavelength times the spectrum, to the 7 digits written.
TEST(KineticsChirp, ComponentsAtEachColumnsCentreRebuildTheData) {
    const struct {
        const char* name;
        std::vector<double> chirp;
        std::optional<double> artefact;
        int order;
    } cases[] = {
        {"chirp", {0.4, -0.1}, std::nullopt, 1},
        {"artefact", {}, 0.3, 2},
        {"chirp and artefact", {0.2, 0.05, 0.01}, -0.5, 3},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        KineticsOptions options;
        options.records = 80;
        options.values = 37;
        options.rates = {5, 0.7, 2};
        options.lastTime = 4;
        options.noise = 0;
        options.irf = KineticsIrf{1, 0.1};
        options.chirp = c.chirp;
        options.artefact = c.artefact;
        options.artefactOrder = c.order;
        const KineticsExport made = MakeKineticsSpec(options);
        const Series series = SeriesOfBytes(MakeExport(made.spec));
        const std::vector<KineticsComponent> components = KineticsComponents(made.truth);
        ASSERT_EQ(components.size(), 4u + (c.artefact ? static_cast<std::size_t>(c.order) : 0u));
        for (long long j = 1; j <= series.records; ++j) {
            const double t = series.times[static_cast<std::size_t>(j - 1)];
            for (long long col = 1; col <= series.valueCount; ++col) {
                const auto k = static_cast<std::size_t>(col - 1);
                double sum = 0;
                double size = 0;
                for (const KineticsComponent& component : components) {
                    const double term = KineticsCourse(made.truth, component, t, series.wavelengths[k]) * component.spectrum[k];
                    sum += term;
                    size += std::abs(term);
                }
                EXPECT_NEAR(series.Value(j, col), sum, std::abs(sum) * 6e-7 + size * 1e-12) << "record " << j << ", column " << col;
            }
        }
    }
}

// With no chirp given, or a chirp of zeros, an export with a response keeps
// the bytes it had before the chirp existed (64-bit FNV-1a), and so does
// its truth without the new options.
TEST(KineticsChirp, ZeroChirpKeepsTodaysBytes) {
    const auto fnv = [](const std::string& bytes) {
        std::uint64_t h = 0xcbf29ce484222325u;
        for (const char c : bytes) {
            h ^= static_cast<unsigned char>(c);
            h *= 0x100000001b3u;
        }
        return h;
    };
    const std::string base = "--kinetics --records 40 --values 60 --irf 0.5,0.1 --noise 0.01 --seed 3";
    for (const char* chirp : {"", " --chirp 0", " --chirp 0,0,0,0 --chirp-centre 480"}) {
        const GeneratorRun run = RunGenerator(base + chirp);
        ASSERT_EQ(run.exitCode, 0) << chirp;
        EXPECT_EQ(fnv(run.out), 0xcce8f29caf1f2fedu) << chirp;
    }
    const GeneratorRun truth = RunGenerator(base + " --truth --spike");
    ASSERT_EQ(truth.exitCode, 0);
    EXPECT_EQ(fnv(truth.out), 0x5950e103d19fab14u);
}

TEST(KineticsChirpCommand, BadValuesAreRefusedWithAMessage) {
    const struct {
        const char* arguments;
        const char* message;  // empty: the usage
    } cases[] = {
        {"--chirp 0.3", "--chirp needs --irf MU,SIGMA"},
        {"--irf 1,0.1 --chirp 1,2,3,4,5", "--chirp takes 1 to 4 coefficients"},
        {"--irf 1,0.1 --chirp 0.1,nan", "a --chirp coefficient must be a finite number"},
        {"--irf 1,0.1 --chirp inf", "a --chirp coefficient must be a finite number"},
        {"--irf 1,0.1 --chirp 0.1 --chirp-centre inf", "--chirp-centre must be a finite number"},
        {"--irf 1,0.1 --chirp-centre 500", "--chirp-centre needs --chirp"},
        {"--irf 1,0.1 --chirp 1e300,1e300 --range 0:1e300", "beyond the finite numbers at column 1"},
        {"--artefact 0.5", "--artefact needs --irf MU,SIGMA"},
        {"--irf 1,0.1 --artefact 0", "--artefact must be a finite number other than 0"},
        {"--irf 1,0.1 --artefact nan", "--artefact must be a finite number other than 0"},
        {"--irf 1,0.1 --artefact 1.79e308 --artefact-order 2 --records 400 --time-end 3", "--artefact is too large"},
        {"--irf 1,0.1 --artefact 1 --artefact-order 4", "--artefact-order must be 1, 2 or 3"},
        {"--irf 1,0.1 --artefact 1 --artefact-order 0", "--artefact-order must be 1, 2 or 3"},
        {"--irf 1,0.1 --artefact-order 2", "--artefact-order needs --artefact"},
        {"--irf 1,0.1 --chirp", ""},
        {"--irf 1,0.1 --chirp 0.1,", ""},
        {"--irf 1,0.1 --chirp x", ""},
        {"--irf 1,0.1 --artefact 1 --artefact-order 2.5", ""},
    };
    for (const auto& c : cases) {
        const GeneratorRun run = RunGenerator(std::string("--kinetics ") + c.arguments + " --truth");
        EXPECT_EQ(run.exitCode, 2) << c.arguments;
        EXPECT_EQ(run.out, "") << c.arguments;
        const std::string expected = *c.message != '\0' ? std::string(c.message) : "usage: quorvel-make-export";
        EXPECT_NE(run.err.find(expected), std::string::npos) << c.arguments << ": " << run.err;
    }
    // Without --kinetics the options are not understood.
    const GeneratorRun random = RunGenerator("--records 3 --values 2 --chirp 0.1");
    EXPECT_EQ(random.exitCode, 2);
    EXPECT_EQ(random.out, "");

    const GeneratorRun help = RunGenerator("--help");
    EXPECT_EQ(help.exitCode, 0);
    for (const char* text : {"--chirp C1[,C2...]", "--chirp-centre LC", "--artefact A", "--artefact-order N",
                             "(L - LC) / 100", "chirp centre LC coefficients", "centres column wavelength irf-centre",
                             "artefact derivative D centre C spread W amplitude H", "artefact''"})
        EXPECT_NE(help.out.find(text), std::string::npos) << text;
}

// The truth's new lines, as a person reads them.
TEST(KineticsChirpCommand, TruthPrintsTheChirpTheCentresAndTheArtefact) {
    const GeneratorRun run = RunGenerator(
        "--kinetics --records 3 --values 4 --range 400:700 --irf 1,0.1 --chirp 0.3,-0.05 --artefact 0.5 --artefact-order 3 --truth");
    ASSERT_EQ(run.exitCode, 0) << run.err;
    const std::string expected =
        "irf 1 0.1\n"
        "chirp centre 550 coefficients 0.3 -0.05\n"
        "artefact derivative 0 centre 550 spread 90 amplitude 0.5\n"
        "artefact derivative 1 centre 505 spread 75 amplitude 0.25\n"
        "artefact derivative 2 centre 595 spread 75 amplitude 0.125\n"
        "centres column wavelength irf-centre\n"
        "1 400 0.4375\n"
        "2 500 0.8375\n"
        "3 600 1.1375\n"
        "4 700 1.3375\n"
        "spectra column wavelength k=2 k=0.5 offset artefact artefact' artefact''\n";
    const std::size_t at = run.out.find("irf ");
    ASSERT_NE(at, std::string::npos);
    EXPECT_EQ(run.out.substr(at, expected.size()), expected);
}

}  // namespace
}  // namespace quorvel
