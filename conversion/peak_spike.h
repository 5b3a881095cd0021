#pragma once

#include <optional>
#include <string>

#include "conversion/series.h"

namespace quorvel {

// Whether the series' largest value is a spike rather than a band, and the
// column where the largest band peaks instead. The peak column itself is
// never changed by this: "OK" and the batch command keep taking it; this
// only says what the user should know about it.
//
// Scattered pump light or a cosmic ray puts a tall value in one channel (or
// two or three) of a few records; the peak scan then takes that channel as
// the peak column, and its trace is the spike's, not a band's. The peak
// value M, in record p and column c, is a spike when all of these hold:
//   - Far above its neighbour channels: E(p) >= 10 sigma and E(p) >= H / 5,
//     where E(j) is column c's value in record j less the median of the
//     channels c-5 ... c-3 and c+3 ... c+5 of record j (those that exist;
//     the two channels on each side of c are left out, so that a spike up
//     to three channels wide, whichever of them c is, does not raise its
//     own neighbours' level); sigma is the noise, from the channel-to-
//     channel second differences (1.4826 median |v(x) - (v(x-1) + v(x+1)) /
//     2| / sqrt(1.5), a robust standard deviation that smooth bands barely
//     raise); H is M less the median of all values. 10 sigma: the largest
//     of a million Gaussian values lies near 5 sigma above their mean, and
//     the median of six neighbours adds its own 0.5 sigma, so noise alone
//     never comes near. H / 5: a band's top stands 4 % of its height above
//     channels 4 away when it is 14 channels wide (a Gaussian's standard
//     deviation), so only a band narrower than about 6 channels reaches it,
//     and that one is held off by the next test.
//   - A few records: E(j) reaches max(10 sigma, E(p) / 10) in at most 5
//     records, and in at most a third of them. A narrow spectral line of
//     the sample stays in every record; a spike fades within a few.
//   - Far above its own trace: M less the median of column c's values in
//     the nearest 5 records on each side outside the spike's records is
//     again at least 10 sigma and H / 5. A record with no other left to
//     compare with makes no spike.
//   - One channel or very few: the channels around c whose value in record
//     p stands E(p) / 2 or more above c's neighbour level are at most 3,
//     within c-2 ... c+2.
// A series without records, or with no channel 3 or more away from c, has
// no spike.
struct PeakSpike {
    long long column = 0;        // the peak column (1-based)
    long long record = 0;        // the record of the peak value
    long long firstChannel = 0;  // the spike's channels, c among them
    long long lastChannel = 0;
    long long records = 0;       // how many records hold it
    double height = 0;           // E(p): how far it stands above its neighbour channels
};

// Where the largest band peaks: the largest of a smooth spectrum, each
// value the mean of the 5 channels around it (clipped to the series), over
// the series with the spike's cells (when there is a spike) replaced by
// their neighbour channels' median. The mean over 5 channels keeps the
// noise from choosing between two bands of nearly equal height.
struct LargestBand {
    long long column = 0;  // 1-based; 0 when the series has no records
    long long record = 0;
    double value = 0;      // the smoothed value there
};

struct PeakSpikeFinding {
    std::optional<PeakSpike> spike;
    LargestBand band;
    double noise = 0;  // sigma, as above
    // With a spike: the largest band lies outside the spike's channels and
    // stands at least 3 sigma above the median of all values, so that there
    // is a band to offer instead. In noise alone the mean of 5 channels
    // reaches about 2.2 sigma over a million values; a band of 0.8 at noise
    // 0.2 (20 % of the band, the noisiest series tested) stands at 4.
    bool bandOffered = false;
};

// The finding for a whole series. Time and memory: two passes over the
// values and a sample of about a quarter million values and as many second
// differences (whole records, every k-th).
PeakSpikeFinding FindPeakSpike(const Series& series);

// True when the series' peak is a spike and the trace of columns
// firstColumn ... lastColumn (a single column: first = last) holds one of
// its channels: a fit of it fits the spike. What a fit summary's note says
// then is kPeakSpikeNote.
bool PeakIsSpike(const PeakSpikeFinding& finding, long long firstColumn, long long lastColumn);
bool PeakIsSpike(const Series& series, long long firstColumn, long long lastColumn);
inline constexpr const char* kPeakSpikeNote = "peak column is a spike";

// Whether a trace of columns firstColumn ... lastColumn comes within 3
// channels of the peak column `peakColumn` (the series' largest value's, as
// PeakColumnOf finds it): a spike's channels lie within peakColumn - 2 ...
// peakColumn + 2, so PeakIsSpike is false for any trace farther off, and a
// caller that has not read the series whole need not read it for that.
bool MayHoldPeakSpike(long long peakColumn, long long firstColumn, long long lastColumn);

// "The peak column 90 is a spike in one channel; the largest band peaks at
// 489.9 nm": "in 2 channels" for more than one; the band's wavelength and
// unit when the series has wavelengths, else "at column 120". Empty when
// there is no spike or no band to offer (bandOffered).
std::string PeakSpikeText(const Series& series, const PeakSpikeFinding& finding, char decimalSeparator);

}  // namespace quorvel
