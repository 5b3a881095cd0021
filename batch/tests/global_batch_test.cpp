// quorvel-convert --global N ... --summary FILE [--spectra DIR]: its rows
// against the core's global fit of the same series (what the window and the
// Python module report), the true rates of a noise-free --kinetics series,
// and what a failure keeps. Its usage errors are in convert_test.cpp.

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include "batch/convert_options.h"
#include "conversion/line_list.h"
#include "conversion/series.h"
#include "fitting/fit_summary.h"
#include "fitting/global_fit.h"
#include "fitting/global_summary.h"
#include "loader/export_loader.h"

namespace quorvel {
namespace {

namespace fs = std::filesystem;

std::string ReadFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

std::vector<std::string> Split(const std::string& text, char separator) {
    std::vector<std::string> pieces;
    std::string piece;
    std::istringstream in(text);
    while (std::getline(in, piece, separator)) pieces.push_back(piece);
    if (!text.empty() && text.back() == separator) pieces.emplace_back();
    return pieces;
}

TEST(GlobalOptions, EveryOptionReachesTheFit) {
    const ConvertOptions options = ParseConvertArguments(
        {"--global=3", "--model", "sequential", "--offset", "--fixed-rates", "0.5,2e-3", "--irf", "-0.1,0.05",
         "--fix-irf", "--time-from", "0.5", "--time-to=8", "--column-from", "3", "--column-to", "40", "--noise-weights", "--spectra",
         "das", "--summary", "s.csv", "-j2", "--decimal-separator", ",", "a.asc", "b.asc"});
    const GlobalOptions& global = options.global;
    ASSERT_EQ(global.components, 3);
    EXPECT_EQ(global.fit.components, 3);
    EXPECT_EQ(global.fit.model, GlobalModel::Sequential);
    EXPECT_TRUE(global.fit.offset);
    EXPECT_EQ(global.fit.fixedRates, (std::vector<double>{0.5, 2e-3}));
    ASSERT_TRUE(global.fit.irf);
    EXPECT_EQ(global.fit.irf->mu, -0.1);
    EXPECT_EQ(global.fit.irf->sigma, 0.05);
    EXPECT_TRUE(global.fit.fixIrf);
    EXPECT_EQ(global.fit.range.timeFrom, 0.5);
    EXPECT_EQ(global.fit.range.timeTo, 8);
    EXPECT_EQ(global.fit.range.columnFrom, 3u);
    EXPECT_EQ(global.fit.range.columnTo, 40u);
    EXPECT_TRUE(global.fit.noiseWeights);
    EXPECT_EQ(global.spectra, "das");
    EXPECT_EQ(options.fit.summary, "s.csv");
    EXPECT_FALSE(options.fit.model);
    EXPECT_EQ(options.jobs, 2u);
    EXPECT_EQ(options.decimalSeparator, ',');
    EXPECT_EQ(options.files, (std::vector<std::string>{"a.asc", "b.asc"}));

    // --weight and --exclude are repeatable, in the order given.
    const ConvertOptions ranges =
        ParseConvertArguments({"--global", "2", "--weight", "280:550:0.1", "--exclude=520:540", "--weight",
                               "-3.5:1e3:2", "--exclude", "600:600", "--summary", "s.csv", "a.asc"});
    ASSERT_EQ(ranges.global.fit.rangeWeights.size(), 2u);
    EXPECT_EQ(ranges.global.fit.rangeWeights[0].from, 280);
    EXPECT_EQ(ranges.global.fit.rangeWeights[0].to, 550);
    EXPECT_EQ(ranges.global.fit.rangeWeights[0].weight, 0.1);
    EXPECT_EQ(ranges.global.fit.rangeWeights[1].from, -3.5);
    EXPECT_EQ(ranges.global.fit.rangeWeights[1].to, 1000);
    EXPECT_EQ(ranges.global.fit.rangeWeights[1].weight, 2);
    ASSERT_EQ(ranges.global.fit.exclude.size(), 2u);
    EXPECT_EQ(ranges.global.fit.exclude[0].from, 520);
    EXPECT_EQ(ranges.global.fit.exclude[0].to, 540);
    EXPECT_EQ(ranges.global.fit.exclude[1].from, 600);

    // The defaults: parallel, no offset, no IRF, the whole series.
    const ConvertOptions plain = ParseConvertArguments({"--global", "1", "--summary", "s.csv", "a.asc"});
    EXPECT_EQ(plain.global.fit.components, 1);
    EXPECT_EQ(plain.global.fit.model, GlobalModel::Parallel);
    EXPECT_FALSE(plain.global.fit.offset);
    EXPECT_TRUE(plain.global.fit.fixedRates.empty());
    EXPECT_FALSE(plain.global.fit.irf);
    EXPECT_FALSE(plain.global.fit.range.timeFrom || plain.global.fit.range.columnTo);
    EXPECT_FALSE(plain.global.fit.noiseWeights);
    EXPECT_TRUE(plain.global.fit.rangeWeights.empty() && plain.global.fit.exclude.empty());
    EXPECT_TRUE(plain.global.spectra.empty());
}

TEST(GlobalOptions, SpectraAreNamedAsTheTables) {
    EXPECT_EQ(SpectraOutputPath("runs/day1/scan_01.asc", "das"), "das/scan_01.spectra.csv");
    EXPECT_EQ(SpectraOutputPath("run7", "out/das"), "out/das/run7.spectra.csv");
    EXPECT_EQ(SpectraOutputPath("a.b.asc", "das"), "das/a.b.spectra.csv");
}

struct CommandRun {
    int exitCode = -1;
    std::string err;
};

class GlobalRun : public testing::Test {
protected:
    void SetUp() override {
        std::string pattern = (fs::path(testing::TempDir()) / "quorvel-global-XXXXXX").string();
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        folder_ = pattern;
    }
    void TearDown() override { fs::remove_all(folder_); }

