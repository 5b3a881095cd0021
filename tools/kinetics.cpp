/*
 * Simulates a kinetics measurement: Gaussian bands over wavelength that decay or rise in time,
 * optionally smeared by a Gaussian instrument response, with an artefact, a spike and noise on
 * request. MakeKineticsSpec checks the options, fills the truth and then evaluates KineticsModel
 * at the wavelengths and times as printed. KineticsComponents regroups the same truth into one
 * spectrum per rate, offset and artefact term; these spectra times their KineticsCourse at the
 * same wavelength add up to the model, up to rounding. KineticsTruthText prints both views, so a
 * change to the model must be made in the components and courses too.
 */
#include "tools/kinetics.h"

#include <charconv>
#include <cmath>
#include <stdexcept>

#include "tools/prng.h"

namespace quorvel {
namespace {

// `value` with `digits` significant digits (0: the shortest text that reads
// back as the same double), '.' as decimal point.
std::string Number(double value, int digits = 0) {
    char buffer[64];
    // The general format drops trailing zeros and turns to an exponent for large numbers: with 6
    // digits, 0.5 gives "0.5" and 1234567 gives "1.23457e+06".
    const auto result = digits > 0 ? std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::general, digits)
                                   : std::to_chars(buffer, buffer + sizeof buffer, value);
    return std::string(buffer, result.ptr);
}

// The double `text` reads as: the model is evaluated where the export says
// it is, not where it was before the digits were cut.
double ReadBack(const std::string& text) {
    double value = 0;
    std::from_chars(text.data(), text.data() + text.size(), value);
    return value;
}

// A standard normal draw (mean 0, deviation 1), which the caller scales. The second value the
// method could give is dropped, so nothing but the generator's state carries over between calls.
double Gaussian(Prng& prng) {
    // Box-Muller: one draw from two uniforms.
    constexpr double kTwoPi = 6.283185307179586;
    return std::sqrt(-2 * std::log(prng.Unit())) * std::cos(kTwoPi * prng.Unit());
}

}  // namespace

