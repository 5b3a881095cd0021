#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace quorvel {

// exp1: y(t) = A·exp(−k·(t − t0)) + c
// exp2: y(t) = A1·exp(−k1·(t − t0)) + A2·exp(−k2·(t − t0)) + c, k1 > k2
// with t0 the first time in the fit window.
enum class FitModel { Exp1, Exp2 };

// What a fit made has to say beyond its numbers: the kind, so that a
// caller can tell them apart without matching texts, and the text shown.
// More kinds are added here as the checks that make them come.
enum class FitNoteKind {
    // A runs test on the residuals' signs: far fewer runs than chance.
    ResidualsNotRandom,
    // An exp1 fit that a double exponential over the same window beats far
    // beyond what noise gives (an F test on the two χ²): a second, weak
    // component (a neighbour band leaking in) biases k without showing in
    // the residuals' signs.
    SecondExponential,
    // The default window's start moved off the farthest record: past a flat
    // baseline or an isolated spike.
    WindowStart,
    // The trace holds the channel of a spike that is the series' peak (the
    // front-ends, which hold the series, find it).
    PeakIsSpike,
    // The same model over the same window a little to either side gives
    // rates far apart: another band with another rate overlaps here and
    // biases k (the front-ends, which hold the series, check it).
    RateChangesAcrossColumns,
};
struct FitNote {
    FitNoteKind kind;
    std::string text;
    friend bool operator==(const FitNote&, const FitNote&) = default;
};

// The notes' texts joined by "; ", as the summary's note cell holds them;
// empty when there is none.
std::string FitNotesText(const std::vector<FitNote>& notes);

// How the default window's start was found.
enum class FitWindowStart {
    Farthest,     // the record farthest from the trace's last value
    BaselineEnd,  // the first record off the trace's flat start
};
struct DefaultWindow {
    double from = 0, to = 0;
    FitWindowStart start = FitWindowStart::Farthest;
    // The isolated spikes passed over for the start, by time (at most the
    // first few).
    std::vector<double> spikes;
};

// The default window: from the first record where the trace leaves a flat
// start (one that stays within a few times its point-to-point noise), else
// from the record farthest from the trace's final value (|y − y_last|
// largest, the first such), to the last record. A record far from both its
// neighbours (an isolated spike) never starts the window.
DefaultWindow ChooseFitWindow(std::span<const double> times, std::span<const double> values);

// Why the window starts where it does, for beside from and to: "from: end
// of the baseline at 1.2 s", "from: farthest from the end value at 0 s;
// spike at 0.4 s passed over". `unit` may be empty; numbers with
// `decimalSeparator`.
std::string FitWindowReason(const DefaultWindow& window, std::string_view unit, char decimalSeparator);

// A fitted quantity and its standard error.
struct Estimate {
    double value = 0;
    double sigma = 0;
};

struct FitResult {
    // True when the fit was made; otherwise `status` says why, and no number
    // below is to be shown.
    bool ok = false;
    std::string status;  // "ok", or the reason ("The fit window holds 3 points; exp1 needs at least 5")
    FitModel model = FitModel::Exp1;
    double from = 0;  // the window as used, inclusive, by time
    double to = 0;
    double t0 = 0;    // the first time in the window
    long long n = 0;  // points in the window
    // exp1: A, k, c. exp2: A = A1 and k = k1 (the fast one), a2 and k2 set.
    Estimate a, k, c;
    std::optional<Estimate> a2, k2;
    Estimate tau, tHalf;  // of k: 1/k and ln 2 / k, with their sigma
    double r2 = 0;
    double reducedChi2 = 0;
    int iterations = 0;
    std::vector<double> times;      // the window's times
    std::vector<double> residuals;  // y − model at each of them
    // Set when the window's start was not given: the default and why.
    std::optional<DefaultWindow> defaultWindow;
    // What the fit has to say beyond its numbers (only when ok).
    std::vector<FitNote> notes;

    // The fitted curve at time t.
    double Evaluate(double t) const;
};

// Fits `model` to the points with from <= t <= to (defaults as above).
FitResult FitExponential(std::span<const double> times, std::span<const double> values, FitModel model,
                         std::optional<double> from = std::nullopt, std::optional<double> to = std::nullopt);

// The same fit's numbers (estimates, σ, r², χ², residuals, the default
// window) without the checks that make its notes (the runs test and exp1's
// double exponential): for a caller that uses a fit's rates alone, as the
// rate check across columns does on each neighbour trace. The checks took
// about 80 % of a 10 000-point exp1 fit.
FitResult FitExponentialNumbers(std::span<const double> times, std::span<const double> values, FitModel model,
                                std::optional<double> from = std::nullopt, std::optional<double> to = std::nullopt);

}  // namespace quorvel