    void Write(const std::string& name, const std::string& bytes) const {
        std::ofstream(folder_ / name, std::ios::binary) << bytes;
    }
    std::string Read(const std::string& name) const { return ReadFile(folder_ / name); }

    CommandRun Run(const std::string& args) const {
        const std::string command = "cd '" + folder_.string() + "' && LC_ALL=C '" QUORVEL_CONVERT "' " + args +
                                    " >/dev/null 2>stderr.txt";
        const int status = std::system(command.c_str());
        return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, Read("stderr.txt")};
    }

    // A noise-free --kinetics export made by the generator; returns the
    // rates of its truth, fast first, each once.
    std::vector<double> MakeKinetics(const std::string& name, const std::string& args) const {
        const std::string command = "cd '" + folder_.string() + "' && '" QUORVEL_MAKE_EXPORT
                                    "' --kinetics --noise 0 --truth " + args + " -o " + name + " >truth.txt";
        EXPECT_EQ(std::system(command.c_str()), 0) << command;
        std::set<double, std::greater<>> rates;
        // "band centre width amplitude rate kind" after the header.
        // Then "spectra column wavelength k=… offset" and one line per
        // column: the true DAS.
        const std::vector<std::string> lines = Split(Read("truth.txt"), '\n');
        truthSpectra_.clear();
        bool spectra = false;
        for (std::size_t i = 1; i < lines.size(); ++i) {
            const std::vector<std::string> fields = Split(lines[i], ' ');
            if (lines[i].starts_with("spectra ")) {
                spectra = true;
            } else if (spectra && fields.size() > 2) {
                std::vector<double> row;
                for (std::size_t f = 2; f < fields.size(); ++f) row.push_back(std::stod(fields[f]));
                truthSpectra_.push_back(row);
            } else if (!spectra && fields.size() == 6) {
                rates.insert(std::stod(fields[4]));
            }
        }
        return {rates.begin(), rates.end()};
    }
    // The last MakeKinetics export's true spectra, column by column, in
    // --truth's component order.
    mutable std::vector<std::vector<double>> truthSpectra_;

