#include "fitting/linear_algebra.h"

#include <algorithm>
#include <atomic>
#include <climits>
#include <cmath>
#include <limits>
#include <mutex>
#include <string>
#include <type_traits>
#include <vector>

#include <cblas.h>
#include <lapacke.h>

#include "fitting/fit_messages.h"

#ifdef QUORVEL_LINALG_DLOPEN
#include <dlfcn.h>

#include "fitting/linear_algebra_loader.h"
#endif

namespace quorvel::linalg {
namespace {

// The functions of OpenBLAS (CBLAS, its thread count) and LAPACKE we call,
// by library.
#define QUORVEL_LINALG_FUNCTIONS(X) \
    X(openblas, openblas_set_num_threads) \
    X(openblas, openblas_get_num_threads) \
    X(openblas, cblas_dgemm) \
    X(lapacke, LAPACKE_dgebrd) \
    X(lapacke, LAPACKE_dbdsqr) \
    X(lapacke, LAPACKE_dbdsvdx_work) \
    X(lapacke, LAPACKE_dormbr) \
    X(lapacke, LAPACKE_dgeqrf) \
    X(lapacke, LAPACKE_dorgqr) \
    X(lapacke, LAPACKE_dsyev)

struct Api {
#define QUORVEL_LINALG_FIELD(library, name) decltype(&::name) name = nullptr;
    QUORVEL_LINALG_FUNCTIONS(QUORVEL_LINALG_FIELD)
#undef QUORVEL_LINALG_FIELD
};

struct Library {
    Api api;
    std::string error;  // empty when loaded
};

#ifdef QUORVEL_LINALG_DLOPEN
// Loaded on first use: a program that never fits nor decomposes (the batch
// command's --version, a plain conversion) does not pay for OpenBLAS's
// relocations, its libraries and the thread it starts when loaded.
constexpr const char* kOpenBlas = "libopenblas.so.0";
constexpr const char* kLapacke = "liblapacke.so.3";

Library Load() {
    Library library;
    void* openblas = ::dlopen(kOpenBlas, RTLD_NOW | RTLD_LOCAL);
    if (openblas == nullptr) {
        library.error = LinearAlgebraMissingMessage(kOpenBlas, ::dlerror());
        return library;
    }
    void* lapacke = ::dlopen(kLapacke, RTLD_NOW | RTLD_LOCAL);
    if (lapacke == nullptr) {
        library.error = LinearAlgebraMissingMessage(kLapacke, ::dlerror());
        return library;
    }
    const char* missing = nullptr;
#define QUORVEL_LINALG_RESOLVE(handle, name)                                              \
    library.api.name = reinterpret_cast<decltype(&::name)>(::dlsym(handle, #name));   \
    if (library.api.name == nullptr && missing == nullptr) missing = #name;
    QUORVEL_LINALG_FUNCTIONS(QUORVEL_LINALG_RESOLVE)
#undef QUORVEL_LINALG_RESOLVE
    if (missing == nullptr && !detail::ResolveCblas(openblas)) missing = "a CBLAS function";
    if (missing != nullptr) {
        library.api = {};
        library.error = LinearAlgebraMissingMessage(kOpenBlas, std::string(missing) + " is missing from it");
    }
    return library;
}
#else
// Linked with the program (a statically linked batch command cannot load a
// library).
Library Load() {
    Library library;
#define QUORVEL_LINALG_ADDRESS(handle, name) library.api.name = &::name;
    QUORVEL_LINALG_FUNCTIONS(QUORVEL_LINALG_ADDRESS)
#undef QUORVEL_LINALG_ADDRESS
    return library;
}
#endif

std::atomic<int> wantedThreads{0};
std::atomic<bool> loaded{false};

const Library& Loaded() {
    static const Library library = [] {
        Library l = Load();
        if (l.error.empty()) {
            if (const int threads = wantedThreads.load(); threads > 0) l.api.openblas_set_num_threads(threads);
            loaded = true;
        }
        return l;
    }();
    return library;
}

// The loaded functions; only called after Available().
const Api& Blas() { return Loaded().api; }

bool FitsInt(std::size_t n) { return n <= static_cast<std::size_t>(INT_MAX); }
int Int(std::size_t n) { return static_cast<int>(n); }

}  // namespace

const std::string& LoadError() { return Loaded().error; }

bool Available() { return Loaded().error.empty(); }

void SetThreadCount(int threads) {
    wantedThreads = threads;
    if (loaded) Blas().openblas_set_num_threads(threads);
}

namespace {
std::mutex threadsMutex;
int holders = 0;
int savedThreads = 0;
}  // namespace

OneThread::OneThread() {
    if (!Available()) return;
    const std::lock_guard lock(threadsMutex);
    if (holders++ == 0) {
        savedThreads = Blas().openblas_get_num_threads();
        if (savedThreads != 1) Blas().openblas_set_num_threads(1);
    }
}

OneThread::~OneThread() {
    if (!Available()) return;
    const std::lock_guard lock(threadsMutex);
    if (--holders == 0 && savedThreads != 1) Blas().openblas_set_num_threads(savedThreads);
}

void Gemm(bool transposeA, bool transposeB, std::size_t m, std::size_t n, std::size_t k, double alpha,
          const double* a, std::size_t lda, const double* b, std::size_t ldb, double beta, double* c,
          std::size_t ldc) {
    const OneThread serial;
    if (m == 0 || n == 0) return;
    if (!Available()) {
        // Nothing a caller could take for a result.
        for (std::size_t i = 0; i < m; ++i)
            std::fill(c + i * ldc, c + i * ldc + n, std::numeric_limits<double>::quiet_NaN());
        return;
    }
    Blas().cblas_dgemm(CblasRowMajor, transposeA ? CblasTrans : CblasNoTrans, transposeB ? CblasTrans : CblasNoTrans,
                Int(m), Int(n), Int(k), alpha, a, Int(lda), b, Int(ldb), beta, c, Int(ldc));
}

namespace {

constexpr std::size_t kGuard = 8;
constexpr double kSentinel = -7.25e-301;
constexpr lapack_int kIntSentinel = -730121;

// n zeros and the guard.
template <typename T>
std::vector<T> Guarded(std::size_t n) {
    std::vector<T> v(n + kGuard, T{});
    std::fill(v.begin() + static_cast<std::ptrdiff_t>(n), v.end(),
              std::is_floating_point_v<T> ? static_cast<T>(kSentinel) : static_cast<T>(kIntSentinel));
    return v;
}

template <typename T>
bool GuardKept(const std::vector<T>& v) {
    const T sentinel = std::is_floating_point_v<T> ? static_cast<T>(kSentinel) : static_cast<T>(kIntSentinel);
    return std::all_of(v.end() - static_cast<std::ptrdiff_t>(kGuard), v.end(), [&](T x) { return x == sentinel; });
}

// The bidiagonal's k leading vectors by bisection and inverse iteration
// (dbdsvdx): z (2·small × columns) gets U_B over V_B, values the k values.
// Every array is sized from the routine's documentation and its source's
// use of them: S and Z may receive, per split block of the bidiagonal, the
// values of its doubled (Golub–Kahan) matrix that lie in the interval
// before they are cut back to that block's count, so S takes up to 2·small
// values and Z as many columns as the interval holds plus one. The
// caller makes sure the interval holds no zero value (then the column
// small + 1 is not used either) and says how many values it holds.
bool BidiagonalLeadingVectors(char uplo, std::size_t small, std::vector<double>& d, std::vector<double>& e,
                              std::size_t k, std::size_t inInterval, std::vector<double>& z,
                              std::vector<double>& values) {
    const std::size_t columns = std::min(2 * small, inInterval + 2);
    // Each array ends in a guard the routine must leave alone: a write past
    // the sizes above fails the call here instead of corrupting the heap
    // unseen (the sanitizers do not see into LAPACK, which is not built
    // with them).
    z = Guarded<double>(2 * small * columns);
    values = Guarded<double>(2 * small);
    std::vector<double> work = Guarded<double>(14 * small);
    std::vector<lapack_int> iwork = Guarded<lapack_int>(12 * small);
    lapack_int found = 0;
    // IL = 1 is the largest value.
    const bool made =
        Blas().LAPACKE_dbdsvdx_work(LAPACK_COL_MAJOR, uplo, 'V', 'I', Int(small), d.data(), e.data(), 0.0, 0.0, 1, Int(k),
                             &found, values.data(), z.data(), Int(2 * small), work.data(), iwork.data()) == 0;
    if (!GuardKept(z) || !GuardKept(values) || !GuardKept(work) || !GuardKept(iwork) || !made || found != Int(k))
        return false;
    // Largest first, whatever order the routine left them in.
    std::vector<std::size_t> order(k);
    for (std::size_t i = 0; i < k; ++i) order[i] = i;
    std::sort(order.begin(), order.end(), [&](std::size_t x, std::size_t y) { return values[x] > values[y]; });
    std::vector<double> sorted(2 * small * k);
    for (std::size_t i = 0; i < k; ++i)
        std::copy_n(z.begin() + static_cast<std::ptrdiff_t>(order[i] * 2 * small), 2 * small,
                    sorted.begin() + static_cast<std::ptrdiff_t>(i * 2 * small));
    z = std::move(sorted);
    return true;
}

// All the bidiagonal's vectors by QR iteration (dbdsqr): the way for a
// matrix whose k-th value is zero or close to it, where the interval of
// dbdsvdx reaches zero and holds the null space's values, which no bound
// from the values' count sizes. z as above, the k leading vectors in its
// first k columns, largest first.
bool BidiagonalAllVectors(char uplo, std::size_t small, std::vector<double>& d, std::vector<double>& e,
                          std::size_t k, std::vector<double>& z) {
    std::vector<double> vt(small * small, 0.0), ub(small * small, 0.0);
    for (std::size_t i = 0; i < small; ++i) vt[i * small + i] = ub[i * small + i] = 1.0;
    double none = 0;
    // B = U_B·S·V_Bᵀ: ub's columns are U_B's, vt's rows V_B's.
    if (Blas().LAPACKE_dbdsqr(LAPACK_COL_MAJOR, uplo, Int(small), Int(small), Int(small), 0, d.data(), e.data(), vt.data(),
                       Int(small), ub.data(), Int(small), &none, 1) != 0)
        return false;
    z.assign(2 * small * k, 0.0);
    for (std::size_t i = 0; i < k; ++i)
        for (std::size_t j = 0; j < small; ++j) {
            z[i * 2 * small + j] = ub[i * small + j];
            z[i * 2 * small + small + j] = vt[j * small + i];
        }
    return true;
}

// LAPACK's drivers scale a matrix whose largest element lies outside
// [√safe-minimum / ε, its inverse] before they reduce it (dgesvd's anrm
// test); a power of two keeps every element exact.
int ScaleExponent(std::size_t m, std::size_t n, const double* a, std::size_t lda) {
    double largest = 0;
    for (std::size_t c = 0; c < n; ++c)
        for (std::size_t r = 0; r < m; ++r) largest = std::max(largest, std::fabs(a[c * lda + r]));
    const double low = std::sqrt(std::numeric_limits<double>::min()) / std::numeric_limits<double>::epsilon();
    if (largest == 0 || (largest >= low && largest <= 1 / low)) return 0;
    int exponent = 0;
    std::frexp(largest, &exponent);
    return exponent;
}

}  // namespace

bool LeadingSvd(std::size_t m, std::size_t n, double* a, std::size_t lda, std::size_t k, double* s, double* u,
                double* v) {
    const OneThread serial;
    if (!Available()) return false;
    const std::size_t small = m < n ? m : n;
    if (small == 0 || k > small || lda < m || !FitsInt(m) || !FitsInt(n) || !FitsInt(lda) || !FitsInt(14 * small))
        return false;
    const int exponent = ScaleExponent(m, n, a, lda);
    if (exponent != 0)
        for (std::size_t c = 0; c < n; ++c)
            for (std::size_t r = 0; r < m; ++r) a[c * lda + r] = std::ldexp(a[c * lda + r], -exponent);
    // a = Q·B·Pᵀ, B bidiagonal (upper when m ≥ n).
    std::vector<double> d(small), e(small), tauq(small), taup(small);
    if (Blas().LAPACKE_dgebrd(LAPACK_COL_MAJOR, Int(m), Int(n), a, Int(lda), d.data(), e.data(), tauq.data(), taup.data()) != 0)
        return false;
    const char uplo = m >= n ? 'U' : 'L';
    std::copy(d.begin(), d.end(), s);
    {
        std::vector<double> ee = e;
        double none = 0;
        if (Blas().LAPACKE_dbdsqr(LAPACK_COL_MAJOR, uplo, Int(small), 0, 0, 0, s, ee.data(), &none, 1, &none, 1, &none, 1) != 0)
            return false;
    }
    if (exponent != 0)
        for (std::size_t i = 0; i < small; ++i) s[i] = std::ldexp(s[i], exponent);
    if (k == 0) return true;
    // dbdsvdx looks for the values of its doubled matrix within about
    // 2·s₁·ε·small of the k-th and first: a k-th value well above that keeps
    // zero out of the interval, and the values it may hold are counted with
    // a wider margin than dbdsvdx's own.
    const double margin = 64.0 * static_cast<double>(small) * std::numeric_limits<double>::epsilon() * s[0];
    std::vector<double> z, values;
    bool made = false;
    if (s[k - 1] > margin) {
        std::size_t inInterval = k;
        while (inInterval < small && s[inInterval] >= s[k - 1] - margin) ++inInterval;
        made = BidiagonalLeadingVectors(uplo, small, d, e, k, inInterval, z, values);
    } else {
        made = BidiagonalAllVectors(uplo, small, d, e, k, z);
    }
    if (!made) return false;
    // u = Q·[U_B; 0], v = P·[V_B; 0], from z's first k columns.
    std::fill(u, u + m * k, 0.0);
    std::fill(v, v + n * k, 0.0);
    for (std::size_t i = 0; i < k; ++i) {
        const double* column = z.data() + i * 2 * small;
        std::copy(column, column + small, u + i * m);
        std::copy(column + small, column + 2 * small, v + i * n);
    }
    return Blas().LAPACKE_dormbr(LAPACK_COL_MAJOR, 'Q', 'L', 'N', Int(m), Int(k), Int(n), a, Int(lda), tauq.data(), u,
                          Int(m)) == 0 &&
           Blas().LAPACKE_dormbr(LAPACK_COL_MAJOR, 'P', 'L', 'N', Int(n), Int(k), Int(m), a, Int(lda), taup.data(), v,
                          Int(n)) == 0;
}

bool ThinQr(std::size_t m, std::size_t q, double* a, double* r) {
    const OneThread serial;
    if (!Available()) return false;
    if (q == 0 || m < q || !FitsInt(m)) return false;
    std::vector<double> tau(q);
    if (Blas().LAPACKE_dgeqrf(LAPACK_COL_MAJOR, Int(m), Int(q), a, Int(m), tau.data()) != 0) return false;
    for (std::size_t i = 0; i < q; ++i)
        for (std::size_t j = 0; j < q; ++j) r[i * q + j] = j >= i ? a[j * m + i] : 0.0;
    return Blas().LAPACKE_dorgqr(LAPACK_COL_MAJOR, Int(m), Int(q), Int(q), a, Int(m), tau.data()) == 0;
}

bool SymmetricEigen(std::size_t n, double* a, double* values) {
    const OneThread serial;
    if (!Available()) return false;
    if (n == 0 || !FitsInt(n)) return false;
    // Column-major eigenvectors of the (symmetric) matrix are its rows read
    // row-major.
    return Blas().LAPACKE_dsyev(LAPACK_COL_MAJOR, 'V', 'U', Int(n), a, Int(n), values) == 0;
}

}  // namespace quorvel::linalg
