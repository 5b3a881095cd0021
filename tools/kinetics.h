#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "tools/export_generator.h"

namespace quorvel {

// A Gaussian instrument response: the pump pulse and the detector's time
// resolution together, centred on `centre` with standard deviation `width`
// (both in the series' time unit).
struct KineticsIrf {
    double centre = 0;
    double width = 0;
};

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
    // The noise at the outermost columns in units of `noise`, rising to it
    // from the middle as ((2x − 1)⁶, x the column's place from 0 to 1), as a
    // detector's edges are noisier; 1: the same everywhere.
    double edgeNoise = 1;
    bool spike = false;               // pump scatter in one channel of the first records
    std::optional<KineticsIrf> irf;   // every band's time course convolved with it
    std::uint32_t seed = 1;
};

// One band of the model: amplitude · exp(-((λ - centre) / width)² / 2) ·
// exp(-rate · t) when it decays, · (1 - exp(-rate · t)) when it rises; with
// an instrument response, these time courses convolved with it
// (ConvolvedDecay, and ConvolvedStep - ConvolvedDecay for a rise).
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
    std::optional<KineticsIrf> irf;
    std::vector<double> wavelengths;  // each column's, as its label reads
};

// The series as a sum of components, time course × spectrum, the form a
// global analysis recovers: one component per distinct rate, in the order
// the bands first name it (bands sharing a rate add their spectra), and an
// offset, a component that does not decay, when a band rises (a rise is
// an offset minus a decay at its rate).
struct KineticsComponent {
    bool offset = false;
    double rate = 0;                // 1/s; 0 for the offset
    std::vector<double> spectrum;   // one amplitude per column
};
std::vector<KineticsComponent> KineticsComponents(const KineticsTruth& truth);

// A component's time course at time t (s): exp(-rate · t) or 1 without an
// instrument response, ConvolvedDecay or ConvolvedStep with one.
double KineticsCourse(const KineticsTruth& truth, const KineticsComponent& component, double time);

// exp(-rate · t) for t >= 0 convolved with a Gaussian of centre mu and
// standard deviation sigma:
//   ½ · exp(-rate (t - mu) + rate² sigma² / 2) · erfc(-(t - mu - rate sigma²) / (sigma √2)),
// evaluated so that neither factor overflows however large rate · sigma or
// |t - mu| / sigma is (the result underflows to 0 where it is that small).
double ConvolvedDecay(double rate, double time, double mu, double sigma);

// The unit step at 0 convolved with the same Gaussian: ½ · erfc(-(t - mu) / (sigma √2)).
double ConvolvedStep(double time, double mu, double sigma);

// The scaled complementary error function exp(x²) · erfc(x), for x >= 0
// (it falls as 1 / (x √π) for large x, where erfc alone underflows); for
// x < 0 it is 2 exp(x²) - erfcx(-x), which overflows below about -26.6.
double ScaledErfc(double x);

struct KineticsExport {
    ExportSpec spec;
    KineticsTruth truth;
};

// Throws std::invalid_argument naming a bad option (fewer than one record or
// value, not two or three rates, a rate or time or noise out of range, an
// empty wavelength range, an instrument response whose centre is not finite
// or whose width is not above 0).
KineticsExport MakeKineticsSpec(const KineticsOptions& options);

// The noise-free model at wavelength λ (nm) and time t (s).
double KineticsModel(const KineticsTruth& truth, double wavelength, double time);

// The truth as --truth prints it, numbers in the shortest text that reads
// back as the same double:
//   band centre width amplitude rate kind        a header line
//   1 520 27 1 2 decay                           one line per band
//   spike column 90                              with the spike only
//   irf 0.1 0.05                                 with an instrument response only: centre, width
//   spectra column wavelength k=2 k=0.5 offset   the components, as KineticsComponents gives them
//   1 400 0.0012 -0.0003 0.0003                  one line per column: its number, wavelength, and
//                                                each component's amplitude there
// The lines before "spectra" are those it printed before components were
// added, so that what reads them reads them as before.
std::string KineticsTruthText(const KineticsTruth& truth);

}  // namespace quorvel