    // The core's fit of export `name` read as the command reads it.
    struct CoreFit {
        Series series;
        GlobalFitResult fit;
    };
    CoreFit Core(const std::string& name, const GlobalFitOptions& options) const {
        LineList lines(ExportBytesToText(Read(name)));
        LineListSource source(lines);
        CoreFit core{ReadSeries(source, '.'), {}};
        // As the command asks for it: without the fitted and residual
        // matrices, whose making sums χ² in another order.
        GlobalFitOptions lean = options;
        lean.keepMatrices = false;
        if (!lean.rangeWeights.empty() || !lean.exclude.empty())
            lean.axis = SpectralAxis(core.series.wavelengths, static_cast<std::size_t>(core.series.valueCount));
        core.fit = FitGlobal({core.series.times, core.series.values, static_cast<std::size_t>(core.series.valueCount)},
                             lean);
        return core;
    }
    std::string CoreRows(const std::string& name, const GlobalFitOptions& options) const {
        return GlobalSummaryRows(name, Core(name, options).fit);
    }

    fs::path folder_;
};

GlobalFitOptions TwoRatesAndOffset() {
    GlobalFitOptions options;
    options.components = 2;
    options.offset = true;
    return options;
}

// The rising band is an offset minus a decay, so two rates and an offset is
// exactly the generator's model: the fit must find its rates.
TEST_F(GlobalRun, NoiseFreeKineticsGivesTheTrueRatesAndSpectra) {
    const std::vector<double> truth = MakeKinetics("kin.asc", "--records 100 --values 60");
    ASSERT_EQ(truth, (std::vector<double>{2, 0.5}));

    // The whole series, then a range of it with the sequential model,
    // which has the same rates.
    struct Case {
        std::string args;
        GlobalFitOptions options;
        long long records, firstColumn, columns;
    };
    GlobalFitOptions ranged = TwoRatesAndOffset();
    ranged.model = GlobalModel::Sequential;
    ranged.range.timeFrom = 2;
    ranged.range.columnFrom = 11;
    ranged.range.columnTo = 50;
    const std::vector<Case> cases = {
        {"--global 2 --offset", TwoRatesAndOffset(), 100, 1, 60},
        {"--global 2 --offset --model sequential --time-from 2 --column-from 11 --column-to 50", ranged, 81, 11, 40},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args);
        fs::remove_all(folder_ / "das");
        const CommandRun run = Run(c.args + " --summary s.csv --spectra das kin.asc");
        EXPECT_EQ(run.exitCode, 0) << run.err;
        EXPECT_EQ(run.err, "");

        // The same rows as the core gives, for the window and Python give
        // them too.
        const std::string summary = Read("s.csv");
        EXPECT_EQ(summary, kGlobalSummaryHeader + CoreRows("kin.asc", c.options));
        const std::vector<std::string> rows = Split(summary, '\n');
        ASSERT_EQ(rows.size(), 5u) << summary;  // header, three rows, ""
        for (std::size_t i = 1; i <= 3; ++i) {
            const std::vector<std::string> cells = Split(rows[i], ',');
            ASSERT_EQ(cells.size(), 18u) << rows[i];
            EXPECT_EQ(cells[0], "kin.asc");
            EXPECT_EQ(cells[1], GlobalModelName(c.options.model));
            EXPECT_EQ(cells[12], std::to_string(c.records));
            EXPECT_EQ(cells[13], std::to_string(c.columns));
            EXPECT_EQ(cells[16], "ok");
            if (i == 3) {
                EXPECT_EQ(cells[2], "offset");
                EXPECT_EQ(cells[3], "");
                continue;
            }
            EXPECT_EQ(cells[2], std::to_string(i));
            EXPECT_EQ(cells[7], "no");
            const double k = std::stod(cells[3]);
            EXPECT_NEAR(k, truth[i - 1], 1e-6 * truth[i - 1]) << rows[i];
            EXPECT_NEAR(std::stod(cells[5]) * k, 1, 1e-12) << "tau = 1/k: " << rows[i];
        }

        // One row per column fitted, labelled as the export labels it.
        const std::string spectra = Read("das/kin.spectra.csv");
        const CoreFit core = Core("kin.asc", c.options);
        const Series& series = core.series;
        EXPECT_EQ(spectra, GlobalSpectraCsv(core.fit, series.labels, series.wavelengths));
        const std::vector<std::string> lines = Split(spectra, '\n');
        ASSERT_EQ(lines.size(), static_cast<std::size_t>(c.columns) + 2) << spectra;  // header, rows, ""
        EXPECT_EQ(lines[0], "column,label,wavelength,c1,c2,offset");
        const auto column = static_cast<std::size_t>(c.firstColumn - 1);
        EXPECT_TRUE(lines[1].starts_with(std::to_string(c.firstColumn) + ',' + series.labels[column] + ',' +
                                         SummaryNumber(series.wavelengths[column]) + ','))
            << lines[1];
        EXPECT_EQ(Split(lines[1], ',').size(), 6u) << lines[1];

        // The DAS are the generator's spectra (k = 2, k = 0.5, offset), up
        // to the export's seven significant digits; the generator's time
        // zero is 0 and the fit's the first record's time t0, so a decay's
        // amplitude there is its spectrum times exp(−k·t0).
        if (c.options.model != GlobalModel::Parallel) continue;
        ASSERT_EQ(truthSpectra_.size(), static_cast<std::size_t>(c.columns));
        const double t0 = core.fit.t0;
        const std::vector<double> atT0 = {std::exp(-truth[0] * t0), std::exp(-truth[1] * t0), 1};
        for (std::size_t col = 0; col < truthSpectra_.size(); ++col) {
            const std::vector<std::string> cells = Split(lines[col + 1], ',');
            ASSERT_EQ(truthSpectra_[col].size(), 3u);
            for (std::size_t i = 0; i < 3; ++i)
                EXPECT_NEAR(std::stod(cells[3 + i]), truthSpectra_[col][i] * atT0[i], 1e-5) << "column " << col + 1;
        }
    }
}

