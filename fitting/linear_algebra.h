#pragma once

#include <cstddef>

// The one wrapper around LAPACKE and CBLAS (OpenBLAS): nothing else of the
// project includes their headers. Matrices are row-major unless a function
// says otherwise; sizes are std::size_t, checked against LAPACK's int here.
namespace quorvel::linalg {

// OpenBLAS on the calling thread only, from now on: every function here
// sets it, and the fits' GSL calls, which go to OpenBLAS's CBLAS too,
// set it before their first. On a 10 000 × 3 Jacobian OpenBLAS's threads
// cost more than they gave (the other core spun in sched_yield for half
// of an exp1 fit's wall time, on a machine shared with other builds).
void SingleThreaded();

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
