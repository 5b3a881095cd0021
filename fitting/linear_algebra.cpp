#include "fitting/linear_algebra.h"

#include <climits>
#include <mutex>
#include <vector>

#include <cblas.h>
#include <lapacke.h>

namespace quorvel::linalg {
namespace {

// One thread for OpenBLAS: our products are thin (a few basis functions
// against the series), the batch command already runs exports in parallel,
// and an idle pool of OpenBLAS threads per caller is what sanitizer builds
// report as races. Set once, before the first call.
void SingleThreaded() {
    static std::once_flag once;
    std::call_once(once, [] { openblas_set_num_threads(1); });
}

bool FitsInt(std::size_t n) { return n <= static_cast<std::size_t>(INT_MAX); }
int Int(std::size_t n) { return static_cast<int>(n); }

}  // namespace

void Gemm(bool transposeA, bool transposeB, std::size_t m, std::size_t n, std::size_t k, double alpha,
          const double* a, std::size_t lda, const double* b, std::size_t ldb, double beta, double* c,
          std::size_t ldc) {
    SingleThreaded();
    if (m == 0 || n == 0) return;
    cblas_dgemm(CblasRowMajor, transposeA ? CblasTrans : CblasNoTrans, transposeB ? CblasTrans : CblasNoTrans,
                Int(m), Int(n), Int(k), alpha, a, Int(lda), b, Int(ldb), beta, c, Int(ldc));
}

bool ThinSvd(std::size_t m, std::size_t n, double* a, std::size_t lda, double* s, double* u, double* vt) {
    SingleThreaded();
    const std::size_t small = m < n ? m : n;
    if (!FitsInt(m) || !FitsInt(n) || !FitsInt(lda) || !FitsInt(m * n)) return false;
    const bool vectors = u != nullptr && vt != nullptr;
    double none = 0;
    const lapack_int info =
        LAPACKE_dgesdd(LAPACK_COL_MAJOR, vectors ? 'S' : 'N', Int(m), Int(n), a, Int(lda), s, vectors ? u : &none,
                       vectors ? Int(m) : 1, vectors ? vt : &none, vectors ? Int(small) : 1);
    return info == 0;
}

bool ThinQr(std::size_t m, std::size_t q, double* a, double* r) {
    SingleThreaded();
    if (q == 0 || m < q || !FitsInt(m)) return false;
    std::vector<double> tau(q);
    if (LAPACKE_dgeqrf(LAPACK_COL_MAJOR, Int(m), Int(q), a, Int(m), tau.data()) != 0) return false;
    for (std::size_t i = 0; i < q; ++i)
        for (std::size_t j = 0; j < q; ++j) r[i * q + j] = j >= i ? a[j * m + i] : 0.0;
    return LAPACKE_dorgqr(LAPACK_COL_MAJOR, Int(m), Int(q), Int(q), a, Int(m), tau.data()) == 0;
}

bool SymmetricEigen(std::size_t n, double* a, double* values) {
    SingleThreaded();
    if (n == 0 || !FitsInt(n)) return false;
    // Column-major eigenvectors of the (symmetric) matrix are its rows read
    // row-major.
    return LAPACKE_dsyev(LAPACK_COL_MAJOR, 'V', 'U', Int(n), a, Int(n), values) == 0;
}

}  // namespace quorvel::linalg
