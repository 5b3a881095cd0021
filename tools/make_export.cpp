// quorvel-make-export: writes a pseudo-random instrument export, for
// benchmarks, fuzz corpora and trying the programs on big series, or with
// --kinetics a realistic one for the demo and accuracy tests.

#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstdint>
#include <cstring>
#include <stdexcept>
#include <utility>
#include <vector>
#include <string>
#include <string_view>

#include "tools/export_generator.h"
#include "tools/kinetics.h"

namespace {

// Turns a command line into one export, sent to standard output or a file. ParseOptions fills an
// Options, then main picks one of two generators for the series, the kinetics model or the
// pseudo-random one, and from there both share the same path: the line ending is set, MakeExport
// renders the whole text in memory, and WriteAll sends it out. In kinetics mode the ground truth
// is kept as text beside the series and printed before the export is written. A command line that
// does not parse, or options the model rejects, end with status 2; a failed write ends with 1.
constexpr const char* kUsage =
    "usage: quorvel-make-export --records R --values V [--seed S] [--line-end crlf|lf|cr] [-o FILE]\n"
    "       quorvel-make-export --kinetics [--records R] [--values V] [--range FROM:TO] [--rates K1,K2[,K3]]\n"
    "                           [--time-end T] [--log-times] [--irf MU,SIGMA] [--noise SIGMA] [--spike]\n"
    "                           [--edge-noise F] [--chirp C1[,C2...] [--chirp-centre LC]]\n"
    "                           [--artefact A [--artefact-order N]] [--seed S] [--truth]\n"
    "                           [--line-end crlf|lf|cr] [-o FILE]\n"
    "       quorvel-make-export --help | --version\n";

// The defaults quoted here repeat the initialisers of KineticsOptions (100 records, 200 values,
// 400:700 nm, rates 2 and 0.5, 10 s, noise 0.002), and the exit statuses repeat the returns in
// main. Nothing ties them together, so a change on one side has to be made on the other by hand.
constexpr const char* kHelp =
    "Writes an instrument export in the layout quorvel reads, for examples, benchmarks and tests.\n"
    "\n"
    "Options:\n"
    "  --records R        the export's table rows: records 1 ... R (its record count field reads R + 1,\n"
    "                     as record 0 is never read); required without --kinetics, 100 with it\n"
    "  --values V         values per record (columns); required without --kinetics, 200 with it\n"
    "  --seed S           the seed of every pseudo-random choice (default 1): the same seed gives\n"
    "                     the same bytes\n"
    "  --line-end E       crlf (default), lf or cr\n"
    "  -o FILE            write to FILE instead of standard output\n"
    "\n"
    "Without --kinetics the values are pseudo-random numbers in assorted forms, below 1000, with one\n"
    "peak above it.\n"
    "\n"
    "  --kinetics         a realistic series instead: the value lines' labels are wavelengths\n"
    "                     (\"412.5 nm\") evenly spaced over --range; the spectrum holds two or three\n"
    "                     Gaussian bands, one per rate, the first decaying, the second rising, a\n"
    "                     third decaying, and a small negative band recovering at the first rate;\n"
    "                     Gaussian noise is added to every value\n"
    "  --range FROM:TO    the wavelengths of the first and last column, in nm (default 400:700)\n"
    "  --rates K1,K2[,K3] the bands' rate constants, in 1/s (default 2,0.5)\n"
    "  --time-end T       the last record's time, in s (default 10); records are evenly spaced up\n"
    "                     to it\n"
    "  --log-times        times evenly spaced on a log scale from T/1000 to T instead\n"
    "  --irf MU,SIGMA     an instrument response: every band's time course convolved with a\n"
    "                     Gaussian of centre MU and standard deviation SIGMA (in s; SIGMA above 0),\n"
    "                     as a pump pulse and a detector's resolution blur it; a decay exp(-k t)\n"
    "                     becomes 1/2 exp(-k (t-MU) + k^2 SIGMA^2 / 2) erfc(-(t - MU - k SIGMA^2) /\n"
    "                     (SIGMA sqrt 2)), a rise the Gaussian's step 1/2 erfc(-(t - MU) / (SIGMA\n"
    "                     sqrt 2)) minus that\n"
    "  --chirp C1[,C2...] a chirp, with --irf: the response's centre moves with the wavelength as\n"
    "                     the probe's group-velocity dispersion moves time zero,\n"
    "                       mu(L) = MU + C1 x + C2 x^2 + ... (1 to 4 coefficients, in s),\n"
    "                       x = (L - LC) / 100, L a column's wavelength in nm;\n"
    "                     each column's time courses (bands and artefact) take its own mu(L)\n"
    "  --chirp-centre LC  the chirp's centre LC, in nm (default: the middle of --range)\n"
    "  --artefact A       a coherent artefact, with --irf: the response's Gaussian at mu(L),\n"
    "                     exp(-u^2/2) with u = (t - mu(L)) / SIGMA (1 at its peak), times A times\n"
    "                     a broad spectrum, a Gaussian centred in the middle of --range with a\n"
    "                     standard deviation of 0.3 of its width; added to every band's values\n"
    "  --artefact-order N 1 (default): the Gaussian alone; 2: and its first derivative, SIGMA\n"
    "                     dg/dt = -u exp(-u^2/2), times A/2 times a Gaussian spectrum centred at\n"
    "                     0.35 of the range, of 0.25 of its width; 3: and its second derivative,\n"
    "                     SIGMA^2 d2g/dt2 = (u^2 - 1) exp(-u^2/2), times A/4 times a Gaussian\n"
    "                     spectrum centred at 0.65 of the range, of 0.25 of its width\n"
    "  --noise SIGMA      the noise's standard deviation (default 0.002; 0 for none)\n"
    "  --edge-noise F     the noise at the first and last columns F times SIGMA, rising to\n"
    "                     it from the middle (default 1: the same in every column)\n"
    "  --spike            pump scatter: a tall spike in one channel in the first three records\n"
    "  --truth            print the ground truth to standard output: each band's centre, width\n"
    "                     (standard deviation, nm), amplitude and rate, the spike's column, the\n"
    "                     instrument response, then each component's true spectrum per column;\n"
    "                     the export then goes only to -o FILE, and is not written without it.\n"
    "                     The lines, numbers in round-trip digits:\n"
    "                       band centre width amplitude rate kind\n"
    "                       1 490 21 1 2 decay         one line per band; kind: decay or rise\n"
    "                       spike column N             with --spike\n"
    "                       irf MU SIGMA               with --irf\n"
    "                       chirp centre LC coefficients C1 C2\n"
    "                                                  with --chirp\n"
    "                       artefact derivative D centre C spread W amplitude H\n"
    "                                                  with --artefact, one line per term (D 0 to\n"
    "                                                  N - 1): its spectrum, H exp(-((L-C)/W)^2/2)\n"
    "                       centres column wavelength irf-centre\n"
    "                       3 500 0.9                  with --chirp: one line per column, its mu(L)\n"
    "                       spectra column wavelength k=2 k=0.5 offset\n"
    "                       3 500 0.8928 -0.008684 0.008684\n"
    "                                                  one line per column: its number, its\n"
    "                                                  wavelength, each component's amplitude\n"
    "                     The components are the distinct rates, in the bands' order (bands that\n"
    "                     share a rate add their spectra), and \"offset\" when a band rises: a rise\n"
    "                     is an offset minus a decay, so its spectrum goes to the offset with +\n"
    "                     and to its rate with -. Without noise every value is, to its 7 written\n"
    "                     digits, the sum over components of time course x spectrum, the time\n"
    "                     course exp(-k t) and 1 for the offset (with --irf: as above, and the\n"
    "                     step for the offset; with --chirp, at the column's irf-centre). With\n"
    "                     --artefact the components go on with artefact, artefact' and\n"
    "                     artefact'' (up to the order), their time courses as above\n"
    "  --help             show this help and exit\n"
    "  --version          show the version and exit\n"
    "\n"
    "Exit status: 0 when the export is written, 1 when it cannot be, 2 for a bad command line.\n";

// What ParseOptions collects. Settings that apply to both modes stand directly here, and main
// copies records, values and seed into `model` for --kinetics; the other kinetics settings are
// parsed straight into `model`, so one that is not given keeps KineticsOptions' own default.
struct Options {
    // -1 means not given, which differs from an explicit 0. The plain mode refuses to run while
    // either count is -1; with --kinetics it leaves the model's default in place.
    int records = -1;
    int values = -1;
    std::uint32_t seed = 1;
    std::string lineEnd = "\r\n";
    std::string output;  // empty: standard output
    bool kinetics = false;
    bool truth = false;
    quorvel::KineticsOptions model;
    // Set by each option that only the kinetics model or its truth uses. The check at the end of
    // ParseOptions then refuses such an option without --kinetics instead of silently ignoring it.
    bool modelOptionGiven = false;
    // Needed because model.artefactOrder already holds 1 by default, so its value cannot show
    // whether the user gave an order without an artefact.
    bool artefactOrderGiven = false;
};

// The whole text must be the number: from_chars stops at the first character it cannot use, so
// "12x" parses 12 but leaves `end` short of the text's end and fails. Empty text, a leading space
// or a "+" fail too, as does a value outside the type's range, such as 4294967296 for the 32-bit
// seed. For doubles from_chars also accepts "inf" and "nan", so a finite value is not guaranteed
// here.
template <typename Number>
bool ParseNumber(std::string_view text, Number& number) {
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), number);
    return error == std::errc() && end == text.data() + text.size();
}