// Every option is checked before anything is built, and a bad one throws std::invalid_argument.
// The truth's bands, response, chirp and artefact must be complete before the rows are computed,
// since KineticsModel reads them from there.
KineticsExport MakeKineticsSpec(const KineticsOptions& o) {
    if (o.records < 1) throw std::invalid_argument("--records must be 1 or more");
    if (o.values < 1) throw std::invalid_argument("--values must be 1 or more");
    if (o.rates.size() != 2 && o.rates.size() != 3) throw std::invalid_argument("--rates takes two or three rates");
    for (const double rate : o.rates)
        if (!(rate > 0) || !std::isfinite(rate)) throw std::invalid_argument("a rate must be a number above 0");
    // The difference is tested too, because two finite ends can have an infinite span (-1e308 to
    // 1e308), and every centre and width below is a fraction of that span.
    if (!(o.lastWavelength > o.firstWavelength) || !std::isfinite(o.lastWavelength - o.firstWavelength))
        throw std::invalid_argument("the wavelength range must run from a smaller to a larger number");
    if (!(o.lastTime > 0) || !std::isfinite(o.lastTime)) throw std::invalid_argument("--time-end must be above 0");
    if (!(o.noise >= 0) || !std::isfinite(o.noise)) throw std::invalid_argument("--noise must be 0 or more");
    if (!(o.edgeNoise >= 1) || !std::isfinite(o.edgeNoise)) throw std::invalid_argument("--edge-noise must be 1 or more");
    if (o.irf && !std::isfinite(o.irf->centre))
        throw std::invalid_argument("the instrument response's centre must be a finite number");
    if (o.irf && (!(o.irf->width > 0) || !std::isfinite(o.irf->width)))
        throw std::invalid_argument("the instrument response's width must be a number above 0");
    if (!o.chirp.empty() && !o.irf)
        throw std::invalid_argument("--chirp needs --irf MU,SIGMA: the chirp moves the response's centre");
    if (o.chirp.size() > 4) throw std::invalid_argument("--chirp takes 1 to 4 coefficients");
    for (const double coefficient : o.chirp)
        if (!std::isfinite(coefficient)) throw std::invalid_argument("a --chirp coefficient must be a finite number");
    if (o.chirpCentre && o.chirp.empty()) throw std::invalid_argument("--chirp-centre needs --chirp");
    if (o.chirpCentre && !std::isfinite(*o.chirpCentre))
        throw std::invalid_argument("--chirp-centre must be a finite number");
    if (o.artefact && !o.irf)
        throw std::invalid_argument("--artefact needs --irf MU,SIGMA: the artefact has the response's shape");
    if (o.artefact && (*o.artefact == 0 || !std::isfinite(*o.artefact)))
        throw std::invalid_argument("--artefact must be a finite number other than 0");
    if (o.artefactOrder < 1 || o.artefactOrder > 3) throw std::invalid_argument("--artefact-order must be 1, 2 or 3");
    if (!o.artefact && o.artefactOrder != 1) throw std::invalid_argument("--artefact-order needs --artefact");

    KineticsExport out;
    KineticsTruth& truth = out.truth;
    const double from = o.firstWavelength;
    const double span = o.lastWavelength - o.firstWavelength;
    // Placed where they stay apart over any range: the first band decays
    // into the second, which rises; a third decays again.
    constexpr double kCentre[] = {0.3, 0.6, 0.82};
    constexpr double kWidth[] = {0.07, 0.09, 0.06};
    constexpr double kAmplitude[] = {1.0, 0.7, 0.5};
    // Centres and widths to 1e-4 nm, so that the truth prints as it is used.
    const auto nm = [](double x) { return std::round(x * 1e4) / 1e4; };
    // Only the second band rises. For 200 to 800 nm the centres fall on 380, 560 and 692 and the
    // widths are 42, 54 and 36; with two rates the third band is left out.
    for (std::size_t b = 0; b < o.rates.size(); ++b)
        truth.bands.push_back({nm(from + span * kCentre[b]), nm(span * kWidth[b]), kAmplitude[b], o.rates[b], b == 1});
    // The small negative band: a bleach recovering at the first rate.
    truth.bands.push_back({nm(from + span * 0.12), nm(span * 0.04), -0.15, o.rates[0], false});
    // A 1-based column: 100 values give 45, and a single value, whose 0.45 rounds to 0, is raised
    // to 1. The row loop adds 8, 4 and 2 to this column in the first three records.
    if (o.spike) truth.spikeColumn = std::max(1LL, std::llround(o.values * 0.45));
    truth.irf = o.irf;
    if (!o.chirp.empty()) {
        truth.chirp = o.chirp;
        // Without a centre of its own the chirp is zero at mid-range, at 500 for 200 to 800 nm.
        truth.chirpCentre = o.chirpCentre ? *o.chirpCentre : o.firstWavelength + span / 2;
    }
    if (o.artefact) {
        // Broad spectra over the range, apart enough to tell the terms apart:
        // the Gaussian's in the middle, its derivatives' left and right of it,
        // at a half and a quarter of its height.
        constexpr double kArtefactCentre[] = {0.5, 0.35, 0.65};
        constexpr double kArtefactSpread[] = {0.3, 0.25, 0.25};
        constexpr double kArtefactHeight[] = {1.0, 0.5, 0.25};
        // d is both the derivative and the index into the tables, so order 2 gives the Gaussian
        // and its first derivative. With an artefact of 2 over 200 to 800 nm, these get centres
        // 500 and 410, spreads 180 and 150, amplitudes 2 and 1.
        for (int d = 0; d < o.artefactOrder; ++d) {
            const auto i = static_cast<std::size_t>(d);
            truth.artefact.push_back({d, nm(from + span * kArtefactCentre[i]), nm(span * kArtefactSpread[i]),
                                      *o.artefact * kArtefactHeight[i]});
        }
    }

    ExportSpec& spec = out.spec;
    std::vector<double> wavelengths;
    for (int c = 0; c < o.values; ++c) {
        // Runs from 0 in the first column to 1 in the last, so both ends of the range are
        // included: four values over 200 to 800 nm stand at 200, 400, 600 and 800. A single value
        // sits at the start, which avoids 0 / 0.
        const double fraction = o.values == 1 ? 0.0 : static_cast<double>(c) / (o.values - 1);
        const std::string text = Number(nm(from + span * fraction));
        wavelengths.push_back(ReadBack(text));
        spec.labels.push_back(text + " nm");
    }
    truth.wavelengths = wavelengths;
    // Finite coefficients can still overflow once multiplied by powers of the distance, so each
    // column's centre is tried here, before any row is computed.
    if (!truth.chirp.empty())
        for (std::size_t c = 0; c < wavelengths.size(); ++c)
            if (!std::isfinite(KineticsIrfCentre(truth, wavelengths[c])))
                throw std::invalid_argument("the chirp moves the response's centre beyond the finite numbers at column " +
                                            std::to_string(c + 1));

    // Only the noise draws from this generator, so with noise 0 the seed has no effect on the
    // export.
    Prng prng(o.seed);
    // Logarithmic times cover three decades up to lastTime: four records ending at 100 stand at
    // 0.1, 1, 10 and 100.
    const double firstLogTime = o.lastTime / 1000;
    for (int j = 1; j <= o.records; ++j) {
        // Even spacing starts one step after zero: five records up to 10 stand at 2, 4, 6, 8 and
        // 10.
        double time = o.lastTime * j / o.records;
        if (o.logTimes)
            time = o.records == 1 ? o.lastTime
                                  : firstLogTime * std::pow(1000.0, static_cast<double>(j - 1) / (o.records - 1));
        const std::string timeText = Number(time, 6);
        spec.times.push_back(timeText);
        // The six digits do cut the time: the first of three records up to 10 is printed as
        // 3.33333, and its row is computed for 3.33333, not for 10/3.
        time = ReadBack(timeText);

        std::vector<std::string> row;
        row.reserve(static_cast<std::size_t>(o.values));
        for (int c = 1; c <= o.values; ++c) {
            double value = KineticsModel(truth, wavelengths[static_cast<std::size_t>(c - 1)], time);
            // The artefact's amplitude comes straight from the options, while the bands'
            // amplitudes are constants of at most 1 in size.
            if (!truth.artefact.empty() && !std::isfinite(value))
                throw std::invalid_argument("--artefact is too large: the values leave the finite numbers");
            // Scattered pump light: a tall, fast-fading spike in one channel.
            if (c == truth.spikeColumn && j <= 3) value += 8.0 / (1 << (j - 1));
            if (o.noise > 0) {
                // Maps the columns to -1 ... 1, a single one to 0. The sixth power keeps the
                // middle flat: with edgeNoise 5 the deviation is multiplied by 1 in the centre, by
                // 1.0625 at x = 0.5 and by 5 at either end.
                const double x = o.values == 1 ? 0.0 : 2.0 * (c - 1) / (o.values - 1) - 1;
                value += o.noise * (1 + (o.edgeNoise - 1) * std::pow(x, 6)) * Gaussian(prng);
            }
            // Rounded last, after spike and noise, so even a noise-free value can differ from the
            // model by up to 5e-7 of its size.
            row.push_back(Number(value, 7));
        }
        spec.values.push_back(std::move(row));
    }
    return out;
}