// The generator's pump scatter: fitted over the whole series the rates
// come out 6 and 1.3 times too high yet converge; refused with where the
// spike stands, and fitted right from after it.
TEST_F(GlobalRun, ASpikeIsRefusedAndTheRangeAfterItFits) {
    const std::vector<double> truth = MakeKinetics("spike.asc", "--records 200 --values 200 --spike");
    CommandRun run = Run("--global 2 --offset --summary s.csv spike.asc");
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_NE(run.err.find("a spike? Fit a time or column range without it"), std::string::npos) << run.err;
    run = Run("--global 2 --offset --time-from 0.3 --summary s.csv spike.asc");
    EXPECT_EQ(run.exitCode, 0) << run.err;
    const std::vector<std::string> rows = Split(Read("s.csv"), '\n');
    ASSERT_GE(rows.size(), 3u);
    for (std::size_t i = 1; i <= 2; ++i) {
        const std::vector<std::string> cells = Split(rows[i], ',');
        const double k = std::stod(cells[3]), sigma = std::stod(cells[4]);
        EXPECT_LE(std::fabs(k - truth[i - 1]), 3 * sigma) << rows[i];
    }
}

// Noise 10× higher at the spectral edges: the unweighted fit's row says
// that σ assumes one level; --noise-weights fits with each column's inverse
// noise, says nothing, and its rows are the core's noise-weighted fit.
TEST_F(GlobalRun, NoiseWeightsFitColumnsOfDifferentNoise) {
    const std::vector<double> truth =
        MakeKinetics("edges.asc", "--records 80 --values 100 --noise 0.002 --edge-noise 10 --seed 5");
    GlobalFitOptions options = TwoRatesAndOffset();
    for (const bool weights : {false, true}) {
        SCOPED_TRACE(weights ? "--noise-weights" : "unweighted");
        options.noiseWeights = weights;
        const CommandRun run =
            Run(std::string("--global 2 --offset") + (weights ? " --noise-weights" : "") + " --summary s.csv edges.asc");
        EXPECT_EQ(run.exitCode, 0) << run.err;
        const std::string summary = Read("s.csv");
        EXPECT_EQ(summary, kGlobalSummaryHeader + CoreRows("edges.asc", options));
        const std::vector<std::string> rows = Split(summary, '\n');
        ASSERT_EQ(rows.size(), 5u) << summary;
        for (std::size_t i = 1; i <= 3; ++i) {
            const bool noted = rows[i].find("σ assumes one level: fit with noise weights") != std::string::npos;
            EXPECT_EQ(noted, !weights) << rows[i];
            if (i == 3) continue;
            const std::vector<std::string> cells = Split(rows[i], ',');
            const double k = std::stod(cells[3]), sigma = std::stod(cells[4]);
            EXPECT_LE(std::fabs(k - truth[i - 1]), 3 * sigma) << rows[i];
        }
    }
    EXPECT_EQ(Run("--noise-weights --summary s.csv edges.asc").exitCode, 2);
}

