#include "conversion/peak_spike.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <tuple>
#include <vector>

#include "conversion/line_list.h"
#include "conversion/series.h"
#include "tools/export_generator.h"
#include "tools/kinetics.h"

namespace quorvel {
namespace {

struct Generated {
    Series series;
    KineticsTruth truth;
};

// The series as the window reads a generated export.
Generated Read(const KineticsOptions& options) {
    const KineticsExport made = MakeKineticsSpec(options);
    const LineList lines(MakeExport(made.spec));
    LineListSource source(lines);
    return {ReadSeries(source, '.'), made.truth};
}

double WavelengthOf(const Series& s, long long column) { return s.wavelengths[static_cast<std::size_t>(column - 1)]; }

// The spike of the generated exports (one channel, records 1 to 3, 8 above
// the bands and halving) found at every size and noise level, and the
// largest band found where the bands are, not at the spike's channel.
TEST(PeakSpike, FoundInGeneratedSpikeExports) {
    const struct {
        int records;
        int values;
        double noise;
        bool logTimes;
    } cases[] = {
        {100, 200, 0.002, false}, {100, 200, 0.05, false}, {100, 200, 0.2, false}, {20, 50, 0.002, false},
        {300, 1000, 0.01, false}, {100, 200, 0, false},    {200, 120, 0.02, true},
    };
    for (const auto& c : cases) {
        for (const std::uint32_t seed : {1u, 2u, 3u}) {
            KineticsOptions options;
            options.records = c.records;
            options.values = c.values;
            options.noise = c.noise;
            options.logTimes = c.logTimes;
            options.spike = true;
            options.seed = seed;
            const Generated g = Read(options);
            const std::string where = std::to_string(c.records) + " x " + std::to_string(c.values) + ", noise " +
                                      std::to_string(c.noise) + ", seed " + std::to_string(seed);
            ASSERT_EQ(PeakColumnOf(g.series), g.truth.spikeColumn) << where;
            const PeakSpikeFinding finding = FindPeakSpike(g.series);
            ASSERT_TRUE(finding.spike) << where;
            EXPECT_EQ(finding.spike->column, g.truth.spikeColumn) << where;
            EXPECT_EQ(finding.spike->record, 1) << where;
            EXPECT_EQ(finding.spike->firstChannel, g.truth.spikeColumn) << where;
            EXPECT_EQ(finding.spike->lastChannel, g.truth.spikeColumn) << where;
            EXPECT_GE(finding.spike->records, 2) << where;
            EXPECT_LE(finding.spike->records, 3) << where;
            EXPECT_TRUE(PeakIsSpike(finding, g.truth.spikeColumn, g.truth.spikeColumn)) << where;
            EXPECT_TRUE(PeakIsSpike(finding, g.truth.spikeColumn - 3, g.truth.spikeColumn + 3)) << where;
            EXPECT_FALSE(PeakIsSpike(finding, finding.band.column, finding.band.column)) << where;
            EXPECT_TRUE(finding.bandOffered) << where;

            // The largest band: where the noise-free model is largest (the
            // decaying band at 490 nm over the first records when they come
            // early, else the rising one at 580 nm); at 20 % noise either
            // band, never the spike.
            double truest = 0;
            double truestAt = 0;
            for (long long j = 1; j <= g.series.records; ++j)
                for (long long x = 1; x <= g.series.valueCount; ++x) {
                    const double model = KineticsModel(g.truth, WavelengthOf(g.series, x),
                                                       g.series.times[static_cast<std::size_t>(j - 1)]);
                    if (model > truest) {
                        truest = model;
                        truestAt = WavelengthOf(g.series, x);
                    }
                }
            const double at = WavelengthOf(g.series, finding.band.column);
            const KineticsBand& decaying = g.truth.bands[0];
            const KineticsBand& rising = g.truth.bands[1];
            if (c.noise <= 0.05)
                EXPECT_LE(std::fabs(at - truestAt), 0.25 * decaying.width) << where << ": " << at;
            else
                EXPECT_TRUE(std::fabs(at - decaying.centre) <= decaying.width ||
                            std::fabs(at - rising.centre) <= rising.width)
                    << where << ": " << at;
        }
    }
}

// No false alarm: clean series of every kind the generator makes, at noise
// from none to 20 % of the largest band, over several seeds.
TEST(PeakSpike, NoneInCleanSeries) {
    const struct {
        int records;
        int values;
        std::vector<double> rates;
        bool logTimes;
        bool irf;
    } cases[] = {
        {100, 200, {2, 0.5}, false, false}, {100, 200, {2, 0.5, 0.1}, false, false},
        {20, 50, {2, 0.5}, false, false},   {200, 120, {5, 0.2}, true, false},
        {100, 200, {2, 0.5}, false, true},  {300, 1000, {2, 0.5}, false, false},
    };
    int series = 0;
    for (const auto& c : cases) {
        for (const double noise : {0.0, 0.002, 0.02, 0.05, 0.2}) {
            for (const std::uint32_t seed : {1u, 2u, 3u, 4u, 5u}) {
                KineticsOptions options;
                options.records = c.records;
                options.values = c.values;
                options.rates = c.rates;
                options.logTimes = c.logTimes;
                if (c.irf) options.irf = KineticsIrf{0.3, 0.1};
                options.noise = noise;
                options.seed = seed;
                const Generated g = Read(options);
                const PeakSpikeFinding finding = FindPeakSpike(g.series);
                EXPECT_FALSE(finding.spike) << c.records << " x " << c.values << ", noise " << noise << ", seed "
                                            << seed << ": column " << finding.spike->column;
                EXPECT_EQ(PeakSpikeText(g.series, finding, '.'), "");
                ++series;
            }
        }
    }
    RecordProperty("clean_series", series);
}

// A series written out value by value: rows[j - 1][c - 1] is value c of
// record j, times 1, 2, ...; labels "400 nm", "410 nm", ...
Series Made(const std::vector<std::vector<double>>& rows) {
    Series s;
    s.records = static_cast<long long>(rows.size());
    s.recordCount = static_cast<std::int32_t>(rows.size() + 1);
    s.valueCount = rows.empty() ? 0 : static_cast<std::int32_t>(rows[0].size());
    for (std::size_t j = 0; j < rows.size(); ++j) {
        s.times.push_back(static_cast<double>(j + 1));
        s.values.insert(s.values.end(), rows[j].begin(), rows[j].end());
    }
    for (int c = 0; c < s.valueCount; ++c) {
        s.wavelengths.push_back(400 + 10 * c);
        s.labels.push_back(std::to_string(400 + 10 * c) + " nm");
    }
    s.wavelengthUnit = "nm";
    return s;
}

// A smooth band (Gaussian of `width` channels at `centre`) decaying over
// `records` records, with a small ripple standing for noise.
std::vector<std::vector<double>> Band(int records, int columns, double centre, double width) {
    std::vector<std::vector<double>> rows(static_cast<std::size_t>(records), std::vector<double>(static_cast<std::size_t>(columns)));
    for (int j = 0; j < records; ++j)
        for (int c = 0; c < columns; ++c) {
            const double x = (c + 1 - centre) / width;
            rows[static_cast<std::size_t>(j)][static_cast<std::size_t>(c)] =
                std::exp(-0.5 * x * x) * std::exp(-0.05 * j) + 0.001 * std::sin(1.7 * c + 2.3 * j);
        }
    return rows;
}

// The shapes each test stands for, each one change from a band.
TEST(PeakSpike, TellsSpikesFromNarrowLinesAndEdges) {
    const struct {
        const char* name;
        std::vector<std::vector<double>> rows;
        long long firstChannel;  // 0: no spike
        long long lastChannel;
        const char* text;
    } cases[] = {
        {"a spike in one record", [] {
             auto rows = Band(30, 40, 12, 4);
             rows[6][29] += 5;
             return rows;
         }(), 30, 30, "The peak column 30 is a spike in one channel; the largest band peaks at 510 nm"},
        {"two channels, two records", [] {
             auto rows = Band(30, 40, 12, 4);
             rows[0][24] += 5;
             rows[0][25] += 4;
             rows[1][24] += 2;
             rows[1][25] += 2;
             return rows;
         }(), 25, 26, "The peak column 25 is a spike in 2 channels; the largest band peaks at 510 nm"},
        {"at the last column", [] {
             auto rows = Band(30, 40, 12, 4);
             rows[3][39] += 3;
             return rows;
         }(), 40, 40, "The peak column 40 is a spike in one channel; the largest band peaks at 510 nm"},
        {"in the last record", [] {
             auto rows = Band(30, 40, 12, 4);
             rows[29][5] += 3;
             return rows;
         }(), 6, 6, "The peak column 6 is a spike in one channel; the largest band peaks at 510 nm"},
        {"a clean band", Band(30, 40, 12, 4), 0, 0, ""},
        // A line of the sample one channel wide stands in every record.
        {"a narrow line in every record", [] {
             auto rows = Band(30, 40, 12, 4);
             for (auto& row : rows) row[29] += 3;
             return rows;
         }(), 0, 0, ""},
        // Six records of 30 is no longer a few.
        {"six records", [] {
             auto rows = Band(30, 40, 12, 4);
             for (int j = 0; j < 6; ++j) rows[static_cast<std::size_t>(j)][29] += 5;
             return rows;
         }(), 0, 0, ""},
        // Four channels wide is a band, however short.
        {"four channels", [] {
             auto rows = Band(30, 40, 12, 4);
             for (int c = 28; c < 32; ++c) rows[0][static_cast<std::size_t>(c)] += 5;
             return rows;
         }(), 0, 0, ""},
        // A little above a wide band's top: not far above its neighbours.
        {"a small bump on a band", [] {
             auto rows = Band(30, 40, 12, 10);
             rows[0][11] += 0.1;
             return rows;
         }(), 0, 0, ""},
        // Nothing to compare with.
        {"one record", [] {
             auto rows = Band(1, 40, 12, 4);
             rows[0][29] += 5;
             return rows;
         }(), 0, 0, ""},
        {"two columns", [] {
             auto rows = Band(30, 2, 1, 4);
             rows[0][1] += 5;
             return rows;
         }(), 0, 0, ""},
    };
    for (const auto& c : cases) {
        const Series s = Made(c.rows);
        const PeakSpikeFinding finding = FindPeakSpike(s);
        EXPECT_EQ(finding.spike.has_value(), c.firstChannel != 0) << c.name;
        if (finding.spike) {
            EXPECT_EQ(finding.spike->firstChannel, c.firstChannel) << c.name;
            EXPECT_EQ(finding.spike->lastChannel, c.lastChannel) << c.name;
        }
        EXPECT_EQ(PeakSpikeText(s, finding, '.'), c.text) << c.name;
        EXPECT_EQ(PeakIsSpike(s, 1, s.valueCount), c.firstChannel != 0) << c.name;
    }
}

TEST(PeakSpike, TextNamesTheBandsColumnWithoutWavelengths) {
    auto rows = Band(30, 40, 12, 4);
    rows[2][29] += 5;
    Series s = Made(rows);
    s.wavelengths.clear();
    s.wavelengthUnit.clear();
    const PeakSpikeFinding finding = FindPeakSpike(s);
    EXPECT_EQ(PeakSpikeText(s, finding, ','),
              "The peak column 30 is a spike in one channel; the largest band peaks at column 12");
    EXPECT_EQ(finding.band.record, 1);
    // With wavelengths, in the table's regional format.
    s = Made(rows);
    s.wavelengths[11] = 512.5;
    EXPECT_EQ(PeakSpikeText(s, FindPeakSpike(s), ','),
              "The peak column 30 is a spike in one channel; the largest band peaks at 512,5 nm");
}

// The generator's random exports: values below 1000 in assorted forms and
// one above. That one is a spike, but noise alone holds no band to offer,
// and nothing is said.
TEST(PeakSpike, NoiseAloneOffersNoBand) {
    for (const auto& [records, values, seed] : {std::tuple{6, 7, 11u}, std::tuple{30, 20, 9u}, std::tuple{200, 300, 4u}}) {
        const LineList lines(MakeExport(RandomExportSpec(records, values, seed)));
        LineListSource source(lines);
        const Series s = ReadSeries(source, '.');
        const PeakSpikeFinding finding = FindPeakSpike(s);
        EXPECT_FALSE(finding.bandOffered) << records << " x " << values;
        EXPECT_EQ(PeakSpikeText(s, finding, '.'), "") << records << " x " << values;
    }
}

TEST(PeakSpike, EmptySeriesHasNoFinding) {
    const PeakSpikeFinding finding = FindPeakSpike(Series{});
    EXPECT_FALSE(finding.spike);
    EXPECT_EQ(finding.band.column, 0);
    EXPECT_FALSE(PeakIsSpike(finding, 1, 1));
}

}  // namespace
}  // namespace quorvel
