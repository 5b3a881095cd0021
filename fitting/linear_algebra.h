#pragma once

#include <cstddef>
#include <string>

// The one wrapper around LAPACKE and CBLAS (OpenBLAS): nothing else of the
// project includes their headers. Matrices are row-major unless a function
// says otherwise; sizes are std::size_t, checked against LAPACK's int here.
namespace quorvel::linalg {

// Whether LAPACKE and OpenBLAS could be loaded (on the first call of any
// function here), and if not why, as a status to show: "The linear algebra
// library libopenblas.so.0 could not be loaded: …". Every function below
// fails (Gemm gives NaN) while they are missing.
bool Available();
const std::string& LoadError();

// OpenBLAS's thread count, which is the whole process's: NumPy and any
// other user of OpenBLAS in the process share it. A program that owns its
// process may set it; the batch command asks for one thread: it runs
// exports in parallel itself, and on a 10 000 × 3 Jacobian OpenBLAS's
// threads cost more than they gave.
// Recorded until the library is loaded, so that setting it loads nothing.
void SetThreadCount(int threads);

// Our computations on one OpenBLAS thread while an object lives, and the
// count the program chose back when the last one ends: results must not
// depend on the count (a threaded dot product sums in another order, and
// the window, Python and the batch command give the same bytes). Every
// function here holds one; the fits' GSL calls, which reach OpenBLAS's
// CBLAS too, hold one around theirs. Nested and concurrent ones share the
// count saved by the first.
class OneThread {
public:
    OneThread();
    ~OneThread();
    OneThread(const OneThread&) = delete;
    OneThread& operator=(const OneThread&) = delete;
};

// C (m × n, leading dimension ldc) = alpha · op(A) · op(B) + beta · C, op(X)
// = X or Xᵀ; op(A) is m × k, op(B) k × n.
void Gemm(bool transposeA, bool transposeB, std::size_t m, std::size_t n, std::size_t k, double alpha,
          const double* a, std::size_t lda, const double* b, std::size_t ldb, double beta, double* c,
          std::size_t ldc);

// All min(m, n) singular values of the column-major m × n matrix `a`
// (overwritten) into s, largest first, and the vectors of the first k:
// u (column-major m × k) and v (column-major n × k), a = Σ s_i·u_i·v_iᵀ.
// One bidiagonal reduction serves both; only k vectors are carried back
// through it, which for k ≪ min(m, n) costs a fraction of a full SVD.
bool LeadingSvd(std::size_t m, std::size_t n, double* a, std::size_t lda, std::size_t k, double* s, double* u,
                double* v);

// The thin QR of the column-major m × q matrix `a` (m ≥ q): `a` becomes Q
// (orthonormal columns), r the upper-triangular q × q R, row-major.
bool ThinQr(std::size_t m, std::size_t q, double* a, double* r);

// The eigenvalues (ascending) of the symmetric n × n matrix `a`, and its
// eigenvectors in a's rows: a[i * n + j] is component j of vector i.
bool SymmetricEigen(std::size_t n, double* a, double* values);

}  // namespace quorvel::linalg
