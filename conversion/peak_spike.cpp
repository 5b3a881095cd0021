#include "conversion/peak_spike.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdlib>
#include <vector>

#include "conversion/number_text.h"

namespace quorvel {
namespace {

// The thresholds, as peak_spike.h gives them with their reasons.
constexpr double kFarSigmas = 10;
constexpr double kFarShare = 0.2;
constexpr long long kMaxRecords = 5;
constexpr long long kMaxChannels = 3;
constexpr long long kGap = 2;       // channels on each side of c not taken as its neighbours
constexpr long long kReach = 5;     // neighbours up to c - 5 and c + 5
constexpr long long kTraceSide = 5; // records on each side of the peak compared with it
constexpr long long kBandHalf = 2;  // the smooth spectrum's mean over 5 channels
constexpr double kBandSigmas = 3;   // how far a band to offer stands above the median
// The noise and the series' median come from whole records, about this
// many values of them: the median of a quarter million is the noise's to
// within 0.25 % (one standard error); the whole finding for 1000 x 1000
// values then takes 14 ms of processor time (bench/series_bench.cpp), and
// 10 ms more with all of them.
constexpr std::size_t kSampleValues = std::size_t{1} << 18;

// The median of `xs` (not empty); reorders it.
double MedianOf(std::vector<double>& xs) {
    const std::size_t mid = xs.size() / 2;
    const auto middle = xs.begin() + static_cast<std::ptrdiff_t>(mid);
    std::nth_element(xs.begin(), middle, xs.end());
    const double upper = *middle;
    if (xs.size() % 2 == 1) return upper;
    const double lower = *std::max_element(xs.begin(), middle);
    return lower + (upper - lower) / 2;
}

struct Sampled {
    double noise = 0;
    double median = 0;
};

// The noise from second differences across channels and the median of the
// values, over every k-th record so that about kSampleValues are taken.
Sampled SampleOf(const Series& s) {
    const auto columns = static_cast<std::size_t>(s.valueCount);
    const auto records = static_cast<std::size_t>(s.records);
    const std::size_t stride = std::max<std::size_t>(1, records * columns / kSampleValues);
    std::vector<double> differences;
    std::vector<double> values;
    for (std::size_t j = 0; j < records; j += stride) {
        const double* row = s.values.data() + j * columns;
        values.insert(values.end(), row, row + columns);
        for (std::size_t x = 1; x + 1 < columns; ++x)
            differences.push_back(std::fabs(row[x] - (row[x - 1] + row[x + 1]) / 2));
    }
    Sampled sampled;
    // A Gaussian's median absolute value is 0.6745 sigma; a second
    // difference of independent noise has sqrt(1.5) times its sigma.
    if (!differences.empty()) sampled.noise = MedianOf(differences) / 0.6745 / std::sqrt(1.5);
    sampled.median = MedianOf(values);
    return sampled;
}

// The median of record j's channels c - kReach ... c - kGap - 1 and
// c + kGap + 1 ... c + kReach (1-based), those within the series; none
// when there are none.
std::optional<double> NeighbourLevel(const Series& s, long long j, long long c) {
    std::vector<double> around;
    for (long long x = c - kReach; x <= c + kReach; ++x)
        if (x >= 1 && x <= s.valueCount && std::llabs(x - c) > kGap) around.push_back(s.Value(j, x));
    if (around.empty()) return std::nullopt;
    return MedianOf(around);
}

std::optional<PeakSpike> SpikeAt(const Series& s, long long p, long long c, const Sampled& sampled,
                                 std::vector<double>& levels) {
    const double peak = s.Value(p, c);
    const double height = peak - sampled.median;
    const auto far = [&](double excess) {
        return excess > 0 && excess >= kFarSigmas * sampled.noise && excess >= kFarShare * height;
    };
    levels.assign(static_cast<std::size_t>(s.records), 0);
    for (long long j = 1; j <= s.records; ++j) {
        const std::optional<double> level = NeighbourLevel(s, j, c);
        if (!level) return std::nullopt;
        levels[static_cast<std::size_t>(j - 1)] = *level;
    }
    const auto excess = [&](long long j, long long x) { return s.Value(j, x) - levels[static_cast<std::size_t>(j - 1)]; };
    PeakSpike spike;
    spike.column = c;
    spike.record = p;
    spike.height = excess(p, c);
    if (!far(spike.height)) return std::nullopt;

    // The records it stands in.
    const double threshold = std::max(kFarSigmas * sampled.noise, spike.height / 10);
    std::vector<bool> inSpike(static_cast<std::size_t>(s.records), false);
    for (long long j = 1; j <= s.records; ++j) {
        if (excess(j, c) < threshold) continue;
        inSpike[static_cast<std::size_t>(j - 1)] = true;
        ++spike.records;
    }
    if (spike.records > kMaxRecords || 3 * spike.records > s.records) return std::nullopt;

    // Its own trace, outside those records, on each side of the peak.
    std::vector<double> trace;
    for (const long long step : {-1LL, 1LL}) {
        long long taken = 0;
        for (long long j = p + step; j >= 1 && j <= s.records && taken < kTraceSide; j += step) {
            if (inSpike[static_cast<std::size_t>(j - 1)]) continue;
            trace.push_back(s.Value(j, c));
            ++taken;
        }
    }
    if (trace.empty() || !far(peak - MedianOf(trace))) return std::nullopt;

    // Its channels in the peak record.
    spike.firstChannel = c;
    spike.lastChannel = c;
    while (spike.firstChannel > 1 && excess(p, spike.firstChannel - 1) >= spike.height / 2) --spike.firstChannel;
    while (spike.lastChannel < s.valueCount && excess(p, spike.lastChannel + 1) >= spike.height / 2)
        ++spike.lastChannel;
    if (spike.firstChannel < c - kGap || spike.lastChannel > c + kGap ||
        spike.lastChannel - spike.firstChannel + 1 > kMaxChannels)
        return std::nullopt;
    return spike;
}

}  // namespace

PeakSpikeFinding FindPeakSpike(const Series& s) {
    PeakSpikeFinding finding;
    if (s.records <= 0 || s.valueCount <= 0) return finding;
    const auto columns = static_cast<std::size_t>(s.valueCount);
    // The peak as the peak scan finds it: the first largest value in record,
    // then column order.
    std::size_t peakIndex = 0;
    for (std::size_t k = 1; k < s.values.size(); ++k)
        if (s.values[k] > s.values[peakIndex]) peakIndex = k;
    const long long p = static_cast<long long>(peakIndex / columns) + 1;
    const long long c = static_cast<long long>(peakIndex % columns) + 1;

    std::vector<double> levels;  // the neighbour level of column c, record by record
    Sampled sampled;
    if (s.valueCount >= 3) {
        sampled = SampleOf(s);
        finding.noise = sampled.noise;
        if (std::isfinite(sampled.noise) && std::isfinite(sampled.median))
            finding.spike = SpikeAt(s, p, c, sampled, levels);
    }

    // The smooth spectrum, record by record, the spike's cells (channels
    // c - 2 ... c + 2 where a record's value stands as far above the
    // neighbour level as the spike's records do) replaced by that level.
    const double threshold =
        finding.spike ? std::max(kFarSigmas * finding.noise, finding.spike->height / 10) : 0;
    std::vector<double> row(columns);
    bool first = true;
    for (long long j = 1; j <= s.records; ++j) {
        const double* values = s.values.data() + static_cast<std::size_t>(j - 1) * columns;
        std::copy(values, values + columns, row.begin());
        if (finding.spike) {
            const double level = levels[static_cast<std::size_t>(j - 1)];
            for (long long x = std::max(1LL, c - kGap); x <= std::min<long long>(s.valueCount, c + kGap); ++x) {
                double& value = row[static_cast<std::size_t>(x - 1)];
                if (value - level >= threshold) value = level;
            }
        }
        // A running sum over the clipped window x - 2 ... x + 2.
        double sum = 0;
        long long from = 1;
        long long to = 0;
        for (long long x = 1; x <= s.valueCount; ++x) {
            while (to < std::min<long long>(s.valueCount, x + kBandHalf)) sum += row[static_cast<std::size_t>(to++)];
            while (from < x - kBandHalf) sum -= row[static_cast<std::size_t>(from++ - 1)];
            const double mean = sum / static_cast<double>(to - from + 1);
            if (first || mean > finding.band.value) {
                finding.band = {x, j, mean};
                first = false;
            }
        }
    }
    if (finding.spike)
        finding.bandOffered = (finding.band.column < finding.spike->firstChannel ||
                               finding.band.column > finding.spike->lastChannel) &&
                              finding.band.value - sampled.median >= kBandSigmas * sampled.noise;
    return finding;
}

bool PeakIsSpike(const PeakSpikeFinding& finding, long long firstColumn, long long lastColumn) {
    return finding.spike && firstColumn <= finding.spike->lastChannel && lastColumn >= finding.spike->firstChannel;
}

bool MayHoldPeakSpike(long long peakColumn, long long firstColumn, long long lastColumn) {
    // kGap is as far as a spike's channels reach; one more to spare.
    constexpr long long kNear = kGap + 1;
    return firstColumn - kNear <= peakColumn && peakColumn <= lastColumn + kNear;
}

bool PeakIsSpike(const Series& series, long long firstColumn, long long lastColumn) {
    return PeakIsSpike(FindPeakSpike(series), firstColumn, lastColumn);
}

std::string PeakSpikeText(const Series& s, const PeakSpikeFinding& finding, char decimalSeparator) {
    if (!finding.spike || !finding.bandOffered) return {};
    const PeakSpike& spike = *finding.spike;
    const long long channels = spike.lastChannel - spike.firstChannel + 1;
    std::string text = "The peak column " + std::to_string(spike.column) + " is a spike in " +
                       (channels == 1 ? std::string("one channel") : std::to_string(channels) + " channels") +
                       "; the largest band peaks at ";
    const auto band = static_cast<std::size_t>(finding.band.column);
    if (band >= 1 && band <= s.wavelengths.size()) {
        text += RealToText(s.wavelengths[band - 1], decimalSeparator);
        if (!s.wavelengthUnit.empty()) text += " " + s.wavelengthUnit;
    } else {
        text += "column " + std::to_string(finding.band.column);
    }
    return text;
}

}  // namespace quorvel