// truth.irf must be set, as it is read without a test; MakeKineticsSpec accepts a chirp only
// together with a response.
double KineticsIrfCentre(const KineticsTruth& truth, double wavelength) {
    if (truth.chirp.empty()) return truth.irf->centre;
    // Horner's scheme on c1 x + c2 x² + ... = x (c1 + x (c2 + ...)).
    const double x = (wavelength - truth.chirpCentre) / 100;
    // With coefficients 2 and 3 at 200 nm above the chirp's centre, x is 2: the sum goes 3, then 3
    // · 2 + 2 = 8, and the shift is 8 · 2 = 16, which is 2x + 3x². At the chirp's centre the shift
    // is 0.
    double sum = 0;
    for (auto c = truth.chirp.rbegin(); c != truth.chirp.rend(); ++c) sum = sum * x + *c;
    return truth.irf->centre + sum * x;
}

// The derivatives are taken in u, not in time, so no power of 1 / width enters and the heights do
// not depend on the width. At time = mu the Gaussian is 1, the first derivative 0 and the second
// -1.
double KineticsArtefactCourse(const KineticsArtefactTerm& term, double width, double time, double mu) {
    const double u = (time - mu) / width;
    const double gaussian = std::exp(-0.5 * u * u);
    if (term.derivative == 1) return -u * gaussian;
    if (term.derivative == 2) return (u * u - 1) * gaussian;
    return gaussian;
}

