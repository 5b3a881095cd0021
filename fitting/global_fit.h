#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "fitting/exponential_fit.h"

namespace quorvel {

// A time × column matrix as the analyses of the whole series take it: one
// row per record, `times.size()` rows of `columns` values, row by row
// (values[r * columns + c], both 0-based). A Series gives one directly
// (times, values, valueCount); nothing is copied.
struct SeriesMatrix {
    std::span<const double> times;
    std::span<const double> values;
    std::size_t columns = 0;
};

// The part of the matrix an analysis works on: the records whose time lies
// in [timeFrom, timeTo] and the columns columnFrom ... columnTo (1-based,
// inclusive). Unset bounds are the matrix's own ends.
struct MatrixRange {
    std::optional<double> timeFrom, timeTo;
    std::optional<std::size_t> columnFrom, columnTo;
};

// The singular value decomposition of the range: D = U·diag(s)·Vᵀ.
struct SvdResult {
    bool ok = false;
    std::string status;  // "ok", or why it could not be made
    std::size_t firstRecord = 0, records = 0;  // the range: 0-based first row and the row count
    std::size_t firstColumn = 0, columns = 0;  // 0-based first column and the column count
    std::vector<double> singularValues;        // all min(records, columns), largest first
    std::size_t vectors = 0;                   // K: how many vectors follow
    // The first K left (time) vectors, vector by vector: left[i * records + r].
    std::vector<double> left;
    // The first K right (spectral) vectors: right[i * columns + c].
    std::vector<double> right;
};

// All singular values and the first `vectors` (clipped to their count)
// vectors of each side. Each left vector's sign is chosen so that its
// element of largest magnitude is positive (the first such), and its right
// vector takes the same sign so that D = U·diag(s)·Vᵀ still holds: the
// result does not depend on the library's choice. Statuses: an empty or
// reversed range, a column range outside the series, a value that is not a
// finite number.
SvdResult SeriesSvd(const SeriesMatrix& matrix, std::size_t vectors, const MatrixRange& range = {});

// Parallel: every component decays on its own from t0 (decay-associated
// spectra, DAS). Sequential: A → B → C … with the same rates, fast first
// (evolution-associated spectra, EAS).
enum class GlobalModel { Parallel, Sequential };

// "parallel" / "sequential", as --model, the summary and Python name them.
const char* GlobalModelName(GlobalModel model);

// A stretch of the spectral axis, both ends included, in the axis' units
// (GlobalFitOptions::axis: the series' wavelengths where it has them, else
// 1-based column numbers). A column lies in it when its axis value v has
// from ≤ v ≤ to, whichever way the axis runs.
struct SpectralRange {
    double from = 0, to = 0;
};
// A range whose columns' residuals count `weight` times (as columnWeights).
struct SpectralWeight {
    double from = 0, to = 0;
    double weight = 1;
};

struct GlobalFitOptions {
    int components = 1;               // components whose rate is fitted, 1 ... 6
    std::vector<double> fixedRates;   // one more component per rate held (1/time unit, > 0)
    GlobalModel model = GlobalModel::Parallel;
    bool offset = false;              // a component that does not decay (with an IRF: its step)
    // A Gaussian instrument response: its centre μ and width σ (a standard
    // deviation) as start values, both fitted unless fixIrf. Without it the
    // components start at t0, the first time in the range.
    struct Irf {
        double mu = 0;
        double sigma = 0;
    };
    std::optional<Irf> irf;
    bool fixIrf = false;
    MatrixRange range;
    int maxIterations = 200;
    // Called after every iteration with its number and χ²; returning false
    // cancels the fit (status "cancelled"). Called on the fitting thread.
    std::function<bool(int iteration, double chi2)> progress;
    // False leaves GlobalFitResult::fitted and ::residuals empty (χ² and the
    // rest are the same): two matrices the size of the range that a caller
    // writing only the summary and the spectra does not need.
    bool keepMatrices = true;
    // A weight per column of the series (matrix.columns of them, each finite
    // and above 0; empty: all 1). Column c's residuals count w_c times:
    // χ² = Σ w_c²·(data − model)². Since every column has its own
    // amplitudes and shares only the basis, this is the plain fit of the
    // data with column c multiplied by w_c, whose spectra are divided by
    // w_c again: spectra, fitted and residuals stay in the data's units.
    std::vector<double> columnWeights;
    // Weights each column by its inverse noise, as the residuals of a fit
    // without it show (ColumnNoise), on top of columnWeights: a fit, the
    // noise per column from its residuals, a fit with w_c/noise_c, and once
    // more from that fit's residuals. For series whose noise differs
    // between columns (a detector's edges), where σ of the unweighted fit,
    // which assumes one level, is wrong.
    bool noiseWeights = false;
    // The spectral axis rangeWeights and exclude are given in: one value
    // per series column (the series' wavelengths, each finite, in any
    // order); empty: the 1-based column numbers 1 ... matrix.columns. Read
    // only when a range below is given.
    std::vector<double> axis;
    // Weights by spectral range: each column's weight (columnWeights, or 1)
    // is multiplied by the weight of every range it lies in, so where ranges
    // overlap their weights multiply. Each range needs from ≤ to, both
    // finite, a weight finite and above 0, and at least one column of the
    // series in it (a range that holds none is an error: a range in the
    // wrong units would otherwise change nothing without a word).
    std::vector<SpectralWeight> rangeWeights;
    // Ranges whose columns are left out of the fit altogether: they count
    // in neither N, χ² nor the degrees of freedom, and no spectrum is
    // fitted there. Each range needs from ≤ to, both finite, and at least
    // one column of the series in it; they may overlap; together they must
    // leave at least one column of the column range. The result still
    // spans the column range, with NaN in the excluded columns of spectra,
    // fitted and residuals (the maps leave them blank, the spectra CSV
    // leaves their cells empty); `points` counts only the fitted ones.
    std::vector<SpectralRange> exclude;
};

// What rangeWeights and exclude make of the series' columns: every column's
// weight (columnWeights times the weights of the ranges it lies in) and
// whether it is left out. `status` is empty when the ranges are usable
// (and leave a column of options.range's columns),
// else why not (every text in fitting/global_messages.h). The one place
// the ranges are read; FitGlobal calls it, and a front-end that shows the
// columns left out may too.
struct SpectralColumns {
    std::string status;
    std::vector<double> weights;  // one per series column
    std::vector<bool> excluded;   // one per series column
};
SpectralColumns ResolveSpectralRanges(const GlobalFitOptions& options, std::size_t columns);

// The axis the ranges of a series are given in, as every front-end takes
// it: the series' wavelengths when it has one per column, else empty (the
// 1-based column numbers).
std::vector<double> SpectralAxis(std::span<const double> wavelengths, std::size_t columns);

// What a fit made has to say beyond its numbers: what the data cannot hold
// or what the model may lack. The kind lets a caller tell notes apart
// without matching texts; the text is shown (the summary's note cell, the
// Global page, Python's result.notes).
enum class GlobalNoteKind {
    // The columns' noise levels differ several times over while the fit
    // weighs every column alike: σ assumes one level.
    NoiseDiffersBetweenColumns,
    // A rate whose decay is over within the first time step or the IRF.
    RateFasterThanSampling,
    // A rate whose decay has hardly begun by the last time.
    RateSlowerThanSpan,
    // A rate whose σ is larger than the rate itself.
    SigmaAboveValue,
    // A component whose spectrum cannot be told from zero: it may not exist.
    ComponentIndistinguishableFromZero,
    // Structure left in the residuals well above the noise: a component
    // may be missing.
    ResidualStructure,
    // A fitted rate whose σ computes as 0: the model meets the data to
    // rounding, and 0 is not the σ of a held rate.
    SigmaZero,
    // Two fitted rates that lie within a few σ of each other: the data may
    // hold one where the fit put two.
    RatesWithinSigma,
};
struct GlobalNote {
    GlobalNoteKind kind;
    std::string text;
    friend bool operator==(const GlobalNote&, const GlobalNote&) = default;
};

// The notes' texts joined by "; ", as the summary's note cell holds them;
// empty when there is none.
std::string GlobalNotesText(const std::vector<GlobalNote>& notes);

// One component of a global fit, as the results list them.
struct GlobalComponent {
    bool isOffset = false;  // the component that does not decay: k and τ are not shown
    bool fixed = false;     // its rate was held (σ 0)
    Estimate k;             // 1/time unit
    Estimate tau;           // 1/k
};

struct GlobalFitResult {
    // True when the fit was made; otherwise `status` says why ("3
    // components need at least 5 records in the time range", "rates 2 and 3
    // cannot be told apart in these data", "did not converge in 200
    // iterations", "cancelled"; every text in fitting/global_messages.h),
    // and no number below is to be shown: they are all left empty or 0.
    bool ok = false;
    std::string status;
    GlobalModel model = GlobalModel::Parallel;
    // Decaying components by rate, fast first (fixed ones among them), then
    // the offset when there is one.
    std::vector<GlobalComponent> components;
    std::optional<Estimate> irfMu, irfSigma;  // set when an IRF was fitted or held
    std::size_t firstRecord = 0, records = 0;  // the range used, as in SvdResult
    std::size_t firstColumn = 0, columns = 0;
    double t0 = 0;                // time zero without an IRF: the range's first time
    std::vector<double> times;    // the range's times
    // One spectrum per component, in `components`' order, over the range's
    // columns: spectra[i * columns + c]. DAS for the parallel model, EAS for
    // the sequential one.
    std::vector<double> spectra;
    // The model and data − model over the range, row by row (records ×
    // columns), as SeriesMatrix lays them out.
    std::vector<double> fitted;
    std::vector<double> residuals;
    // The sum of squared residuals, each column's weighted as the fit
    // weighed it (Σ w_c²·r², see columnWeights and noiseWeights; with noise
    // weights about one per point): in the data's units squared only for an
    // unweighted fit. Beyond the range of a double (values near 1e±300) it
    // reads inf or 0; rmse stays finite.
    double chi2 = 0;
    double rmse = 0;   // sqrt(chi2 / points), weighted alike
    long long points = 0;  // records × columns (the fitted ones: excluded columns do not count)
    int iterations = 0;
    // What the fit has to say beyond "ok"; empty when nothing.
    std::vector<GlobalNote> notes;
};

// Fits the model by variable projection: the rates (as ln k) and the IRF's
// μ, σ are the nonlinear parameters; for given ones each column's
// amplitudes follow by linear least squares. σ of each nonlinear parameter:
// the square root of the diagonal of (JᵀJ)⁻¹ · χ²/(N − p − q·n), J the
// Jacobian of the projected residual, N the number of data points, p the
// number of nonlinear parameters and q·n the spectra's values (q components
// over n columns), which are fitted too and take their degrees of freedom
// from χ². Times and values are scaled internally: a series whose times or
// values are multiplied by any power of ten within a double's range gives
// the same rates (scaled back), σ and spectra. A residual far beyond its
// own column's noise and standing out from its time neighbours fails the
// fit as a spike. Never throws for bad data; the status says it.
GlobalFitResult FitGlobal(const SeriesMatrix& matrix, const GlobalFitOptions& options);

// The sequential scheme's matrix for rates k (fast first, distinct): the
// concentrations of A → B → C … are the parallel decays times this matrix,
// so EAS = M⁻¹ · DAS (spectra as rows). n × n, row by row: species j's
// concentration is Σ_i M[i·n + j]·exp(−k_i·t), upper triangular. The last
// rate may be 0: a final species that does not decay (the model's offset,
// with M's last column its rise). Empty when two rates are equal or a rate
// is negative or not finite.
std::vector<double> SequentialMatrix(std::span<const double> rates);

// The Gaussian instrument response convolved with exp(−k(t − μ)) from μ
// on: ½·exp(−k(t−μ) + k²σ²/2)·erfc(−(t − μ − kσ²)/(σ√2)), finite for every
// finite t, μ, k ≥ 0 and σ > 0 (no overflow for large arguments: through
// the scaled complementary error function); k = 0 gives the Gaussian's
// step. σ = 0 gives the plain decay exp(−k(t − μ)) from μ on (0 before);
// a NaN argument gives NaN.
double IrfExponential(double t, double k, double mu, double sigma);

}  // namespace quorvel
