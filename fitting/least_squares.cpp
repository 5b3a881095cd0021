#include "fitting/least_squares.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>
#include <mutex>
#include <vector>

#include <gsl/gsl_blas.h>
#include <gsl/gsl_errno.h>
#include <gsl/gsl_multifit_nlinear.h>

#include "fitting/linear_algebra.h"

namespace quorvel {
namespace {

// GSL's default error handler aborts the process; every call here checks
// the status it returns instead.
void TurnOffAbortingHandler() {
    static std::once_flag once;
    std::call_once(once, [] { gsl_set_error_handler_off(); });
}

struct VectorFree {
    void operator()(gsl_vector* v) const { gsl_vector_free(v); }
};
struct MatrixFree {
    void operator()(gsl_matrix* m) const { gsl_matrix_free(m); }
};
struct WorkspaceFree {
    void operator()(gsl_multifit_nlinear_workspace* w) const { gsl_multifit_nlinear_free(w); }
};

// A GSL workspace of n points and p parameters for one trust-region
// method, with the start vector and the covariance it needs, kept for the
// next solve of that size on this thread. gsl_multifit_nlinear_init
// starts the solver afresh (the same iterates as a new workspace), and
// making one costs its n × p Jacobian and a dozen n-vectors: on 10 000
// points a fifth of an exp1 fit went to the page faults of touching them
// anew.
struct Workspace {
    std::size_t n = 0, p = 0;
    const gsl_multifit_nlinear_trs* trs = nullptr;
    bool busy = false;  // a solve on it is under way (a callback solving again gets another)
    std::unique_ptr<gsl_multifit_nlinear_workspace, WorkspaceFree> solver;
    std::unique_ptr<gsl_vector, VectorFree> x0;
    std::unique_ptr<gsl_matrix, MatrixFree> covariance;
};

std::unique_ptr<Workspace> MakeWorkspace(std::size_t n, std::size_t p, const gsl_multifit_nlinear_parameters& parameters) {
    auto made = std::make_unique<Workspace>();
    made->n = n;
    made->p = p;
    made->trs = parameters.trs;
    made->solver.reset(gsl_multifit_nlinear_alloc(gsl_multifit_nlinear_trust, &parameters, n, p));
    made->x0.reset(gsl_vector_alloc(p));
    made->covariance.reset(gsl_matrix_alloc(p, p));
    if (!made->solver || !made->x0 || !made->covariance) return nullptr;
    return made;
}

// A fit solves on a sample and on the whole window, exp1 and then exp2:
// four sizes in turn, each kept; the least recently used goes first.
constexpr std::size_t kKeptWorkspaces = 4;

// The workspace for a solve, marked busy until `Release`; one this thread
// keeps, or, when the one of that size is busy, `spare`.
Workspace* AcquireWorkspace(std::size_t n, std::size_t p, const gsl_multifit_nlinear_parameters& parameters,
                            std::unique_ptr<Workspace>& spare) {
    thread_local std::vector<std::unique_ptr<Workspace>> kept;  // the most recently used last
    Workspace* found = nullptr;
    for (auto it = kept.begin(); it != kept.end(); ++it) {
        Workspace& w = **it;
        if (w.n == n && w.p == p && w.trs == parameters.trs) {
            if (w.busy) {
                spare = MakeWorkspace(n, p, parameters);
                return spare.get();
            }
            std::rotate(it, it + 1, kept.end());
            found = kept.back().get();
            break;
        }
    }
    if (!found) {
        std::unique_ptr<Workspace> made = MakeWorkspace(n, p, parameters);
        if (!made) return nullptr;
        if (kept.size() >= kKeptWorkspaces) {
            const auto idle = std::find_if(kept.begin(), kept.end(), [](const auto& w) { return !w->busy; });
            if (idle != kept.end()) kept.erase(idle);
        }
        kept.push_back(std::move(made));
        found = kept.back().get();
    }
    found->busy = true;
    return found;
}

struct Release {
    void operator()(Workspace* w) const { w->busy = false; }
};

std::span<const double> View(const gsl_vector* v) { return {v->data, v->size}; }
std::span<double> View(gsl_vector* v) { return {v->data, v->size}; }

// The callbacks GSL calls: they hand the vectors on as spans. gsl_vector
// and gsl_matrix made by gsl_*_alloc are contiguous (stride 1, tda = p).
int Residuals(const gsl_vector* x, void* data, gsl_vector* f) {
    static_cast<const LeastSquaresProblem*>(data)->residuals(View(x), View(f));
    return GSL_SUCCESS;
}

int Jacobian(const gsl_vector* x, void* data, gsl_matrix* j) {
    static_cast<const LeastSquaresProblem*>(data)->jacobian(View(x), {j->data, j->size1 * j->tda});
    return GSL_SUCCESS;
}

int SecondDirectional(const gsl_vector* x, const gsl_vector* v, void* data, gsl_vector* fvv) {
    static_cast<const LeastSquaresProblem*>(data)->secondDirectional(View(x), View(v), View(fvv));
    return GSL_SUCCESS;
}

// The first-order optimality test GSL's driver uses, max_j |g_j|·max(|x_j|, 1)
// against max(chi2 / 2, 1), g = Jᵀf; for stopping when no further step lowers
// the sum (at the minimum to rounding, as noise-free data reach it).
bool GradientVanishes(gsl_multifit_nlinear_workspace* w, double tolerance) {
    const gsl_matrix* jac = gsl_multifit_nlinear_jac(w);
    const gsl_vector* f = gsl_multifit_nlinear_residual(w);
    const gsl_vector* x = gsl_multifit_nlinear_position(w);
    double chi2 = 0;
    gsl_blas_ddot(f, f, &chi2);
    double worst = 0;
    for (std::size_t j = 0; j < jac->size2; ++j) {
        double g = 0;
        for (std::size_t i = 0; i < jac->size1; ++i) g += gsl_matrix_get(jac, i, j) * gsl_vector_get(f, i);
        worst = std::max(worst, std::fabs(g) * std::max(std::fabs(gsl_vector_get(x, j)), 1.0));
    }
    return std::isfinite(worst) && worst <= tolerance * std::max(chi2 / 2, 1.0);
}

// The least sum of squares of the Gauss–Newton model at the solver's
// position: chi2 − gᵀH⁻¹g with H = JᵀJ and g = Jᵀf, H by Cholesky;
// minus infinity where H is not positive definite. One pass over J (n·p²
// products), made only for a problem that asks (giveUp).
double ModelLowest(gsl_multifit_nlinear_workspace* w, double chi2) {
    const gsl_matrix* jac = gsl_multifit_nlinear_jac(w);
    const gsl_vector* f = gsl_multifit_nlinear_residual(w);
    const std::size_t n = jac->size1;
    const std::size_t p = jac->size2;
    std::vector<double> h(p * p, 0.0), g(p, 0.0);
    for (std::size_t i = 0; i < n; ++i) {
        const double* row = jac->data + i * jac->tda;
        const double fi = f->data[i * f->stride];
        for (std::size_t j = 0; j < p; ++j) {
            g[j] += row[j] * fi;
            for (std::size_t k = 0; k <= j; ++k) h[j * p + k] += row[j] * row[k];
        }
    }
    // H = L·Lᵀ in h's lower triangle, then L·y = g: gᵀH⁻¹g = yᵀy.
    for (std::size_t j = 0; j < p; ++j) {
        for (std::size_t k = 0; k <= j; ++k) {
            double value = h[j * p + k];
            for (std::size_t m = 0; m < k; ++m) value -= h[j * p + m] * h[k * p + m];
            if (k == j) {
                if (!(value > 0)) return -std::numeric_limits<double>::infinity();
                h[j * p + j] = std::sqrt(value);
            } else {
                h[j * p + k] = value / h[k * p + k];
            }
        }
    }
    double reduction = 0;
    std::vector<double> y(p, 0.0);
    for (std::size_t j = 0; j < p; ++j) {
        double value = g[j];
        for (std::size_t m = 0; m < j; ++m) value -= h[j * p + m] * y[m];
        y[j] = value / h[j * p + j];
        reduction += y[j] * y[j];
    }
    return std::isfinite(reduction) ? chi2 - reduction : -std::numeric_limits<double>::infinity();
}

bool GiveUp(const LeastSquaresProblem& problem, gsl_multifit_nlinear_workspace* w) {
    const gsl_vector* f = gsl_multifit_nlinear_residual(w);
    double chi2 = 0;
    gsl_blas_ddot(f, f, &chi2);
    return problem.giveUp(View(gsl_multifit_nlinear_position(w)), chi2, ModelLowest(w, chi2));
}

}  // namespace

LeastSquaresSolution SolveLeastSquares(const LeastSquaresProblem& problem, std::vector<double> start,
                                       int maxIterations) {
    TurnOffAbortingHandler();
    const linalg::OneThread serial;
    LeastSquaresSolution solution;
    // GSL's BLAS calls go to the loaded OpenBLAS.
    if (!linalg::Available()) return solution;
    const std::size_t n = problem.points;
    const std::size_t p = problem.parameters;
    solution.x = start;
    if (p == 0 || n < p || start.size() != p) return solution;

    gsl_multifit_nlinear_parameters parameters = gsl_multifit_nlinear_default_parameters();
    parameters.trs = problem.secondDirectional ? gsl_multifit_nlinear_trs_lmaccel : gsl_multifit_nlinear_trs_lm;
    // The normal equations (JᵀJ, p × p) instead of QR of the n × p J: QR's
    // norms and copies took 70 % of an exp2 fit on 10 000 points. The data
    // come scaled to about 1, so squaring J's condition costs no accuracy
    // the tests can see (every parameter to 1e-6 on noise-free traces).
    parameters.solver = gsl_multifit_nlinear_solver_cholesky;
    std::unique_ptr<Workspace> spare;
    const std::unique_ptr<Workspace, Release> workspace(AcquireWorkspace(n, p, parameters, spare));
    if (!workspace) return solution;
    gsl_multifit_nlinear_workspace* w = workspace->solver.get();
    gsl_vector* x0 = workspace->x0.get();
    gsl_matrix* covariance = workspace->covariance.get();
    std::copy(start.begin(), start.end(), x0->data);

    gsl_multifit_nlinear_fdf fdf{};
    fdf.f = Residuals;
    fdf.df = Jacobian;
    fdf.fvv = problem.secondDirectional ? SecondDirectional : nullptr;
    fdf.n = n;
    fdf.p = p;
    fdf.params = const_cast<LeastSquaresProblem*>(&problem);
    if (gsl_multifit_nlinear_init(x0, &fdf, w) != GSL_SUCCESS) return solution;

    // Steps of 1e-12 relative and a gradient of 1e-10 (the data come scaled
    // to about 1): noise-free traces reach every parameter well within the
    // 1e-6 the tests ask. A looser step test (1e-9) saved no iteration.
    constexpr double kStepTolerance = 1e-12;
    constexpr double kGradientTolerance = 1e-10;
    bool converged = false;
    int iteration = 0;
    while (iteration < maxIterations) {
        ++iteration;
        const int status = gsl_multifit_nlinear_iterate(w);
        if (problem.progress && (status == GSL_SUCCESS || status == GSL_ENOPROG)) {
            const gsl_vector* f = gsl_multifit_nlinear_residual(w);
            double chi2 = 0;
            gsl_blas_ddot(f, f, &chi2);
            if (!problem.progress(iteration, chi2)) {
                solution.outcome = LeastSquaresSolution::Outcome::Cancelled;
                solution.iterations = iteration;
                return solution;
            }
        }
        if (status == GSL_ENOPROG) {
            converged = GradientVanishes(w, 1e-6);
            if (!converged) return solution;
            break;
        }
        if (status != GSL_SUCCESS) return solution;
        if (problem.giveUp && GiveUp(problem, w)) {
            solution.outcome = LeastSquaresSolution::Outcome::GaveUp;
            solution.iterations = iteration;
            const gsl_vector* x = gsl_multifit_nlinear_position(w);
            solution.x.assign(x->data, x->data + p);
            return solution;
        }
        int info = 0;
        if (gsl_multifit_nlinear_test(kStepTolerance, kGradientTolerance, 0.0, &info, w) == GSL_SUCCESS &&
            info != 0) {
            converged = true;
            break;
        }
    }
    solution.iterations = iteration;
    const gsl_vector* x = gsl_multifit_nlinear_position(w);
    solution.x.assign(x->data, x->data + p);
    const gsl_vector* f = gsl_multifit_nlinear_residual(w);
    gsl_blas_ddot(f, f, &solution.chi2);
    if (!converged) {
        solution.outcome = LeastSquaresSolution::Outcome::IterationLimit;
        return solution;
    }

    // Columns of J whose pivot falls below 1e-6 of the largest are taken as
    // undetermined: GSL then leaves their rows and columns zero. A step,
    // which any rate past a few per spacing fits, leaves ln k's pivot at
    // about 1e-7 of the offset's.
    if (gsl_multifit_nlinear_covar(gsl_multifit_nlinear_jac(w), 1e-6, covariance) != GSL_SUCCESS)
        return solution;
    solution.covariance.assign(covariance->data, covariance->data + p * p);
    solution.determined.assign(p, true);
    for (std::size_t j = 0; j < p; ++j) {
        const double d = solution.covariance[j * p + j];
        solution.determined[j] = std::isfinite(d) && d > 0;
    }
    solution.outcome = LeastSquaresSolution::Outcome::Converged;
    return solution;
}

}  // namespace quorvel