namespace {

// Shared by KineticsModel and KineticsComponents, which keeps an artefact's printed spectrum equal
// to the one in the data.
double ArtefactSpectrum(const KineticsArtefactTerm& term, double wavelength) {
    const double x = (wavelength - term.centre) / term.spread;
    return term.amplitude * std::exp(-0.5 * x * x);
}

}  // namespace

// The clean signal at one point; MakeKineticsSpec adds spike and noise on top.
double KineticsModel(const KineticsTruth& truth, double wavelength, double time) {
    double value = 0;
    // Without a chirp, exactly irf->centre: the bytes stay as they were.
    const double mu = truth.irf ? KineticsIrfCentre(truth, wavelength) : 0;
    // An artefact has the response's shape: none without one.
    if (truth.irf)
        for (const KineticsArtefactTerm& term : truth.artefact)
            value += ArtefactSpectrum(term, wavelength) * KineticsArtefactCourse(term, truth.irf->width, time, mu);
    for (const KineticsBand& band : truth.bands) {
        const double x = (wavelength - band.centre) / band.width;
        if (truth.irf) {
            const double decay = ConvolvedDecay(band.rate, time, mu, truth.irf->width);
            // A rising band is 1 - decay after the start and nothing before it, so with a response
            // the 1 becomes the smeared step.
            const double course = band.rises ? ConvolvedStep(time, mu, truth.irf->width) - decay : decay;
            value += band.amplitude * std::exp(-0.5 * x * x) * course;
            continue;
        }
        // Without a response, the arithmetic the first exports were written
        // with: their bytes must not change.
        const double decay = std::exp(-band.rate * time);
        value += band.amplitude * std::exp(-0.5 * x * x) * (band.rises ? 1 - decay : decay);
    }
    return value;
}

// Bands of equal rate share one component. The bleach has the first band's rate, so two different
// rates give three components before any artefact: the first band with the bleach, the second
// band's decay, and the offset.
std::vector<KineticsComponent> KineticsComponents(const KineticsTruth& truth) {
    std::vector<KineticsComponent> components;
    const auto componentOf = [&](bool offset, double rate) -> KineticsComponent& {
        for (KineticsComponent& component : components)
            if (component.offset == offset && component.rate == rate) return component;
        // The -1 marks a component that is no artefact; CourseAt and KineticsTruthText test for 0
        // or more.
        components.push_back({offset, rate, std::vector<double>(truth.wavelengths.size(), 0.0), -1});
        return components.back();
    };
    // The rates first, in the bands' order; the offset last.
    for (const KineticsBand& band : truth.bands) componentOf(false, band.rate);
    for (const KineticsBand& band : truth.bands)
        if (band.rises) componentOf(true, 0);
    for (const KineticsBand& band : truth.bands) {
        // This reference survives the calls to componentOf below only because the two loops above
        // have created every component already; a push_back in between could move the vector's
        // elements.
        KineticsComponent& decay = componentOf(false, band.rate);
        for (std::size_t c = 0; c < truth.wavelengths.size(); ++c) {
            const double x = (truth.wavelengths[c] - band.centre) / band.width;
            const double amplitude = band.amplitude * std::exp(-0.5 * x * x);
            if (band.rises) {
                // amplitude · (1 - decay): the offset takes it with +, the decay with -.
                componentOf(true, 0).spectrum[c] += amplitude;
                decay.spectrum[c] -= amplitude;
            } else {
                decay.spectrum[c] += amplitude;
            }
        }
    }
    // Added directly rather than through componentOf: every term has rate 0 and no offset, so the
    // lookup would merge them all into one.
    for (const KineticsArtefactTerm& term : truth.artefact) {
        KineticsComponent& artefact =
            components.emplace_back(KineticsComponent{false, 0, std::vector<double>(truth.wavelengths.size(), 0.0), term.derivative});
        for (std::size_t c = 0; c < truth.wavelengths.size(); ++c)
            artefact.spectrum[c] = ArtefactSpectrum(term, truth.wavelengths[c]);
    }
    return components;
}