// "a,b,c" or "a:b" into numbers.
bool ParseList(std::string_view text, char separator, std::vector<double>& numbers) {
    // Starts afresh, so the result holds this list only. After a failure it may hold the numbers
    // before the bad one, so callers use it only on true.
    numbers.clear();
    while (true) {
        // For "2,0.5" the first pass finds the comma at 1, parses "2" and drops two characters;
        // the second finds no separator, parses "0.5" and returns. When `end` is npos, substr(0,
        // end) is all that remains. An empty piece, as in "1,,2" or a trailing comma, fails in
        // ParseNumber, so a successful list has at least one number.
        const std::size_t end = text.find(separator);
        double number = 0;
        if (!ParseNumber(text.substr(0, end), number)) return false;
        numbers.push_back(number);
        if (end == std::string_view::npos) return true;
        text.remove_prefix(end + 1);
    }
}

// False on anything it does not understand; the caller prints the usage.
bool ParseOptions(int argc, char** argv, Options& options) {
    // Options may come in any order, and a repeated one overwrites the earlier value. Rules that
    // involve more than one option therefore wait until the loop is done.
    for (int i = 1; i < argc; ++i) {
        const std::string_view name = argv[i];
        if (name == "--kinetics") {
            options.kinetics = true;
            continue;
        }
        // The switches without a value have to be handled before the code below, which takes the
        // next argument as the value of whatever name it has.
        if (name == "--truth" || name == "--log-times" || name == "--spike") {
            if (name == "--truth") options.truth = true;
            if (name == "--log-times") options.model.logTimes = true;
            if (name == "--spike") options.model.spike = true;
            options.modelOptionGiven = true;
            continue;
        }
        // From here on a name needs a value, so one in last place fails. The next argument is
        // taken whatever it looks like: this lets "--chirp -0.3,0.1" start with a minus sign, and
        // also means "-o --truth" names a file "--truth".
        if (i + 1 >= argc) return false;
        const std::string_view value = argv[++i];
        std::vector<double> numbers;
        if (name == "--records") {
            // A negative count is refused here because int parsing accepts a minus sign, and -1
            // would pass for an option that was not given. Zero gets through; with --kinetics
            // MakeKineticsSpec rejects it with a message.
            if (!ParseNumber(value, options.records) || options.records < 0) return false;
        } else if (name == "--values") {
            if (!ParseNumber(value, options.values) || options.values < 0) return false;
        } else if (name == "--seed") {
            if (!ParseNumber(value, options.seed)) return false;
        } else if (name == "--line-end") {
            if (value == "crlf") options.lineEnd = "\r\n";
            else if (value == "lf") options.lineEnd = "\n";
            else if (value == "cr") options.lineEnd = "\r";
            else return false;
        } else if (name == "-o") {
            options.output = value;
        } else if (name == "--range") {
            // Only the form is checked, exactly two numbers as in "400:700"; an empty range is
            // left to MakeKineticsSpec, whose exception main turns into a message.
            if (!ParseList(value, ':', numbers) || numbers.size() != 2) return false;
            options.model.firstWavelength = numbers[0];
            options.model.lastWavelength = numbers[1];
            options.modelOptionGiven = true;
        } else if (name == "--rates") {
            if (!ParseList(value, ',', numbers)) return false;
            options.model.rates = numbers;
            options.modelOptionGiven = true;
        } else if (name == "--time-end") {
            if (!ParseNumber(value, options.model.lastTime)) return false;
            options.modelOptionGiven = true;
        } else if (name == "--irf") {
            // Two numbers; their ranges are the model's to check, with its message.
            if (!ParseList(value, ',', numbers) || numbers.size() != 2) return false;
            // The order is centre, then width: "0.1,0.05" centres the response at 0.1 s with a
            // standard deviation of 0.05 s. Assigning the optional is what switches the response
            // on.
            options.model.irf = quorvel::KineticsIrf{numbers[0], numbers[1]};
            options.modelOptionGiven = true;
        } else if (name == "--chirp") {
            // The count and the values are the model's to check, with its message.
            if (!ParseList(value, ',', numbers)) return false;
            options.model.chirp = numbers;
            options.modelOptionGiven = true;
        } else if (name == "--chirp-centre") {
            double centre = 0;
            if (!ParseNumber(value, centre)) return false;
            options.model.chirpCentre = centre;
            options.modelOptionGiven = true;
        } else if (name == "--artefact") {
            double amplitude = 0;
            if (!ParseNumber(value, amplitude)) return false;
            options.model.artefact = amplitude;
            options.modelOptionGiven = true;
        } else if (name == "--artefact-order") {
            if (!ParseNumber(value, options.model.artefactOrder)) return false;
            options.artefactOrderGiven = true;
            options.modelOptionGiven = true;
        } else if (name == "--noise") {
            if (!ParseNumber(value, options.model.noise)) return false;
            options.modelOptionGiven = true;
        } else if (name == "--edge-noise") {
            if (!ParseNumber(value, options.model.edgeNoise)) return false;
            options.modelOptionGiven = true;
        } else {
            return false;
        }
    }
    // With --kinetics both counts may be missing, as the model has defaults. Without it both must
    // be given and no kinetics option may appear; "--records 5 --values 3 --spike" therefore ends
    // in the usage text.
    if (options.kinetics) return true;
    return !options.modelOptionGiven && options.records >= 0 && options.values >= 0;
}

