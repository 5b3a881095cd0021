// The SVD and the global fit on small matrices made from any bytes: values
// of every scale (zero, equal, 1e±300, subnormal), any shape up to 8 × 8,
// any model options. Each call gives a result whose numbers are all finite
// or a status that says why not; a few iterations keep a run cheap.

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <string_view>
#include <vector>

#include "fitting/global_fit.h"
#include "fuzz/fuzz_checks.h"

using namespace quorvel;
using fuzz::Check;

namespace {

class Bytes {
public:
    Bytes(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}
    std::uint8_t Next() { return at_ < size_ ? data_[at_++] : 0; }
    bool Empty() const { return at_ >= size_; }

private:
    const std::uint8_t* data_;
    std::size_t size_;
    std::size_t at_ = 0;
};

// A value from two bytes: a small mantissa and a decimal exponent from
// −320 to 307, or one of the values that trip numerical code.
double Value(Bytes& bytes) {
    const std::uint8_t kind = bytes.Next();
    const std::uint8_t mantissa = bytes.Next();
    switch (kind % 8) {
        case 0: return 0.0;
        case 1: return 1.0;
        case 2: return std::numeric_limits<double>::denorm_min() * mantissa;
        default: {
            const int exponent = static_cast<int>(kind) * 627 / 255 - 320;
            return (static_cast<double>(mantissa) - 127.5) * std::pow(10.0, exponent);
        }
    }
}

bool AllFinite(const std::vector<double>& values) {
    return std::all_of(values.begin(), values.end(), [](double v) { return std::isfinite(v); });
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    Bytes bytes(data, size);
    const std::uint8_t shape = bytes.Next();
    const std::size_t records = 1u + (shape & 7u), columns = 1u + ((shape >> 3) & 7u);
    const std::uint8_t flags = bytes.Next();
    std::vector<double> times(records), values(records * columns);
    double t = -1.0;
    for (double& x : times) x = (t += 0.05 + bytes.Next() / 32.0);
    // A short input repeats its values: equal rows and columns are cases too.
    const std::size_t distinct = std::max<std::size_t>(1, std::min(values.size(), (size > 4 ? size - 4 : 1) / 2));
    std::vector<double> pool(distinct);
    for (double& x : pool) x = Value(bytes);
    for (std::size_t i = 0; i < values.size(); ++i) values[i] = pool[i % distinct];
    const SeriesMatrix matrix{times, values, columns};

    const SvdResult svd = SeriesSvd(matrix, 1u + (flags & 7u));
    if (svd.ok) {
        Check(AllFinite(svd.singularValues) && AllFinite(svd.left) && AllFinite(svd.right),
              "an SVD marked ok with a number that is not finite", input);
        Check(svd.singularValues.size() == std::min(records, columns), "an SVD without all its values", input);
    } else {
        Check(!svd.status.empty() && svd.status != "ok", "a failed SVD without a status", input);
    }

    GlobalFitOptions options;
    options.components = 1 + (flags >> 3) % 3;
    options.offset = (flags & 0x20) != 0;
    options.model = (flags & 0x40) != 0 ? GlobalModel::Sequential : GlobalModel::Parallel;
    if ((flags & 0x80) != 0) options.irf = GlobalFitOptions::Irf{times[0] + 0.1, 0.05 + bytes.Next() / 256.0};
    options.maxIterations = 6;
    const GlobalFitResult fit = FitGlobal(matrix, options);
    if (fit.ok) {
        // Values near the largest double fit as any others while their sum
        // of squares lies beyond it: χ² may then be +inf (an empty summary
        // cell), never NaN, and the RMSE stays finite.
        Check(!std::isnan(fit.chi2) && fit.chi2 >= 0 && std::isfinite(fit.rmse),
              "a fit marked ok with a χ² or RMSE that is not a number", input);
        Check(AllFinite(fit.spectra) && AllFinite(fit.fitted) && AllFinite(fit.residuals),
              "a fit marked ok with a spectrum or residual that is not finite", input);
        for (const GlobalComponent& c : fit.components)
            Check(c.isOffset || (std::isfinite(c.k.value) && std::isfinite(c.k.sigma)),
                  "a fit marked ok with a rate that is not finite", input);
    } else {
        Check(!fit.status.empty() && fit.status != "ok", "a failed fit without a status", input);
    }
    return 0;
}