namespace {

double CourseAt(const KineticsTruth& truth, const KineticsComponent& component, double time, double mu) {
    // Artefacts must be sorted out first, as their rate of 0 would otherwise make them a decay
    // that never fades. Without a response they give 0, matching KineticsModel.
    if (component.artefact >= 0) {
        if (!truth.irf) return 0;
        for (const KineticsArtefactTerm& term : truth.artefact)
            if (term.derivative == component.artefact) return KineticsArtefactCourse(term, truth.irf->width, time, mu);
        return 0;
    }
    if (!truth.irf) return component.offset ? 1.0 : std::exp(-component.rate * time);
    if (component.offset) return ConvolvedStep(time, mu, truth.irf->width);
    return ConvolvedDecay(component.rate, time, mu, truth.irf->width);
}

}  // namespace

// Takes the response's own centre and leaves the chirp out; with a chirp this is the course at the
// chirp's centre wavelength.
double KineticsCourse(const KineticsTruth& truth, const KineticsComponent& component, double time) {
    return CourseAt(truth, component, time, truth.irf ? truth.irf->centre : 0);
}

// The course as one column sees it, with the centre moved by the chirp; this is the one that
// matches KineticsModel.
double KineticsCourse(const KineticsTruth& truth, const KineticsComponent& component, double time, double wavelength) {
    return CourseAt(truth, component, time, truth.irf ? KineticsIrfCentre(truth, wavelength) : 0);
}

// exp(x²) · erfc(x), for products whose two factors would overflow and underflow on their own.
double ScaledErfc(double x) {
    constexpr double kInverseSqrtPi = 0.5641895835477563;
    if (std::isnan(x)) return x;
    if (x < 0) {
        const double square = x * x;
        // Uses erfc(x) = 2 - erfc(-x). The argument passed on is positive, so the recursion goes
        // one level deep.
        return 2 * std::exp(square) * (1 + std::fma(x, x, -square)) - ScaledErfc(-x);
    }
    if (x < 12) {
        // exp(x²) · erfc(x) as it stands: erfc(12) is still far from
        // underflow. x² is split into its double and the rounding error,
        // which would otherwise cost x² · 2^-53 of relative accuracy.
        const double square = x * x;
        // The fma yields the rounding error d of x · x exactly, and 1 + d stands in for exp(d).
        return std::exp(square) * (1 + std::fma(x, x, -square)) * std::erfc(x);
    }
    if (x > 1e8) return kInverseSqrtPi / x;  // the next term, 1 / (2x²), is below 2^-53
    // Laplace's continued fraction, 1 / (x + (1/2) / (x + 1 / (x + (3/2) / (x + ...)))),
    // evaluated from the tail: from x = 12 on, 40 terms are many more than
    // double precision needs.
    double tail = x;
    // Must count down, from the innermost fraction outwards: the last pass, n = 1, adds the outer
    // (1/2) / (...).
    for (int n = 40; n >= 1; --n) tail = x + 0.5 * n / tail;
    return kInverseSqrtPi / tail;
}

double ConvolvedStep(double time, double mu, double sigma) {
    constexpr double kInverseSqrt2 = 0.7071067811865476;
    return 0.5 * std::erfc(-(time - mu) / sigma * kInverseSqrt2);
}