// --weight and --exclude in the export's wavelengths: the rows are the
// core's fit with those ranges, the spectra leave the excluded columns'
// cells empty, and a range that holds no column fails the export with the
// core's message.
TEST_F(GlobalRun, WeightedAndExcludedRangesAreTheCoresFit) {
    MakeKinetics("edges.asc", "--records 80 --values 100 --noise 0.002 --edge-noise 10 --seed 5");
    const Series series = Core("edges.asc", TwoRatesAndOffset()).series;
    const std::vector<double>& w = series.wavelengths;
    ASSERT_EQ(w.size(), 100u);
    // Ranges between columns, so that their printed digits hold the same columns.
    auto between = [&](std::size_t a, std::size_t b) {
        const double low = 0.5 * (w[a] + w[a + 1]), high = 0.5 * (w[b] + w[b + 1]);
        return std::pair{std::min(low, high), std::max(low, high)};
    };
    auto text = [](double v) {
        char buffer[32];
        std::snprintf(buffer, sizeof buffer, "%.10g", v);
        return std::string(buffer);
    };
    const auto [e0, e1] = between(39, 45);  // columns 41 ... 46
    const auto [w0, w1] = between(0, 9);    // columns 2 ... 10
    GlobalFitOptions options = TwoRatesAndOffset();
    options.exclude = {{std::stod(text(e0)), std::stod(text(e1))}};
    options.rangeWeights = {{std::stod(text(w0)), std::stod(text(w1)), 0.1}};
    const CommandRun run = Run("--global 2 --offset --exclude " + text(e0) + ":" + text(e1) + " --weight " + text(w0) +
                               ":" + text(w1) + ":0.1 --summary s.csv --spectra das edges.asc");
    EXPECT_EQ(run.exitCode, 0) << run.err;
    const CoreFit core = Core("edges.asc", options);
    ASSERT_TRUE(core.fit.ok) << core.fit.status;
    EXPECT_EQ(core.fit.points, 80 * 94);
    EXPECT_EQ(Read("s.csv"), kGlobalSummaryHeader + GlobalSummaryRows("edges.asc", core.fit));
    const std::vector<std::string> rows = Split(Read("das/edges.spectra.csv"), '\n');
    ASSERT_EQ(rows.size(), 102u);
    for (std::size_t c = 1; c <= 100; ++c) {
        const std::vector<std::string> cells = Split(rows[c], ',');
        ASSERT_EQ(cells.size(), 6u) << rows[c];
        const bool excluded = c >= 41 && c <= 46;
        for (std::size_t i = 3; i < 6; ++i) EXPECT_EQ(cells[i].empty(), excluded) << rows[c];
    }

    const CommandRun none = Run("--global 2 --offset --exclude 1e6:2e6 --summary s.csv edges.asc");
    EXPECT_EQ(none.exitCode, 1);
    options.rangeWeights.clear();
    options.exclude = {{1e6, 2e6}};
    const GlobalFitResult refused = Core("edges.asc", options).fit;
    ASSERT_FALSE(refused.ok);
    EXPECT_NE(refused.status.find("holds no column"), std::string::npos) << refused.status;
    EXPECT_NE(none.err.find(refused.status), std::string::npos) << none.err;
    EXPECT_EQ(Read("s.csv"), kGlobalSummaryHeader + GlobalSummaryRows("edges.asc", refused));
}

