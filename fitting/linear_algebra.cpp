#include "fitting/linear_algebra.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <mutex>
#include <vector>

#include <cblas.h>
#include <lapacke.h>

namespace quorvel::linalg {
namespace {

bool FitsInt(std::size_t n) { return n <= static_cast<std::size_t>(INT_MAX); }
int Int(std::size_t n) { return static_cast<int>(n); }

}  // namespace

// One thread for OpenBLAS: our products are thin (a few basis functions
// against the series), the batch command already runs exports in parallel,
// and an idle pool of OpenBLAS threads per caller is what sanitizer builds
// report as races. Set once, before the first call.
void SingleThreaded() {
    static std::once_flag once;
    std::call_once(once, [] { openblas_set_num_threads(1); });
}

void Gemm(bool transposeA, bool transposeB, std::size_t m, std::size_t n, std::size_t k, double alpha,
          const double* a, std::size_t lda, const double* b, std::size_t ldb, double beta, double* c,
          std::size_t ldc) {
    SingleThreaded();
    if (m == 0 || n == 0) return;
    cblas_dgemm(CblasRowMajor, transposeA ? CblasTrans : CblasNoTrans, transposeB ? CblasTrans : CblasNoTrans,
                Int(m), Int(n), Int(k), alpha, a, Int(lda), b, Int(ldb), beta, c, Int(ldc));
}

bool LeadingSvd(std::size_t m, std::size_t n, double* a, std::size_t lda, std::size_t k, double* s, double* u,
                double* v) {
    SingleThreaded();
    const std::size_t small = m < n ? m : n;
    if (small == 0 || k > small || !FitsInt(m) || !FitsInt(n) || !FitsInt(lda) || !FitsInt(2 * small)) return false;
    // a = Q·B·Pᵀ, B bidiagonal (upper when m ≥ n).
    std::vector<double> d(small), e(small), tauq(small), taup(small);
    if (LAPACKE_dgebrd(LAPACK_COL_MAJOR, Int(m), Int(n), a, Int(lda), d.data(), e.data(), tauq.data(), taup.data()) != 0)
        return false;
    const char uplo = m >= n ? 'U' : 'L';
    std::copy(d.begin(), d.end(), s);
    {
        std::vector<double> ee = e;
        double none = 0;
        if (LAPACKE_dbdsqr(LAPACK_COL_MAJOR, uplo, Int(small), 0, 0, 0, s, ee.data(), &none, 1, &none, 1, &none, 1) != 0)
            return false;
    }
    if (k == 0) return true;
    // The bidiagonal's leading vectors: z holds U_B over V_B, 2·small rows each.
    // LAPACK asks one column of z more than it fills, and fills one more per
    // value tied with the k-th (an exactly rank-deficient matrix's zeros):
    // room for those, counted on the values found above.
    std::size_t ties = 0;
    for (std::size_t i = k; i < small; ++i)
        if (std::fabs(s[i] - s[k - 1]) <= 1e-8 * s[0]) ++ties;
    const std::size_t room = k + ties + 2;
    std::vector<double> z(2 * small * room), values(small);
    lapack_int found = 0;
    // Work arrays of our own, above LAPACK's documented 14·n and 12·n.
    std::vector<double> work(16 * small + 64);
    std::vector<lapack_int> iwork(16 * small + 64);
    // IL = 1 is the largest value.
    if (LAPACKE_dbdsvdx_work(LAPACK_COL_MAJOR, uplo, 'V', 'I', Int(small), d.data(), e.data(), 0.0, 0.0, 1, Int(k),
                             &found, values.data(), z.data(), Int(2 * small), work.data(), iwork.data()) != 0 ||
        found < Int(k) || static_cast<std::size_t>(found) >= room)
        return false;
    std::vector<std::size_t> order(static_cast<std::size_t>(found));
    for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
    std::sort(order.begin(), order.end(), [&](std::size_t x, std::size_t y) { return values[x] > values[y]; });
    // u = Q·[U_B; 0], v = P·[V_B; 0].
    std::fill(u, u + m * k, 0.0);
    std::fill(v, v + n * k, 0.0);
    for (std::size_t i = 0; i < k; ++i) {
        const double* column = z.data() + order[i] * 2 * small;
        std::copy(column, column + small, u + i * m);
        std::copy(column + small, column + 2 * small, v + i * n);
    }
    return LAPACKE_dormbr(LAPACK_COL_MAJOR, 'Q', 'L', 'N', Int(m), Int(k), Int(n), a, Int(lda), tauq.data(), u,
                          Int(m)) == 0 &&
           LAPACKE_dormbr(LAPACK_COL_MAJOR, 'P', 'L', 'N', Int(n), Int(k), Int(m), a, Int(lda), taup.data(), v,
                          Int(n)) == 0;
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