// The decay exp(-rate · s), starting at mu, smeared by a Gaussian of unit area: 0.5 ·
// exp(rate²σ²/2 - rate · s) · erfc(z). With rate and sigma 1 it is about 0.262 at mu; with rate 0
// it becomes ConvolvedStep.
double ConvolvedDecay(double rate, double time, double mu, double sigma) {
    constexpr double kInverseSqrt2 = 0.7071067811865476;
    const double s = time - mu;
    const double z = -(s - rate * sigma * sigma) / sigma * kInverseSqrt2;
    // The plain formula fails here for large rate · σ: at 40 and s = 0, exp(800) is infinite and
    // erfc(z) is 0, while the true value is about 0.01.
    if (z >= 0) {
        // erfc(z) = erfcx(z) · exp(-z²), and -rate·s + rate²σ²/2 - z² = -s²/(2σ²):
        // both factors stay in range however large rate·σ is.
        const double u = s / sigma;
        return 0.5 * std::exp(-0.5 * u * u) * ScaledErfc(z);
    }
    // Here s > rate·σ², so the exponent is below -rate²σ²/2 <= 0, and
    // erfc(z) lies between 1 and 2.
    return 0.5 * std::exp(-rate * (s - 0.5 * rate * sigma * sigma)) * std::erfc(z);
}

// Numbers are printed in their shortest exact form, so reading the text back gives the doubles the
// model used. Bands and columns are counted from 1.
std::string KineticsTruthText(const KineticsTruth& truth) {
    std::string text = "band centre width amplitude rate kind\n";
    for (std::size_t b = 0; b < truth.bands.size(); ++b) {
        const KineticsBand& band = truth.bands[b];
        text += std::to_string(b + 1) + ' ' + Number(band.centre) + ' ' + Number(band.width) + ' ' +
                Number(band.amplitude) + ' ' + Number(band.rate) + (band.rises ? " rise\n" : " decay\n");
    }
    if (truth.spikeColumn > 0) text += "spike column " + std::to_string(truth.spikeColumn) + "\n";
    if (truth.irf) text += "irf " + Number(truth.irf->centre) + ' ' + Number(truth.irf->width) + '\n';
    if (!truth.chirp.empty()) {
        text += "chirp centre " + Number(truth.chirpCentre) + " coefficients";
        for (const double coefficient : truth.chirp) text += ' ' + Number(coefficient);
        text += '\n';
    }
    for (const KineticsArtefactTerm& term : truth.artefact)
        text += "artefact derivative " + std::to_string(term.derivative) + " centre " + Number(term.centre) + " spread " +
                Number(term.spread) + " amplitude " + Number(term.amplitude) + '\n';
    // Left out without a chirp, when all columns share the centre on the "irf" line.
    if (!truth.chirp.empty()) {
        text += "centres column wavelength irf-centre\n";
        for (std::size_t c = 0; c < truth.wavelengths.size(); ++c)
            text += std::to_string(c + 1) + ' ' + Number(truth.wavelengths[c]) + ' ' +
                    Number(KineticsIrfCentre(truth, truth.wavelengths[c])) + '\n';
    }
    const std::vector<KineticsComponent> components = KineticsComponents(truth);
    text += "spectra column wavelength";
    for (const KineticsComponent& component : components) {
        // Derivatives 0, 1 and 2 are headed artefact, artefact' and artefact''. Headings and rows
        // walk the same vector, which keeps them aligned.
        if (component.artefact >= 0)
            text += " artefact" + std::string(static_cast<std::size_t>(component.artefact), '\'');
        else
            text += component.offset ? std::string(" offset") : " k=" + Number(component.rate);
    }
    text += '\n';
    for (std::size_t c = 0; c < truth.wavelengths.size(); ++c) {
        text += std::to_string(c + 1) + ' ' + Number(truth.wavelengths[c]);
        for (const KineticsComponent& component : components) text += ' ' + Number(component.spectrum[c]);
        text += '\n';
    }
    return text;
}

}  // namespace quorvel