// A fit made but short of the data (three rates fitted with two): exit 0,
// and every row's last cell, the note, says what it lacks, as the core's.
TEST_F(GlobalRun, TheNoteColumnSaysWhatAFitLacks) {
    MakeKinetics("three.asc", "--records 40 --values 6 --rates 2,0.5,0.1");
    const CommandRun run = Run("--global 2 --offset --summary s.csv three.asc");
    EXPECT_EQ(run.exitCode, 0) << run.err;
    const std::vector<std::string> rows = Split(Read("s.csv"), '\n');
    ASSERT_GE(rows.size(), 4u);
    for (std::size_t i = 1; i <= 3; ++i)
        EXPECT_NE(rows[i].find("a component may be missing"), std::string::npos) << rows[i];
    EXPECT_EQ(Read("s.csv"), std::string(kGlobalSummaryHeader) + CoreRows("three.asc", TwoRatesAndOffset()));
}

TEST_F(GlobalRun, RowsComeInArgumentOrderWithJobs) {
    MakeKinetics("a.asc", "--records 60 --values 30");
    MakeKinetics("b.asc", "--records 60 --values 30 --rates 3,0.4");
    MakeKinetics("c.asc", "--records 60 --values 30 --rates 1,0.2 --log-times");
    MakeKinetics("d.asc", "--records 60 --values 30 --rates 5,0.8,0.1");
    const GlobalFitOptions options = TwoRatesAndOffset();
    std::string expected = kGlobalSummaryHeader;
    for (const char* name : {"c.asc", "a.asc", "d.asc", "b.asc"}) {
        expected += CoreRows(name, options);
        // Each of these exports fits, so the command must end with 0.
        ASSERT_TRUE(Core(name, options).fit.ok) << name;
    }
    for (const char* jobs : {"-j 1", "-j 2", "-j 4"}) {
        SCOPED_TRACE(jobs);
        const CommandRun run = Run(std::string(jobs) + " --global 2 --offset --summary s.csv c.asc a.asc d.asc b.asc");
        EXPECT_EQ(run.exitCode, 0) << run.err;
        EXPECT_EQ(Read("s.csv"), expected);
    }
}

TEST_F(GlobalRun, AnExportThatFailsGetsOneRowAndTheOthersKeepTheirs) {
    MakeKinetics("good1.asc", "--records 50 --values 20");
    MakeKinetics("good2.asc", "--records 50 --values 20 --rates 3,0.4");
    fs::create_directory(folder_ / "other");
    MakeKinetics("other/good1.asc", "--records 50 --values 20 --rates 1,0.3");
    Write("broken.asc", "not an export\r\n");
    fs::create_directory(folder_ / "das");
    Write("das/broken.spectra.csv", "old spectra\n");
    const GlobalFitOptions options = TwoRatesAndOffset();
    const CoreFit good1 = Core("good1.asc", options);
    const CoreFit good2 = Core("good2.asc", options);
    ASSERT_TRUE(good1.fit.ok) << good1.fit.status;
    ASSERT_TRUE(good2.fit.ok) << good2.fit.status;

    const CommandRun run = Run("-j 2 --global 2 --offset --summary s.csv --spectra das good1.asc broken.asc "
                               "missing.asc other/good1.asc good2.asc");
    EXPECT_EQ(run.exitCode, 1);
    // other/good1.asc would put its spectra where good1.asc's are.
    const std::string refused = "other/good1.asc: Cannot create file das/good1.spectra.csv: it already holds the "
                                "spectra of good1.asc";
    EXPECT_EQ(run.err, "broken.asc:6: Line 6 is missing: the text ends with line 1\n"
                       "missing.asc: Cannot open file missing.asc: No such file or directory\n" +
                           refused + "\n");
    EXPECT_EQ(Read("s.csv"), kGlobalSummaryHeader + GlobalSummaryRows("good1.asc", good1.fit) +
                                 "broken.asc,parallel,,,,,,,,,,,,,,,broken.asc:6: Line 6 is missing: the text ends "
                                 "with line 1,\n"
                                 "missing.asc,parallel,,,,,,,,,,,,,,,missing.asc: Cannot open file missing.asc: No "
                                 "such file or directory,\n"
                                 "other/good1.asc,parallel,,,,,,,,,,,,,,," +
                                 refused + ",\n" + GlobalSummaryRows("good2.asc", good2.fit));
    // Spectra of the fits made; a failed export's old file stays as it was.
    EXPECT_EQ(Read("das/good1.spectra.csv"), GlobalSpectraCsv(good1.fit, good1.series.labels, good1.series.wavelengths));
    EXPECT_EQ(Read("das/good2.spectra.csv"), GlobalSpectraCsv(good2.fit, good2.series.labels, good2.series.wavelengths));
    EXPECT_EQ(Read("das/broken.spectra.csv"), "old spectra\n");
    std::set<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder_ / "das")) names.insert(entry.path().filename().string());
    EXPECT_EQ(names, (std::set<std::string>{"good1.spectra.csv", "good2.spectra.csv", "broken.spectra.csv"}));
}

