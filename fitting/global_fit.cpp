#include "fitting/global_fit.h"

// Placeholder until the analyses land: every entry point reports that it
// cannot run yet, so the front-ends build against the final interface.
namespace quorvel {

const char* GlobalModelName(GlobalModel model) { return model == GlobalModel::Parallel ? "parallel" : "sequential"; }

SvdResult SeriesSvd(const SeriesMatrix&, std::size_t, const MatrixRange&) {
    SvdResult result;
    result.status = "not built yet";
    return result;
}

GlobalFitResult FitGlobal(const SeriesMatrix&, const GlobalFitOptions& options) {
    GlobalFitResult result;
    result.model = options.model;
    result.status = "not built yet";
    return result;
}

std::vector<double> SequentialMatrix(std::span<const double>) { return {}; }

double IrfExponential(double, double, double, double) { return 0; }

}  // namespace quorvel
