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
    // A chirp: the response's centre as a polynomial in the wavelength,
    // mu(λ) = irf->centre + Σ chirp[i-1] · ((λ - centre) / 100)^i, i = 1 ... n,
    // n from 1 to 4 (empty: none), the centre the middle of the range unless
    // chirpCentre is given. Needs irf.
    std::vector<double> chirp;
    std::optional<double> chirpCentre;  // nm
    // A coherent artefact of this amplitude (unset: none): the response's
    // Gaussian at mu(λ) and, with artefactOrder 2 or 3, its first and second
    // derivatives, each with its own smooth spectrum (see KineticsArtefactTerm).
    // Needs irf.
    std::optional<double> artefact;
    int artefactOrder = 1;  // 1 to 3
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

// One term of the coherent artefact: a time course at the column's
// response centre mu(λ), with u = (t - mu) / width of the response,
//   derivative 0: g = exp(-u² / 2)          (the response's Gaussian, 1 at its peak)
//   derivative 1: width · dg/dt = -u · g
//   derivative 2: width² · d²g/dt² = (u² - 1) · g
// (scaled by the width so that all three are of the order of 1), times a
// spectrum amplitude · exp(-((λ - centre) / spread)² / 2).
struct KineticsArtefactTerm {
    int derivative = 0;
    double centre = 0;     // nm
    double spread = 0;     // nm, the spectrum's standard deviation
    double amplitude = 0;
};

struct KineticsTruth {
    std::vector<KineticsBand> bands;
    long long spikeColumn = 0;  // 1-based; 0 without the spike
    std::optional<KineticsIrf> irf;
    std::vector<double> wavelengths;  // each column's, as its label reads
    std::vector<double> chirp;        // c1 ... cn; empty without a chirp
    double chirpCentre = 0;           // nm, λc
    std::vector<KineticsArtefactTerm> artefact;  // derivatives 0, 1, ... ; empty without an artefact; needs irf
};

// The response's centre at wavelength λ (nm): irf->centre plus the chirp's
// polynomial in (λ - chirpCentre) / 100; irf->centre itself without a chirp.
// Requires truth.irf.
double KineticsIrfCentre(const KineticsTruth& truth, double wavelength);

// An artefact term's time course at time t with the response centred on mu.
double KineticsArtefactCourse(const KineticsArtefactTerm& term, double width, double time, double mu);

// The series as a sum of components, time course × spectrum, the form a
// global analysis recovers: one component per distinct rate, in the order
// the bands first name it (bands sharing a rate add their spectra), and an
// offset, a component that does not decay, when a band rises (a rise is
// an offset minus a decay at its rate).
// With an artefact, its terms follow as components of their own, after the
// offset, named by their derivative.
struct KineticsComponent {
    bool offset = false;
    double rate = 0;                // 1/s; 0 for the offset and the artefact
    std::vector<double> spectrum;   // one amplitude per column
    int artefact = -1;              // the artefact term's derivative (0 to 2); -1 for the others
};
std::vector<KineticsComponent> KineticsComponents(const KineticsTruth& truth);

// A component's time course at time t (s): exp(-rate · t) or 1 without an
// instrument response, ConvolvedDecay or ConvolvedStep with one, the
// artefact's terms as KineticsArtefactCourse gives them; all with the
// response centred on irf->centre.
double KineticsCourse(const KineticsTruth& truth, const KineticsComponent& component, double time);
// The same at a column of wavelength λ (nm): with a chirp, centred on
// KineticsIrfCentre(truth, λ). Every noise-free value is the sum over the
// components of this course times the component's spectrum at the column.
double KineticsCourse(const KineticsTruth& truth, const KineticsComponent& component, double time, double wavelength);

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
// or whose width is not above 0, a chirp without a response, of more than
// 4 coefficients or not finite ones, or moving the centre beyond the finite
// numbers, an artefact without a response, of amplitude 0 or not finite,
// or of an order outside 1 to 3, or so large that the values are not finite).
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
//   chirp centre 550 coefficients 0.3 -0.05      with a chirp only: λc, c1 ... cn
//   artefact derivative 0 centre 550 spread 90 amplitude 0.5
//                                                with an artefact only: one line per term
//   centres column wavelength irf-centre        with a chirp only: mu(λ) of each column,
//   1 400 0.55                                   one line per column
// With an artefact, the spectra's header goes on with "artefact artefact'
// artefact''", one name per term. The lines before "spectra" are those it
// printed before components were added, so that what reads them reads them
// as before; without a chirp or an artefact the text is as it was.
std::string KineticsTruthText(const KineticsTruth& truth);

}  // namespace quorvel