TEST_F(GlobalRun, SummaryIsWrittenWholeOrNotAtAll) {
    MakeKinetics("k.asc", "--records 40 --values 20");
    Write("s.csv", "old summary\n");
    Write("notes.txt", "notes\n");
    fs::create_directory(folder_ / "s.csv.d");
    // A folder where the summary should go: the command says so and exits
    // 1, leaving the folder as it was.
    CommandRun run = Run("--global 2 --offset --summary s.csv.d k.asc");
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_NE(run.err.find("quorvel-convert: Cannot create file s.csv.d"), std::string::npos) << run.err;
    EXPECT_TRUE(fs::is_empty(folder_ / "s.csv.d"));
    run = Run("--global 2 --offset --summary missing-folder/s.csv k.asc");
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_FALSE(fs::exists(folder_ / "missing-folder"));
    // A usage error, or a spectra folder that cannot be, leaves the old
    // summary as it was.
    run = Run("--global 9 --summary s.csv k.asc");
    EXPECT_EQ(run.exitCode, 2);
    run = Run("--global 2 --summary s.csv --spectra notes.txt/das k.asc");
    EXPECT_EQ(run.exitCode, 2);
    EXPECT_EQ(run.err, "quorvel-convert: Cannot create folder notes.txt/das: Not a directory\n");
    EXPECT_EQ(Read("s.csv"), "old summary\n");
    EXPECT_EQ(Read("notes.txt"), "notes\n");
    // A run that ends replaces it whole, whether or not its fits were made.
    run = Run("--global 2 --offset --summary s.csv k.asc missing.asc");
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_EQ(Read("s.csv"), kGlobalSummaryHeader + CoreRows("k.asc", TwoRatesAndOffset()) +
                                 "missing.asc,parallel,,,,,,,,,,,,,,,missing.asc: Cannot open file missing.asc: No "
                                 "such file or directory,\n");
    // No temporary file stays behind.
    for (const auto& entry : fs::directory_iterator(folder_))
        EXPECT_FALSE(entry.path().filename().string().starts_with(".")) << entry.path();
}

TEST_F(GlobalRun, AppendAddsEachCallsRowsUnderOneHeaderAndRefusesTheFitSummary) {
    MakeKinetics("k.asc", "--records 40 --values 20");
    const std::string rows = CoreRows("k.asc", TwoRatesAndOffset());
    for (int call = 1; call <= 2; ++call) {
        const CommandRun run = Run("--global 2 --offset --summary s.csv --append k.asc");
        EXPECT_EQ(run.exitCode, 0) << run.err;
    }
    EXPECT_EQ(Read("s.csv"), kGlobalSummaryHeader + rows + rows);
    // The fit summary's header is not this one: refused, nothing written.
    Write("fits.csv", std::string(kFitSummaryHeader) + "a.asc,1\n");
    const CommandRun run = Run("--global 2 --offset --summary fits.csv --append --spectra das k.asc");
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_TRUE(run.err.starts_with("quorvel-convert: Cannot append to fits.csv: its first line is not")) << run.err;
    EXPECT_EQ(Read("fits.csv"), std::string(kFitSummaryHeader) + "a.asc,1\n");
    EXPECT_FALSE(fs::exists(folder_ / "das"));
}