// The flush is part of the test: fwrite may only fill the stream's buffer, so an error such as a
// full disk can first show when the buffer is written out. On false, errno is left for the
// caller's message. An empty string counts as written.
bool WriteAll(std::FILE* file, const std::string& bytes) {
    return std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size() && std::fflush(file) == 0;
}

}  // namespace

int main(int argc, char** argv) {
    Options options;
    // --help and --version are recognised only as the sole argument. Together with others they
    // reach ParseOptions, which does not know them and so fails with the usage text.
    if (argc == 2 && std::string_view(argv[1]) == "--help") {
        std::fputs(kUsage, stdout);
        std::fputs("\n", stdout);
        std::fputs(kHelp, stdout);
        return 0;
    }
    if (argc == 2 && std::string_view(argv[1]) == "--version") {
        // The two strings are joined by literal concatenation, so QUORVEL_VERSION must expand to a
        // quoted string literal.
        std::puts("quorvel-make-export " QUORVEL_VERSION);
        return 0;
    }
    if (!ParseOptions(argc, argv, options)) {
        std::fputs(kUsage, stderr);
        return 2;
    }

    quorvel::ExportSpec series;
    std::string truth;
    if (options.kinetics) {
        // Only counts that were given replace the model's 100 and 200.
        if (options.records >= 0) options.model.records = options.records;
        if (options.values >= 0) options.model.values = options.values;
        options.model.seed = options.seed;
        try {
            // Thrown inside the try so that it comes out like the model's own complaints, with the
            // program's prefix and status 2. The model could not notice this itself: it sees an
            // order but not whether the user gave it.
            if (options.artefactOrderGiven && !options.model.artefact)
                throw std::invalid_argument("--artefact-order needs --artefact");
            quorvel::KineticsExport made = quorvel::MakeKineticsSpec(options.model);
            // Moves only the spec out; the truth is a separate member and stays intact for the
            // next line.
            series = std::move(made.spec);
            truth = quorvel::KineticsTruthText(made.truth);
        } catch (const std::invalid_argument& error) {
            std::fprintf(stderr, "quorvel-make-export: %s\n", error.what());
            return 2;
        }
    } else {
        series = quorvel::RandomExportSpec(options.records, options.values, options.seed);
    }
    // Set after both branches, since neither generator is told the line ending; it has to be in
    // place before MakeExport renders the text.
    series.lineEnd = options.lineEnd;
    const std::string bytes = quorvel::MakeExport(series);

    // The truth goes out before any file is opened, so if standard output fails, the output file
    // is not created or overwritten.
    if (options.truth) {
        if (!WriteAll(stdout, truth)) {
            std::fprintf(stderr, "quorvel-make-export: cannot write standard output: %s\n", std::strerror(errno));
            return 1;
        }
        // Without -o the export is dropped, so that standard output carries the truth alone and a
        // reader need not separate the two.
        if (options.output.empty()) return 0;
    }
    if (options.output.empty()) {
        if (!WriteAll(stdout, bytes)) {
            std::fprintf(stderr, "quorvel-make-export: cannot write standard output: %s\n", std::strerror(errno));
            return 1;
        }
        return 0;
    }
    // Binary mode keeps the chosen line ending byte for byte; in text mode Windows would turn each
    // "\n" into "\r\n". Opening also empties an existing file.
    std::FILE* file = std::fopen(options.output.c_str(), "wb");
    bool written = file != nullptr && WriteAll(file, bytes);
    // Saved at once because the fclose below may change errno. The value means something only when
    // `written` is false.
    int error = errno;
    // fclose stands before `written` in the condition so that an opened file is closed even after
    // a failed write. A close error counts as a failure of its own only if the write had
    // succeeded; otherwise the first error is the one reported.
    if (file != nullptr && std::fclose(file) != 0 && written) {
        written = false;
        error = errno;
    }
    if (!written) {
        std::fprintf(stderr, "quorvel-make-export: cannot write %s: %s\n", options.output.c_str(),
                     std::strerror(error));
        // Removes the incomplete file, so that a truncated export is not taken for a whole one. If
        // the open failed there is nothing of ours to remove, and whatever stands at that path is
        // left alone.
        if (file != nullptr) std::remove(options.output.c_str());
        return 1;
    }
    return 0;
}
