#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "tools/export_generator.h"

namespace quorvel {

// A realistic series for the demo, the README's pictures and accuracy
// tests: a spectrum of Gaussian bands over evenly spaced wavelengths, each
// band decaying or rising exponentially in time, with Gaussian noise.
struct KineticsOptions {
    int records = 100;                // table rows R (the count field reads R + 1)
    int values = 200;                 // columns V
    double firstWavelength = 400;     // nm, column 1's label
    double lastWavelength = 700;      // nm, column V's label
    std::vector<double> rates = {2, 0.5};  // 1/s; two or three: one band each, and the small negative band
    double lastTime = 10;             // s, record R's time
    bool logTimes = false;            // times spaced evenly on a log scale from lastTime / 1000
    double noise = 0.002;             // standard deviation of the noise added to every value
    bool spike = false;               // pump scatter in one channel of the first records
    std::uint32_t seed = 1;
};

// One band of the model: amplitude · exp(-((λ - centre) / width)² / 2) ·
// exp(-rate · t) when it decays, · (1 - exp(-rate · t)) when it rises.
struct KineticsBand {
    double centre = 0;     // nm
    double width = 0;      // nm, the Gaussian's standard deviation
    double amplitude = 0;  // the band's height at its largest (negative for the bleach band)
    double rate = 0;       // 1/s
    bool rises = false;
};

struct KineticsTruth {
    std::vector<KineticsBand> bands;
    long long spikeColumn = 0;  // 1-based; 0 without the spike
};

struct KineticsExport {
    ExportSpec spec;
    KineticsTruth truth;
};

// Throws std::invalid_argument naming a bad option (fewer than one record or
// value, not two or three rates, a rate or time or noise out of range, an
// empty wavelength range).
KineticsExport MakeKineticsSpec(const KineticsOptions& options);

// The noise-free model at wavelength λ (nm) and time t (s).
double KineticsModel(const KineticsTruth& truth, double wavelength, double time);

// The truth as --truth prints it: a header line, then one line per band,
// "band centre width amplitude rate kind", and the spike's column, if any.
std::string KineticsTruthText(const KineticsTruth& truth);

}  // namespace quorvel