// Signals at random moments of a --global --spectra run over several
// exports with two jobs: whenever one lands, no temporary file stays and
// the summary and every spectra file are all the old ones or all new.
TEST_F(GlobalRun, InterruptedRunsLeaveSpectraAndSummaryAllOldOrAllNew) {
    constexpr int kExports = 4;
    std::vector<std::string> args = {QUORVEL_CONVERT, "-j", "2", "--global", "2", "--offset", "--summary", "s.csv",
                                     "--spectra", "das"};
    for (int k = 0; k < kExports; ++k) {
        const std::string name = "run" + std::to_string(k) + ".asc";
        MakeKinetics(name, "--records 40 --values 16 --seed " + std::to_string(k + 1));
        args.push_back(name);
    }
    // Every run alike, in the environment of the interrupted ones (the
    // linear algebra's threads may change the last digits).
    const auto start = [&] {
        const pid_t child = ::fork();
        if (child == 0) {
            if (::chdir(folder_.c_str()) != 0) ::_exit(126);
            const int null = ::open("/dev/null", O_WRONLY);
            ::dup2(null, 1);
            ::dup2(null, 2);
            std::vector<char*> argv;
            for (const std::string& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
            argv.push_back(nullptr);
            char lcAll[] = "LC_ALL=C";
            char* env[] = {lcAll, nullptr};
            ::execve(QUORVEL_CONVERT, argv.data(), env);
            ::_exit(127);
        }
        return child;
    };
    const auto started = std::chrono::steady_clock::now();
    const pid_t first = start();
    int firstStatus = 0;
    ASSERT_EQ(::waitpid(first, &firstStatus, 0), first);
    ASSERT_TRUE(WIFEXITED(firstStatus) && WEXITSTATUS(firstStatus) == 0);
    const auto runTime =
        std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - started);
    std::map<std::string, std::string> whole = {{"s.csv", Read("s.csv")}};
    for (int k = 0; k < kExports; ++k) {
        const std::string name = "das/run" + std::to_string(k) + ".spectra.csv";
        whole[name] = Read(name);
    }
    const auto old = [](const std::string& name) { return "old " + name + "\n"; };

    std::mt19937 random(7);
    std::uniform_int_distribution<long> moment(0, std::max<long>(1000, static_cast<long>(runTime.count())));
    int interrupted = 0, newOnes = 0;
    for (int round = 0; round < 60; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        for (const auto& [name, bytes] : whole) Write(name, old(name));
        const int signal = round % 2 == 0 ? SIGINT : SIGTERM;
        const pid_t pid = start();
        ::usleep(static_cast<useconds_t>(moment(random)));
        ::kill(pid, signal);
        int status = 0;
        ASSERT_EQ(::waitpid(pid, &status, 0), pid);
        if (WIFSIGNALED(status)) {
            EXPECT_EQ(WTERMSIG(status), signal);
            ++interrupted;
        } else {
            ASSERT_EQ(WEXITSTATUS(status), 0);
        }
        for (const auto& entry : fs::recursive_directory_iterator(folder_))
            ASSERT_NE(entry.path().filename().string()[0], '.') << "temporary file left: " << entry.path();
        const bool isNew = Read("s.csv") == whole.at("s.csv");
        newOnes += isNew;
        for (const auto& [name, bytes] : whole)
            EXPECT_EQ(Read(name), isNew ? bytes : old(name)) << name << (isNew ? ": the summary is new" : ": the summary is old");
    }
    // Most signals must land inside the run, or this tested little.
    EXPECT_GT(interrupted, 30);
    std::printf("%d of 60 runs interrupted, %d left the new outputs\n", interrupted, newOnes);
}

}  // namespace
}  // namespace quorvel
