// GSL's BLAS calls (gsl_blas_*) go to CBLAS functions that its archive
// leaves to the program. OpenBLAS is loaded on first use (see
// linear_algebra.cpp), so the program defines them here: each forwards to
// OpenBLAS's own function, which ResolveCblas finds when the library is
// loaded; the fits' numbers are those of a program linked to OpenBLAS.
// The signatures are those of GSL's gsl_cblas.h (which the compiler holds
// these to); cblas_xerbla, which GSL's archive does not call, is left out.
// Built only when the linear algebra is loaded on first use; hidden, so
// that a process's other CBLAS users (NumPy) never land here.

#include <gsl/gsl_cblas.h>

#include <dlfcn.h>

#include "fitting/linear_algebra_loader.h"

namespace quorvel::linalg::detail {
namespace {

// One slot for each forward below, named as the CBLAS function without its cblas_ prefix: ddot
// holds the address of cblas_ddot. They are untyped because dlsym returns void*; the type comes
// back only at the call. All start null by constant initialisation, so they are null before any
// static constructor runs and stay so until ResolveCblas fills them.
void* sdsdot = nullptr;
void* dsdot = nullptr;
void* sdot = nullptr;
void* ddot = nullptr;
// The complex dot products are the _sub forms, which hand back their result through a pointer. The
// suffix has to stay in the slot, the table and the forward, since a CBLAS library may also export
// cblas_cdotu, which returns its result and has another signature.
void* cdotu_sub = nullptr;
void* cdotc_sub = nullptr;
void* zdotu_sub = nullptr;
void* zdotc_sub = nullptr;
void* snrm2 = nullptr;
void* sasum = nullptr;
void* dnrm2 = nullptr;
void* dasum = nullptr;
// Two type letters in front mean that the result and the elements differ: sc takes single complex
// numbers and gives a float, dz takes double complex numbers and gives a double.
void* scnrm2 = nullptr;
void* scasum = nullptr;
void* dznrm2 = nullptr;
void* dzasum = nullptr;
void* isamax = nullptr;
void* idamax = nullptr;
void* icamax = nullptr;
void* izamax = nullptr;
void* sswap = nullptr;
void* scopy = nullptr;
void* saxpy = nullptr;
void* dswap = nullptr;
void* dcopy = nullptr;
void* daxpy = nullptr;
void* cswap = nullptr;
void* ccopy = nullptr;
void* caxpy = nullptr;
void* zswap = nullptr;
void* zcopy = nullptr;
void* zaxpy = nullptr;
// The plane rotations are here for the two real types only, so there are no c or z slots in this
// group, unlike in the groups around it.
void* srotg = nullptr;
void* srotmg = nullptr;
void* srot = nullptr;
void* srotm = nullptr;
void* drotg = nullptr;
void* drotmg = nullptr;
void* drot = nullptr;
void* drotm = nullptr;
void* sscal = nullptr;
void* dscal = nullptr;
void* cscal = nullptr;
void* zscal = nullptr;
// These two scale a complex vector by a real factor, and are apart from cscal and zscal because
// the factor is passed differently: by value here, through a pointer there.
void* csscal = nullptr;
void* zdscal = nullptr;
// From here come the matrix-vector functions. The letters after the type tell the storage: ge is a
// full matrix, gb a band, tr a triangle, tb a banded triangle and tp a packed triangle. A name
// ending in mv multiplies, one ending in sv solves.
void* sgemv = nullptr;
void* sgbmv = nullptr;
void* strmv = nullptr;
void* stbmv = nullptr;
void* stpmv = nullptr;
void* strsv = nullptr;
void* stbsv = nullptr;
void* stpsv = nullptr;
void* dgemv = nullptr;
void* dgbmv = nullptr;
void* dtrmv = nullptr;
void* dtbmv = nullptr;
void* dtpmv = nullptr;
void* dtrsv = nullptr;
void* dtbsv = nullptr;
void* dtpsv = nullptr;
void* cgemv = nullptr;
void* cgbmv = nullptr;
void* ctrmv = nullptr;
void* ctbmv = nullptr;
void* ctpmv = nullptr;
void* ctrsv = nullptr;
void* ctbsv = nullptr;
void* ctpsv = nullptr;
void* zgemv = nullptr;
void* zgbmv = nullptr;
void* ztrmv = nullptr;
void* ztbmv = nullptr;
void* ztpmv = nullptr;
void* ztrsv = nullptr;
void* ztbsv = nullptr;
void* ztpsv = nullptr;
// Symmetric matrices for the real types, full (sy), banded (sb) or packed (sp), together with the
// rank-one and rank-two updates, whose names end in r and r2.
void* ssymv = nullptr;
void* ssbmv = nullptr;
void* sspmv = nullptr;
void* sger = nullptr;
void* ssyr = nullptr;
void* sspr = nullptr;
void* ssyr2 = nullptr;
void* sspr2 = nullptr;
void* dsymv = nullptr;
void* dsbmv = nullptr;
void* dspmv = nullptr;
void* dger = nullptr;
void* dsyr = nullptr;
void* dspr = nullptr;
void* dsyr2 = nullptr;
void* dspr2 = nullptr;
// For the complex types the symmetric group gives way to the Hermitian one (he, hb, hp), and the
// general rank-one update splits in two, with and without conjugation.
void* chemv = nullptr;
void* chbmv = nullptr;
void* chpmv = nullptr;
void* cgeru = nullptr;
void* cgerc = nullptr;
void* cher = nullptr;
void* chpr = nullptr;
void* cher2 = nullptr;
void* chpr2 = nullptr;
void* zhemv = nullptr;
void* zhbmv = nullptr;
void* zhpmv = nullptr;
void* zgeru = nullptr;
void* zgerc = nullptr;
void* zher = nullptr;
void* zhpr = nullptr;
void* zher2 = nullptr;
void* zhpr2 = nullptr;
// The matrix-matrix functions. Both complex types have the symmetric forms here too, so csymm and
// chemm are different operations and neither can stand in for the other.
void* sgemm = nullptr;
void* ssymm = nullptr;
void* ssyrk = nullptr;
void* ssyr2k = nullptr;
void* strmm = nullptr;
void* strsm = nullptr;
void* dgemm = nullptr;
void* dsymm = nullptr;
void* dsyrk = nullptr;
void* dsyr2k = nullptr;
void* dtrmm = nullptr;
void* dtrsm = nullptr;
void* cgemm = nullptr;
void* csymm = nullptr;
void* csyrk = nullptr;
void* csyr2k = nullptr;
void* ctrmm = nullptr;
void* ctrsm = nullptr;
void* zgemm = nullptr;
void* zsymm = nullptr;
void* zsyrk = nullptr;
void* zsyr2k = nullptr;
void* ztrmm = nullptr;
void* ztrsm = nullptr;
void* chemm = nullptr;
void* cherk = nullptr;
void* cher2k = nullptr;
void* zhemm = nullptr;
void* zherk = nullptr;
void* zher2k = nullptr;

// Ties a symbol's name to the slot that is to receive its address, so that one loop can fill slots
// that are separate variables.
struct Entry {
    // The full exported name with its cblas_ prefix, as dlsym compares it character by character.
    const char* name;
    // Points at the slot itself, not at the function, so that ResolveCblas can write through it.
    // Entry is const in the table, but that fixes only which slot is meant, not what the slot
    // holds.
    void** slot;
};
// One row for each slot, in the order of the slots and of the forwards. The compiler does not
// check this: a slot without a row would stay null while ResolveCblas still returned true, and a
// name beside the wrong slot would send one function's arguments to another. A new function
// therefore needs a slot, a row and a forward, all three with the same name.
const Entry kEntries[] = {
    {"cblas_sdsdot", &sdsdot},
    {"cblas_dsdot", &dsdot},
    {"cblas_sdot", &sdot},
    {"cblas_ddot", &ddot},
    {"cblas_cdotu_sub", &cdotu_sub},
    {"cblas_cdotc_sub", &cdotc_sub},
    {"cblas_zdotu_sub", &zdotu_sub},
    {"cblas_zdotc_sub", &zdotc_sub},
    {"cblas_snrm2", &snrm2},
    {"cblas_sasum", &sasum},
    {"cblas_dnrm2", &dnrm2},
    {"cblas_dasum", &dasum},
    {"cblas_scnrm2", &scnrm2},
    {"cblas_scasum", &scasum},
    {"cblas_dznrm2", &dznrm2},
    {"cblas_dzasum", &dzasum},
    {"cblas_isamax", &isamax},
    {"cblas_idamax", &idamax},
    {"cblas_icamax", &icamax},
    {"cblas_izamax", &izamax},
    {"cblas_sswap", &sswap},
    {"cblas_scopy", &scopy},
    {"cblas_saxpy", &saxpy},
    {"cblas_dswap", &dswap},
    {"cblas_dcopy", &dcopy},
    {"cblas_daxpy", &daxpy},
    {"cblas_cswap", &cswap},
    {"cblas_ccopy", &ccopy},
    {"cblas_caxpy", &caxpy},
    {"cblas_zswap", &zswap},
    {"cblas_zcopy", &zcopy},
    {"cblas_zaxpy", &zaxpy},
    {"cblas_srotg", &srotg},
    {"cblas_srotmg", &srotmg},
    {"cblas_srot", &srot},
    {"cblas_srotm", &srotm},
    {"cblas_drotg", &drotg},
    {"cblas_drotmg", &drotmg},
    {"cblas_drot", &drot},
    {"cblas_drotm", &drotm},
    {"cblas_sscal", &sscal},
    {"cblas_dscal", &dscal},
    {"cblas_cscal", &cscal},
    {"cblas_zscal", &zscal},
    {"cblas_csscal", &csscal},
    {"cblas_zdscal", &zdscal},
    {"cblas_sgemv", &sgemv},
    {"cblas_sgbmv", &sgbmv},
    {"cblas_strmv", &strmv},
    {"cblas_stbmv", &stbmv},
    {"cblas_stpmv", &stpmv},
    {"cblas_strsv", &strsv},
    {"cblas_stbsv", &stbsv},
    {"cblas_stpsv", &stpsv},
    {"cblas_dgemv", &dgemv},
    {"cblas_dgbmv", &dgbmv},
    {"cblas_dtrmv", &dtrmv},
    {"cblas_dtbmv", &dtbmv},
    {"cblas_dtpmv", &dtpmv},
    {"cblas_dtrsv", &dtrsv},
    {"cblas_dtbsv", &dtbsv},
    {"cblas_dtpsv", &dtpsv},
    {"cblas_cgemv", &cgemv},
    {"cblas_cgbmv", &cgbmv},
    {"cblas_ctrmv", &ctrmv},
    {"cblas_ctbmv", &ctbmv},
    {"cblas_ctpmv", &ctpmv},
    {"cblas_ctrsv", &ctrsv},
    {"cblas_ctbsv", &ctbsv},
    {"cblas_ctpsv", &ctpsv},
    {"cblas_zgemv", &zgemv},
    {"cblas_zgbmv", &zgbmv},
    {"cblas_ztrmv", &ztrmv},
    {"cblas_ztbmv", &ztbmv},
    {"cblas_ztpmv", &ztpmv},
    {"cblas_ztrsv", &ztrsv},
    {"cblas_ztbsv", &ztbsv},
    {"cblas_ztpsv", &ztpsv},
    {"cblas_ssymv", &ssymv},
    {"cblas_ssbmv", &ssbmv},
    {"cblas_sspmv", &sspmv},
    {"cblas_sger", &sger},
    {"cblas_ssyr", &ssyr},
    {"cblas_sspr", &sspr},
    {"cblas_ssyr2", &ssyr2},
    {"cblas_sspr2", &sspr2},
    {"cblas_dsymv", &dsymv},
    {"cblas_dsbmv", &dsbmv},
    {"cblas_dspmv", &dspmv},
    {"cblas_dger", &dger},
    {"cblas_dsyr", &dsyr},
    {"cblas_dspr", &dspr},
    {"cblas_dsyr2", &dsyr2},
    {"cblas_dspr2", &dspr2},
    {"cblas_chemv", &chemv},
    {"cblas_chbmv", &chbmv},
    {"cblas_chpmv", &chpmv},
    {"cblas_cgeru", &cgeru},
    {"cblas_cgerc", &cgerc},
    {"cblas_cher", &cher},
    {"cblas_chpr", &chpr},
    {"cblas_cher2", &cher2},
    {"cblas_chpr2", &chpr2},
    {"cblas_zhemv", &zhemv},
    {"cblas_zhbmv", &zhbmv},
    {"cblas_zhpmv", &zhpmv},
    {"cblas_zgeru", &zgeru},
    {"cblas_zgerc", &zgerc},
    {"cblas_zher", &zher},
    {"cblas_zhpr", &zhpr},
    {"cblas_zher2", &zher2},
    {"cblas_zhpr2", &zhpr2},
    {"cblas_sgemm", &sgemm},
    {"cblas_ssymm", &ssymm},
    {"cblas_ssyrk", &ssyrk},
    {"cblas_ssyr2k", &ssyr2k},
    {"cblas_strmm", &strmm},
    {"cblas_strsm", &strsm},
    {"cblas_dgemm", &dgemm},
    {"cblas_dsymm", &dsymm},
    {"cblas_dsyrk", &dsyrk},
    {"cblas_dsyr2k", &dsyr2k},
    {"cblas_dtrmm", &dtrmm},
    {"cblas_dtrsm", &dtrsm},
    {"cblas_cgemm", &cgemm},
    {"cblas_csymm", &csymm},
    {"cblas_csyrk", &csyrk},
    {"cblas_csyr2k", &csyr2k},
    {"cblas_ctrmm", &ctrmm},
    {"cblas_ctrsm", &ctrsm},
    {"cblas_zgemm", &zgemm},
    {"cblas_zsymm", &zsymm},
    {"cblas_zsyrk", &zsyrk},
    {"cblas_zsyr2k", &zsyr2k},
    {"cblas_ztrmm", &ztrmm},
    {"cblas_ztrsm", &ztrsm},
    {"cblas_chemm", &chemm},
    {"cblas_cherk", &cherk},
    {"cblas_cher2k", &cher2k},
    {"cblas_zhemm", &zhemm},
    {"cblas_zherk", &zherk},
    {"cblas_zher2k", &zher2k},
};

}  // namespace

// Fills the slots from an open library and returns true only when every name in the table was
// found. The handle must lead to OpenBLAS's functions: a slot holding the address of a definition
// below would make that forward call itself without end. The library must also stay loaded for as
// long as a forward may be called, since the slots keep bare addresses into it.
bool ResolveCblas(void* library) {
    // The slots are plain pointers written without a lock, so the loop must have ended before
    // another thread calls a forward. Running it again with the same library writes the same
    // addresses.
    for (const Entry& entry : kEntries) {
        *entry.slot = ::dlsym(library, entry.name);
        // Stops at the first name not found. The slots before it then hold addresses, this one is
        // null and the later ones keep what they had, so after false the set is only partly filled
        // and no forward should be used.
        if (*entry.slot == nullptr) return false;
    }
    // Reached only with no null slot among the table's rows. This is what lets the forwards call
    // through their slots without a test of their own.
    return true;
}

}  // namespace quorvel::linalg::detail

namespace d = quorvel::linalg::detail;

extern "C" {
// The pattern of all the forwards: decltype takes the function's type from GSL's declaration
// without calling anything, the cast gives that type to the slot's address, and the arguments go
// on unchanged and in order. It needs ResolveCblas to have returned true first. Here alpha is an
// offset, not a factor: with alpha 0.5, X {1, 2} and Y {3, 4} the result is 0.5 + 3 + 8 = 11.5.
float cblas_sdsdot(const int N, const float alpha, const float *X, const int incX, const float *Y, const int incY) { return reinterpret_cast<decltype(&cblas_sdsdot)>(d::sdsdot)(N, alpha, X, incX, Y, incY); }
// Takes floats but returns a double, so that the sum keeps its precision. The return type is part
// of the type taken by decltype; a cast to sdot's type would read the returned value wrongly.
double cblas_dsdot(const int N, const float *X, const int incX, const float *Y, const int incY) { return reinterpret_cast<decltype(&cblas_dsdot)>(d::dsdot)(N, X, incX, Y, incY); }
float cblas_sdot(const int N, const float *X, const int incX, const float *Y, const int incY) { return reinterpret_cast<decltype(&cblas_sdot)>(d::sdot)(N, X, incX, Y, incY); }
// N counts the elements used, not the length of the arrays. With N 3 and incX 2 the elements read
// are X[0], X[2] and X[4], so X needs at least five. A negative increment walks the same elements
// from the far end.
double cblas_ddot(const int N, const double *X, const int incX, const double *Y, const int incY) { return reinterpret_cast<decltype(&cblas_ddot)>(d::ddot)(N, X, incX, Y, incY); }
// Complex vectors come as void pointers to pairs of real and imaginary parts. The result goes to
// dotu, which must have room for one such pair of floats. Nothing is conjugated: 1+2i times 3+4i
// gives -5+10i.
void cblas_cdotu_sub(const int N, const void *X, const int incX, const void *Y, const int incY, void *dotu) { reinterpret_cast<decltype(&cblas_cdotu_sub)>(d::cdotu_sub)(N, X, incX, Y, incY, dotu); }
// Conjugates X, not Y, before multiplying, so the order of the vectors matters: X 1+2i and Y 3+4i
// give 11-2i, and exchanging them gives 11+2i.
void cblas_cdotc_sub(const int N, const void *X, const int incX, const void *Y, const int incY, void *dotc) { reinterpret_cast<decltype(&cblas_cdotc_sub)>(d::cdotc_sub)(N, X, incX, Y, incY, dotc); }
// The same C++ type as the single precision form, since all the data are void pointers. The
// compiler would accept cdotu_sub's slot here, and the doubles would then be read as floats; only
// the matching names keep the two apart.
void cblas_zdotu_sub(const int N, const void *X, const int incX, const void *Y, const int incY, void *dotu) { reinterpret_cast<decltype(&cblas_zdotu_sub)>(d::zdotu_sub)(N, X, incX, Y, incY, dotu); }
void cblas_zdotc_sub(const int N, const void *X, const int incX, const void *Y, const int incY, void *dotc) { reinterpret_cast<decltype(&cblas_zdotc_sub)>(d::zdotc_sub)(N, X, incX, Y, incY, dotc); }
// The Euclidean length: {3, 4} gives 5. It takes one vector only, so there is a single increment.
float cblas_snrm2(const int N, const float *X, const int incX) { return reinterpret_cast<decltype(&cblas_snrm2)>(d::snrm2)(N, X, incX); }
// Adds absolute values, so {3, -4} gives 7 where snrm2 gives 5.
float cblas_sasum(const int N, const float *X, const int incX) { return reinterpret_cast<decltype(&cblas_sasum)>(d::sasum)(N, X, incX); }
double cblas_dnrm2(const int N, const double *X, const int incX) { return reinterpret_cast<decltype(&cblas_dnrm2)>(d::dnrm2)(N, X, incX); }
double cblas_dasum(const int N, const double *X, const int incX) { return reinterpret_cast<decltype(&cblas_dasum)>(d::dasum)(N, X, incX); }
// The result is a real float although the elements are complex: one element 3+4i gives 5. N counts
// complex numbers, so N 1 reads two floats.
float cblas_scnrm2(const int N, const void *X, const int incX) { return reinterpret_cast<decltype(&cblas_scnrm2)>(d::scnrm2)(N, X, incX); }
// Adds the absolute real and imaginary parts rather than the moduli, so the one element 3+4i gives
// 7 and not 5.
float cblas_scasum(const int N, const void *X, const int incX) { return reinterpret_cast<decltype(&cblas_scasum)>(d::scasum)(N, X, incX); }
double cblas_dznrm2(const int N, const void *X, const int incX) { return reinterpret_cast<decltype(&cblas_dznrm2)>(d::dznrm2)(N, X, incX); }
// As with scasum the parts are added separately; here they are read as doubles, so N complex
// elements take up 16 times N bytes when incX is 1.
double cblas_dzasum(const int N, const void *X, const int incX) { return reinterpret_cast<decltype(&cblas_dzasum)>(d::dzasum)(N, X, incX); }
// Returns a position counted from zero, unlike the Fortran routine's count from one: {1, -7, 3}
// gives 1. The comparison is by absolute value, so the element at that position can be negative.
// It is a position in steps of incX, so the element itself is X[result * incX].
CBLAS_INDEX cblas_isamax(const int N, const float *X, const int incX) { return reinterpret_cast<decltype(&cblas_isamax)>(d::isamax)(N, X, incX); }
CBLAS_INDEX cblas_idamax(const int N, const double *X, const int incX) { return reinterpret_cast<decltype(&cblas_idamax)>(d::idamax)(N, X, incX); }
// Elements are ranked by the sum of their absolute parts, not by modulus: 3+4i counts as 7 and
// wins over 6+0i, although its modulus is 5. The position returned counts complex elements, not
// floats.
CBLAS_INDEX cblas_icamax(const int N, const void *X, const int incX) { return reinterpret_cast<decltype(&cblas_icamax)>(d::icamax)(N, X, incX); }
CBLAS_INDEX cblas_izamax(const int N, const void *X, const int incX) { return reinterpret_cast<decltype(&cblas_izamax)>(d::izamax)(N, X, incX); }
// Both vectors are written, which is why neither pointer is const. They should not overlap.
void cblas_sswap(const int N, float *X, const int incX, float *Y, const int incY) { reinterpret_cast<decltype(&cblas_sswap)>(d::sswap)(N, X, incX, Y, incY); }
// The source comes first and the destination second, the reverse of memcpy. The increments are
// separate, so a matrix column can be copied into a dense vector by giving incX the row length and
// incY 1.
void cblas_scopy(const int N, const float *X, const int incX, float *Y, const int incY) { reinterpret_cast<decltype(&cblas_scopy)>(d::scopy)(N, X, incX, Y, incY); }
// Adds alpha times X to Y and leaves the sum in Y: alpha 2, X {1, 2} and Y {10, 20} give Y {12,
// 24}. Y must therefore hold its starting values before the call.
void cblas_saxpy(const int N, const float alpha, const float *X, const int incX, float *Y, const int incY) { reinterpret_cast<decltype(&cblas_saxpy)>(d::saxpy)(N, alpha, X, incX, Y, incY); }
void cblas_dswap(const int N, double *X, const int incX, double *Y, const int incY) { reinterpret_cast<decltype(&cblas_dswap)>(d::dswap)(N, X, incX, Y, incY); }
void cblas_dcopy(const int N, const double *X, const int incX, double *Y, const int incY) { reinterpret_cast<decltype(&cblas_dcopy)>(d::dcopy)(N, X, incX, Y, incY); }
// Here alpha is a double by value, which travels differently from the pointer that the complex
// forms take for the same argument.
void cblas_daxpy(const int N, const double alpha, const double *X, const int incX, double *Y, const int incY) { reinterpret_cast<decltype(&cblas_daxpy)>(d::daxpy)(N, alpha, X, incX, Y, incY); }
// N and the increments count complex numbers: incX 2 moves on by four floats, not two.
void cblas_cswap(const int N, void *X, const int incX, void *Y, const int incY) { reinterpret_cast<decltype(&cblas_cswap)>(d::cswap)(N, X, incX, Y, incY); }
void cblas_ccopy(const int N, const void *X, const int incX, void *Y, const int incY) { reinterpret_cast<decltype(&cblas_ccopy)>(d::ccopy)(N, X, incX, Y, incY); }
// The complex factor is passed by address, as a pair of floats that has to live only until the
// call returns. With alpha {0, 1}, which is i, an X of 1+2i adds -2+1i to Y.
void cblas_caxpy(const int N, const void *alpha, const void *X, const int incX, void *Y, const int incY) { reinterpret_cast<decltype(&cblas_caxpy)>(d::caxpy)(N, alpha, X, incX, Y, incY); }
void cblas_zswap(const int N, void *X, const int incX, void *Y, const int incY) { reinterpret_cast<decltype(&cblas_zswap)>(d::zswap)(N, X, incX, Y, incY); }
void cblas_zcopy(const int N, const void *X, const int incX, void *Y, const int incY) { reinterpret_cast<decltype(&cblas_zcopy)>(d::zcopy)(N, X, incX, Y, incY); }
// alpha must point to two doubles. As the parameter is void, a pointer to a single double would
// compile, and the imaginary part would be read from whatever lies after it.
void cblas_zaxpy(const int N, const void *alpha, const void *X, const int incX, void *Y, const int incY) { reinterpret_cast<decltype(&cblas_zaxpy)>(d::zaxpy)(N, alpha, X, incX, Y, incY); }
// Both inputs are overwritten. With a 3 and b 4 the rotation is c 0.6 and s 0.8, a becomes the
// length 5, and b becomes a value from which c and s can be rebuilt, not zero. A caller that still
// needs a or b must keep copies.
void cblas_srotg(float *a, float *b, float *c, float *s) { reinterpret_cast<decltype(&cblas_srotg)>(d::srotg)(a, b, c, s); }
// Only b2 is passed by value, as it is only read; d1, d2 and b1 are updated in place. P must have
// room for five floats: a flag that tells the matrix's form, then its four entries.
void cblas_srotmg(float *d1, float *d2, float *b1, const float b2, float *P) { reinterpret_cast<decltype(&cblas_srotmg)>(d::srotmg)(d1, d2, b1, b2, P); }
// Turns each pair (x, y) into (c*x + s*y, c*y - s*x). With c 0.6 and s 0.8 the pair (3, 4) becomes
// (5, 0), which is how the output of srotg clears an element.
void cblas_srot(const int N, float *X, const int incX, float *Y, const int incY, const float c, const float s) { reinterpret_cast<decltype(&cblas_srot)>(d::srot)(N, X, incX, Y, incY, c, s); }
// P is the five-element array that srotmg fills, and is only read here. Its flag decides which of
// the entries count, so P should be passed on whole and unchanged.
void cblas_srotm(const int N, float *X, const int incX, float *Y, const int incY, const float *P) { reinterpret_cast<decltype(&cblas_srotm)>(d::srotm)(N, X, incX, Y, incY, P); }
void cblas_drotg(double *a, double *b, double *c, double *s) { reinterpret_cast<decltype(&cblas_drotg)>(d::drotg)(a, b, c, s); }
// Fills P with doubles for drotm. The arrays of srotmg and drotmg are not interchangeable, but
// here the pointers are typed, so the compiler refuses a mix.
void cblas_drotmg(double *d1, double *d2, double *b1, const double b2, double *P) { reinterpret_cast<decltype(&cblas_drotmg)>(d::drotmg)(d1, d2, b1, b2, P); }
void cblas_drot(const int N, double *X, const int incX, double *Y, const int incY, const double c, const double s) { reinterpret_cast<decltype(&cblas_drot)>(d::drot)(N, X, incX, Y, incY, c, s); }
// Changes both X and Y, as drot does, but by the general two by two matrix in P instead of a c and
// s pair.
void cblas_drotm(const int N, double *X, const int incX, double *Y, const int incY, const double *P) { reinterpret_cast<decltype(&cblas_drotm)>(d::drotm)(N, X, incX, Y, incY, P); }
// Works in place: X is both input and result, so there is no second vector.
void cblas_sscal(const int N, const float alpha, float *X, const int incX) { reinterpret_cast<decltype(&cblas_sscal)>(d::sscal)(N, alpha, X, incX); }
void cblas_dscal(const int N, const double alpha, double *X, const int incX) { reinterpret_cast<decltype(&cblas_dscal)>(d::dscal)(N, alpha, X, incX); }
// The factor is complex and comes by address, so both parts of each element can mix: alpha i turns
// 1+2i into -2+1i.
void cblas_cscal(const int N, const void *alpha, void *X, const int incX) { reinterpret_cast<decltype(&cblas_cscal)>(d::cscal)(N, alpha, X, incX); }
void cblas_zscal(const int N, const void *alpha, void *X, const int incX) { reinterpret_cast<decltype(&cblas_zscal)>(d::zscal)(N, alpha, X, incX); }
// The factor is a real float by value, so 2 turns 1+2i into 2+4i. Its type differs from cscal's
// just in this argument, and a call through the wrong one would take a number for an address.
void cblas_csscal(const int N, const float alpha, void *X, const int incX) { reinterpret_cast<decltype(&cblas_csscal)>(d::csscal)(N, alpha, X, incX); }
// alpha is a double, in keeping with the precision of the elements, although X itself is untyped.
void cblas_zdscal(const int N, const double alpha, void *X, const int incX) { reinterpret_cast<decltype(&cblas_zdscal)>(d::zdscal)(N, alpha, X, incX); }
// Puts alpha * op(A) * X + beta * Y into Y. M and N are the size of A as stored, before TransA is
// applied: a 2 by 3 matrix used transposed still has M 2 and N 3, but X then needs 2 elements and
// Y 3.
void cblas_sgemv(const enum CBLAS_ORDER order, const enum CBLAS_TRANSPOSE TransA, const int M, const int N, const float alpha, const float *A, const int lda, const float *X, const int incX, const float beta, float *Y, const int incY) { reinterpret_cast<decltype(&cblas_sgemv)>(d::sgemv)(order, TransA, M, N, alpha, A, lda, X, incX, beta, Y, incY); }
// KL and KU are the numbers of diagonals kept below and above the main one, and A holds only
// those. lda must be at least KL + KU + 1, so a tridiagonal matrix, with 1 and 1, needs 3.
void cblas_sgbmv(const enum CBLAS_ORDER order, const enum CBLAS_TRANSPOSE TransA, const int M, const int N, const int KL, const int KU, const float alpha, const float *A, const int lda, const float *X, const int incX, const float beta, float *Y, const int incY) { reinterpret_cast<decltype(&cblas_sgbmv)>(d::sgbmv)(order, TransA, M, N, KL, KU, alpha, A, lda, X, incX, beta, Y, incY); }
// Multiplies in place, so the product replaces X. Only the triangle named by Uplo is read, and
// with CblasUnit in Diag the diagonal is taken as ones and not read either.
void cblas_strmv(const enum CBLAS_ORDER order, const enum CBLAS_UPLO Uplo, const enum CBLAS_TRANSPOSE TransA, const enum CBLAS_DIAG Diag, const int N, const float *A, const int lda, float *X, const int incX) { reinterpret_cast<decltype(&cblas_strmv)>(d::strmv)(order, Uplo, TransA, Diag, N, A, lda, X, incX); }
// K is the number of diagonals beside the main one, all on the side named by Uplo, so lda has to
// be at least K + 1.
void cblas_stbmv(const enum CBLAS_ORDER order, const enum CBLAS_UPLO Uplo, const enum CBLAS_TRANSPOSE TransA, const enum CBLAS_DIAG Diag, const int N, const int K, const float *A, const int lda, float *X, const int incX) { reinterpret_cast<decltype(&cblas_stbmv)>(d::stbmv)(order, Uplo, TransA, Diag, N, K, A, lda, X, incX); }
// Ap is the triangle stored without gaps, N * (N + 1) / 2 elements, which is 6 for N 3. There are
// no unused places in it, hence no lda.
void cblas_stpmv(const enum CBLAS_ORDER order, const enum CBLAS_UPLO Uplo, const enum CBLAS_TRANSPOSE TransA, const enum CBLAS_DIAG Diag, const int N, const float *Ap, float *X, const int incX) { reinterpret_cast<decltype(&cblas_stpmv)>(d::stpmv)(order, Uplo, TransA, Diag, N, Ap, X, incX); }
// Solves for the vector that A maps to X, and overwrites X with it. For the lower triangle {2; 1,
// 4} and X {2, 9} the first unknown is 1 and the second (9 - 1) / 4 = 2. No test for a singular
// matrix is made, so a zero on the diagonal must be ruled out by the caller.
void cblas_strsv(const enum CBLAS_ORDER order, const enum CBLAS_UPLO Uplo, const enum CBLAS_TRANSPOSE TransA, const enum CBLAS_DIAG Diag, const int N, const float *A, const int lda, float *X, const int incX) { reinterpret_cast<decltype(&cblas_strsv)>(d::strsv)(order, Uplo, TransA, Diag, N, A, lda, X, incX); }
// Takes the same band layout as stbmv, so the two undo each other when given the same A, up to
// rounding.
void cblas_stbsv(const enum CBLAS_ORDER order, const enum CBLAS_UPLO Uplo, const enum CBLAS_TRANSPOSE TransA, const enum CBLAS_DIAG Diag, const int N, const int K, const float *A, const int lda, float *X, const int incX) { reinterpret_cast<decltype(&cblas_stbsv)>(d::stbsv)(order, Uplo, TransA, Diag, N, K, A, lda, X, incX); }
void cblas_stpsv(const enum CBLAS_ORDER order, const enum CBLAS_UPLO Uplo, const enum CBLAS_TRANSPOSE TransA, const enum CBLAS_DIAG Diag, const int N, const float *Ap, float *X, const int incX) { reinterpret_cast<decltype(&cblas_stpsv)>(d::stpsv)(order, Uplo, TransA, Diag, N, Ap, X, incX); }
// lda is the distance between the starts of two rows when order is CblasRowMajor, and may exceed
// N. With N 3 and lda 5 the second row begins at A[5], which is how a block inside a wider matrix
// is passed without copying.
void cblas_dgemv(const enum CBLAS_ORDER order, const enum CBLAS_TRANSPOSE TransA, const int M, const int N, const double alpha, const double *A, const int lda, const double *X, const int incX, const double beta, double *Y, const int incY) { reinterpret_cast<decltype(&cblas_dgemv)>(d::dgemv)(order, TransA, M, N, alpha, A, lda, X, incX, beta, Y, incY); }
void cblas_dgbmv(const enum CBLAS_ORDER order, const enum CBLAS_TRANSPOSE TransA, const int M, const int N, const int KL, const int KU, const double alpha, const double *A, const int lda, const double *X, const int incX, const double beta, double *Y, const int incY) { reinterpret_cast<decltype(&cblas_dgbmv)>(d::dgbmv)(order, TransA, M, N, KL, KU, alpha, A, lda, X, incX, beta, Y, incY); }
// With CblasColMajor the same memory is read as the transposed matrix, so order and Uplo belong
// together: a row-major upper triangle is a column-major lower one.
void cblas_dtrmv(const enum CBLAS_ORDER order, const enum CBLAS_UPLO Uplo, const enum CBLAS_TRANSPOSE TransA, const enum CBLAS_DIAG Diag, const int N, const double *A, const int lda, double *X, const int incX) { reinterpret_cast<decltype(&cblas_dtrmv)>(d::dtrmv)(order, Uplo, TransA, Diag, N, A, lda, X, incX); }
void cblas_dtbmv(const enum CBLAS_ORDER order, const enum CBLAS_UPLO Uplo, const enum CBLAS_TRANSPOSE TransA, const enum CBLAS_DIAG Diag, const int N, const int K, const double *A, const int lda, double *X, const int incX) { reinterpret_cast<decltype(&cblas_dtbmv)>(d::dtbmv)(order, Uplo, TransA, Diag, N, K, A, lda, X, incX); }
void cblas_dtpmv(const enum CBLAS_ORDER order, const enum CBLAS_UPLO Uplo, const enum CBLAS_TRANSPOSE TransA, const enum CBLAS_DIAG Diag, const int N, const double *Ap, double *X, const int incX) { reinterpret_cast<decltype(&cblas_dtpmv)>(d::dtpmv)(order, Uplo, TransA, Diag, N, Ap, X, incX); }
// Needs the right-hand side in X before the call and leaves the solution there. A caller that
// wants to check the residual afterwards has to keep a copy of the right-hand side.
void cblas_dtrsv(const enum CBLAS_ORDER order, const enum CBLAS_UPLO Uplo, const enum CBLAS_TRANSPOSE TransA, const enum CBLAS_DIAG Diag, const int N, const double *A, const int lda, double *X, const int incX) { reinterpret_cast<decltype(&cblas_dtrsv)>(d::dtrsv)(order, Uplo, TransA, Diag, N, A, lda, X, incX); }
void cblas_dtbsv(const enum CBLAS_ORDER order, const enum CBLAS_UPLO Uplo, const enum CBLAS_TRANSPOSE TransA, const enum CBLAS_DIAG Diag, const int N, const int K, const double *A, const int lda, double *X, const int incX) { reinterpret_cast<decltype(&cblas_dtbsv)>(d::dtbsv)(order, Uplo, TransA, Diag, N, K, A, lda, X, incX); }
// In a row-major lower triangle the element in row i and column j, both from zero, is at Ap[i * (i
// + 1) / 2 + j]: row 2, column 1 is Ap[4]. An upper triangle is laid out differently, so Uplo must
// match the way Ap was filled.
void cblas_dtpsv(const enum CBLAS_ORDER order, const enum CBLAS_UPLO Uplo, const enum CBLAS_TRANSPOSE TransA, const enum CBLAS_DIAG Diag, const int N, const double *Ap, double *X, const int incX) { reinterpret_cast<decltype(&cblas_dtpsv)>(d::dtpsv)(order, Uplo, TransA, Diag, N, Ap, X, incX); }
// alpha and beta are addresses of complex numbers, as are A and X of their elements. All four are
// const void pointers, so the compiler would not notice if two of them changed places; their order
// here must follow the declaration.
void cblas_cgemv(const enum CBLAS_ORDER order, const enum CBLAS_TRANSPOSE TransA, const int M, const int N, const void *alpha, const void *A, const int lda, const void *X, const int incX, const void *beta, void *Y, const int incY) { reinterpret_cast<decltype(&cblas_cgemv)>(d::cgemv)(order, TransA, M, N, alpha, A, lda, X, incX, beta, Y, incY); }
// KL and KU are plain ints side by side, another pair that could be exchanged without a compiler
// error. lda counts complex elements.
void cblas_cgbmv(const enum CBLAS_ORDER order, const enum CBLAS_TRANSPOSE TransA, const int M, const int N, const int KL, const int KU, const void *alpha, const void *A, const int lda, const void *X, const int incX, const void *beta, void *Y, const int incY) { reinterpret_cast<decltype(&cblas_cgbmv)>(d::cgbmv)(order, TransA, M, N, KL, KU, alpha, A, lda, X, incX, beta, Y, incY); }
// For complex matrices CblasConjTrans differs from CblasTrans, as it also conjugates the elements;
// for the real functions the two mean the same.
void cblas_ctrmv(const enum CBLAS_ORDER order, const enum CBLAS_UPLO Uplo, const enum CBLAS_TRANSPOSE TransA, const enum CBLAS_DIAG Diag, const int N, const void *A, const int lda, void *X, const int incX) { reinterpret_cast<decltype(&cblas_ctrmv)>(d::ctrmv)(order, Uplo, TransA, Diag, N, A, lda, X, incX); }
void cblas_ctbmv(const enum CBLAS_ORDER order, const enum CBLAS_UPLO Uplo, const enum CBLAS_TRANSPOSE TransA, const enum CBLAS_DIAG Diag, const int N, const int K, const void *A, const int lda, void *X, const int incX) { reinterpret_cast<decltype(&cblas_ctbmv)>(d::ctbmv)(order, Uplo, TransA, Diag, N, K, A, lda, X, incX); }
void cblas_ctpmv(const enum CBLAS_ORDER order, const enum CBLAS_UPLO Uplo, const enum CBLAS_TRANSPOSE TransA, const enum CBLAS_DIAG Diag, const int N, const void *Ap, void *X, const int incX) { reinterpret_cast<decltype(&cblas_ctpmv)>(d::ctpmv)(order, Uplo, TransA, Diag, N, Ap, X, incX); }
// As in the real form X is overwritten and the diagonal is used as a divisor unless Diag is
// CblasUnit.
void cblas_ctrsv(const enum CBLAS_ORDER order, const enum CBLAS_UPLO Uplo, const enum CBLAS_TRANSPOSE TransA, const enum CBLAS_DIAG Diag, const int N, const void *A, const int lda, void *X, const int incX) { reinterpret_cast<decltype(&cblas_ctrsv)>(d::ctrsv)(order, Uplo, TransA, Diag, N, A, lda, X, incX); }
void cblas_ctbsv(const enum CBLAS_ORDER order, const enum CBLAS_UPLO Uplo, const enum CBLAS_TRANSPOSE TransA, const enum CBLAS_DIAG Diag, const int N, const int K, const void *A, const int lda, void *X, const int incX) { reinterpret_cast<decltype(&cblas_ctbsv)>(d::ctbsv)(order, Uplo, TransA, Diag, N, K, A, lda, X, incX); }
// The packed length is counted in complex numbers: N 3 means 6 elements, and so 12 floats.
void cblas_ctpsv(const enum CBLAS_ORDER order, const enum CBLAS_UPLO Uplo, const enum CBLAS_TRANSPOSE TransA, const enum CBLAS_DIAG Diag, const int N, const void *Ap, void *X, const int incX) { reinterpret_cast<decltype(&cblas_ctpsv)>(d::ctpsv)(order, Uplo, TransA, Diag, N, Ap, X, incX); }
// Every pointer in the list must lead to doubles in pairs, also the scalars. The signature is the
// same as that of cgemv, so the slot's name alone decides the precision.
void cblas_zgemv(const enum CBLAS_ORDER order, const enum CBLAS_TRANSPOSE TransA, const int M, const int N, const void *alpha, const void *A, const int lda, const void *X, const int incX, const void *beta, void *Y, const int incY) { reinterpret_cast<decltype(&cblas_zgemv)>(d::zgemv)(order, TransA, M, N, alpha, A, lda, X, incX, beta, Y, incY); }
void cblas_zgbmv(const enum CBLAS_ORDER order, const enum CBLAS_TRANSPOSE TransA, const int M, const int N, const int KL, const int KU, const void *alpha, const void *A, const int lda, const void *X, const int incX, const void *beta, void *Y, const int incY) { reinterpret_cast<decltype(&cblas_zgbmv)>(d::zgbmv)(order, TransA, M, N, KL, KU, alpha, A, lda, X, incX, beta, Y, incY); }
void cblas_ztrmv(const enum CBLAS_ORDER order, const enum CBLAS_UPLO Uplo, const enum CBLAS_TRANSPOSE TransA, const enum CBLAS_DIAG Diag, const int N, const void *A, const int lda, void *X, const int incX) { reinterpret_cast<decltype(&cblas_ztrmv)>(d::ztrmv)(order, Uplo, TransA, Diag, N, A, lda, X, incX); }
void cblas_ztbmv(const enum CBLAS_ORDER order, const enum CBLAS_UPLO Uplo, const enum CBLAS_TRANSPOSE TransA, const enum CBLAS_DIAG Diag, const int N, const int K, const void *A, const int lda, void *X, const int incX) { reinterpret_cast<decltype(&cblas_ztbmv)>(d::ztbmv)(order, Uplo, TransA, Diag, N, K, A, lda, X, incX); }
// Ap and X are both void pointers, but only X is written; passing them in the other order would be
// stopped by the const on the matrix.
void cblas_ztpmv(const enum CBLAS_ORDER order, const enum CBLAS_UPLO Uplo, const enum CBLAS_TRANSPOSE TransA, const enum CBLAS_DIAG Diag, const int N, const void *Ap, void *X, const int incX) { reinterpret_cast<decltype(&cblas_ztpmv)>(d::ztpmv)(order, Uplo, TransA, Diag, N, Ap, X, incX); }
void cblas_ztrsv(const enum CBLAS_ORDER order, const enum CBLAS_UPLO Uplo, const enum CBLAS_TRANSPOSE TransA, const enum CBLAS_DIAG Diag, const int N, const void *A, const int lda, void *X, const int incX) { reinterpret_cast<decltype(&cblas_ztrsv)>(d::ztrsv)(order, Uplo, TransA, Diag, N, A, lda, X, incX); }
void cblas_ztbsv(const enum CBLAS_ORDER order, const enum CBLAS_UPLO Uplo, const enum CBLAS_TRANSPOSE TransA, const enum CBLAS_DIAG Diag, const int N, const int K, const void *A, const int lda, void *X, const int incX) { reinterpret_cast<decltype(&cblas_ztbsv)>(d::ztbsv)(order, Uplo, TransA, Diag, N, K, A, lda, X, incX); }
// The last of the triangular group. N 0 is an empty system with nothing to solve, and X is then
// left alone.
void cblas_ztpsv(const enum CBLAS_ORDER order, const enum CBLAS_UPLO Uplo, const enum CBLAS_TRANSPOSE TransA, const enum CBLAS_DIAG Diag, const int N, const void *Ap, void *X, const int incX) { reinterpret_cast<decltype(&cblas_ztpsv)>(d::ztpsv)(order, Uplo, TransA, Diag, N, Ap, X, incX); }
// A equals its own transpose, so there is no TransA, one size N is enough, and only the triangle
// named by Uplo is read. The other triangle may hold anything.
void cblas_ssymv(const enum CBLAS_ORDER order, const enum CBLAS_UPLO Uplo, const int N, const float alpha, const float *A, const int lda, const float *X, const int incX, const float beta, float *Y, const int incY) { reinterpret_cast<decltype(&cblas_ssymv)>(d::ssymv)(order, Uplo, N, alpha, A, lda, X, incX, beta, Y, incY); }
// Keeps K diagonals on one side only, as those on the other side are their mirror image. lda is
// therefore at least K + 1, not 2 * K + 1 as the same matrix would need in sgbmv.
void cblas_ssbmv(const enum CBLAS_ORDER order, const enum CBLAS_UPLO Uplo, const int N, const int K, const float alpha, const float *A, const int lda, const float *X, const int incX, const float beta, float *Y, const int incY) { reinterpret_cast<decltype(&cblas_ssbmv)>(d::ssbmv)(order, Uplo, N, K, alpha, A, lda, X, incX, beta, Y, incY); }
void cblas_sspmv(const enum CBLAS_ORDER order, const enum CBLAS_UPLO Uplo, const int N, const float alpha, const float *Ap, const float *X, const int incX, const float beta, float *Y, const int incY) { reinterpret_cast<decltype(&cblas_sspmv)>(d::sspmv)(order, Uplo, N, alpha, Ap, X, incX, beta, Y, incY); }
// Adds alpha times the product of the column X and the row Y to A. With alpha 1, X {1, 2} and Y
// {3, 4} the rows added are {3, 4} and {6, 8}. X has M elements and Y has N, and since the sum is
// not symmetric in general, the whole of A is updated.
void cblas_sger(const enum CBLAS_ORDER order, const int M, const int N, const float alpha, const float *X, const int incX, const float *Y, const int incY, float *A, const int lda) { reinterpret_cast<decltype(&cblas_sger)>(d::sger)(order, M, N, alpha, X, incX, Y, incY, A, lda); }
// Adds alpha * x * x transposed, which is symmetric, so only the Uplo triangle of A is updated.
// The other one keeps its old values and must not be read as part of the result.
void cblas_ssyr(const enum CBLAS_ORDER order, const enum CBLAS_UPLO Uplo, const int N, const float alpha, const float *X, const int incX, float *A, const int lda) { reinterpret_cast<decltype(&cblas_ssyr)>(d::ssyr)(order, Uplo, N, alpha, X, incX, A, lda); }
void cblas_sspr(const enum CBLAS_ORDER order, const enum CBLAS_UPLO Uplo, const int N, const float alpha, const float *X, const int incX, float *Ap) { reinterpret_cast<decltype(&cblas_sspr)>(d::sspr)(order, Uplo, N, alpha, X, incX, Ap); }
// Adds both products, x with y and y with x, to keep the sum symmetric. For x {1, 0} and y {0, 1}
// with alpha 1 this puts a 1 on each side of the diagonal, of which only the one in the Uplo
// triangle is stored.
void cblas_ssyr2(const enum CBLAS_ORDER order, const enum CBLAS_UPLO Uplo, const int N, const float alpha, const float *X, const int incX, const float *Y, const int incY, float *A, const int lda) { reinterpret_cast<decltype(&cblas_ssyr2)>(d::ssyr2)(order, Uplo, N, alpha, X, incX, Y, incY, A, lda); }
// The parameter called A is a packed triangle here, like Ap in sspr, which shows in the missing
// lda. A full matrix passed in its place would be filled at the wrong positions.
void cblas_sspr2(const enum CBLAS_ORDER order, const enum CBLAS_UPLO Uplo, const int N, const float alpha, const float *X, const int incX, const float *Y, const int incY, float *A) { reinterpret_cast<decltype(&cblas_sspr2)>(d::sspr2)(order, Uplo, N, alpha, X, incX, Y, incY, A); }
// X and Y each have N elements at their own increments, and Y is both read, scaled by beta, and
// written. X and Y must be different vectors.
void cblas_dsymv(const enum CBLAS_ORDER order, const enum CBLAS_UPLO Uplo, const int N, const double alpha, const double *A, const int lda, const double *X, const int incX, const double beta, double *Y, const int incY) { reinterpret_cast<decltype(&cblas_dsymv)>(d::dsymv)(order, Uplo, N, alpha, A, lda, X, incX, beta, Y, incY); }
void cblas_dsbmv(const enum CBLAS_ORDER order, const enum CBLAS_UPLO Uplo, const int N, const int K, const double alpha, const double *A, const int lda, const double *X, const int incX, const double beta, double *Y, const int incY) { reinterpret_cast<decltype(&cblas_dsbmv)>(d::dsbmv)(order, Uplo, N, K, alpha, A, lda, X, incX, beta, Y, incY); }
void cblas_dspmv(const enum CBLAS_ORDER order, const enum CBLAS_UPLO Uplo, const int N, const double alpha, const double *Ap, const double *X, const int incX, const double beta, double *Y, const int incY) { reinterpret_cast<decltype(&cblas_dspmv)>(d::dspmv)(order, Uplo, N, alpha, Ap, X, incX, beta, Y, incY); }
void cblas_dger(const enum CBLAS_ORDER order, const int M, const int N, const double alpha, const double *X, const int incX, const double *Y, const int incY, double *A, const int lda) { reinterpret_cast<decltype(&cblas_dger)>(d::dger)(order, M, N, alpha, X, incX, Y, incY, A, lda); }
// Repeated calls with different X add up in A, so A has to be set to its starting value, often
// zero, before the first.
void cblas_dsyr(const enum CBLAS_ORDER order, const enum CBLAS_UPLO Uplo, const int N, const double alpha, const double *X, const int incX, double *A, const int lda) { reinterpret_cast<decltype(&cblas_dsyr)>(d::dsyr)(order, Uplo, N, alpha, X, incX, A, lda); }
void cblas_dspr(const enum CBLAS_ORDER order, const enum CBLAS_UPLO Uplo, const int N, const double alpha, const double *X, const int incX, double *Ap) { reinterpret_cast<decltype(&cblas_dspr)>(d::dspr)(order, Uplo, N, alpha, X, incX, Ap); }
// alpha applies to both products, so equal X and Y give twice the update that dsyr makes with the
// same alpha.
void cblas_dsyr2(const enum CBLAS_ORDER order, const enum CBLAS_UPLO Uplo, const int N, const double alpha, const double *X, const int incX, const double *Y, const int incY, double *A, const int lda) { reinterpret_cast<decltype(&cblas_dsyr2)>(d::dsyr2)(order, Uplo, N, alpha, X, incX, Y, incY, A, lda); }
void cblas_dspr2(const enum CBLAS_ORDER order, const enum CBLAS_UPLO Uplo, const int N, const double alpha, const double *X, const int incX, const double *Y, const int incY, double *A) { reinterpret_cast<decltype(&cblas_dspr2)>(d::dspr2)(order, Uplo, N, alpha, X, incX, Y, incY, A); }
// The elements of the unread triangle are taken as the conjugates of those in the Uplo triangle,
// and the imaginary parts on the diagonal as zero, whatever is stored there.
void cblas_chemv(const enum CBLAS_ORDER order, const enum CBLAS_UPLO Uplo, const int N, const void *alpha, const void *A, const int lda, const void *X, const int incX, const void *beta, void *Y, const int incY) { reinterpret_cast<decltype(&cblas_chemv)>(d::chemv)(order, Uplo, N, alpha, A, lda, X, incX, beta, Y, incY); }
void cblas_chbmv(const enum CBLAS_ORDER order, const enum CBLAS_UPLO Uplo, const int N, const int K, const void *alpha, const void *A, const int lda, const void *X, const int incX, const void *beta, void *Y, const int incY) { reinterpret_cast<decltype(&cblas_chbmv)>(d::chbmv)(order, Uplo, N, K, alpha, A, lda, X, incX, beta, Y, incY); }
void cblas_chpmv(const enum CBLAS_ORDER order, const enum CBLAS_UPLO Uplo, const int N, const void *alpha, const void *Ap, const void *X, const int incX, const void *beta, void *Y, const int incY) { reinterpret_cast<decltype(&cblas_chpmv)>(d::chpmv)(order, Uplo, N, alpha, Ap, X, incX, beta, Y, incY); }
// Multiplies by Y as it is: with alpha 1, X 1 and Y i it adds i to A.
void cblas_cgeru(const enum CBLAS_ORDER order, const int M, const int N, const void *alpha, const void *X, const int incX, const void *Y, const int incY, void *A, const int lda) { reinterpret_cast<decltype(&cblas_cgeru)>(d::cgeru)(order, M, N, alpha, X, incX, Y, incY, A, lda); }
// Conjugates Y first: with alpha 1, X 1 and Y i it adds -i to A. Its type equals that of
// cblas_cgeru, so only the slot's name separates the two signs.
void cblas_cgerc(const enum CBLAS_ORDER order, const int M, const int N, const void *alpha, const void *X, const int incX, const void *Y, const int incY, void *A, const int lda) { reinterpret_cast<decltype(&cblas_cgerc)>(d::cgerc)(order, M, N, alpha, X, incX, Y, incY, A, lda); }
// alpha is a real float by value, although the matrix is complex: a complex factor would break the
// Hermitian form. An X element of 1+2i adds alpha * 5 to its place on the diagonal.
void cblas_cher(const enum CBLAS_ORDER order, const enum CBLAS_UPLO Uplo, const int N, const float alpha, const void *X, const int incX, void *A, const int lda) { reinterpret_cast<decltype(&cblas_cher)>(d::cher)(order, Uplo, N, alpha, X, incX, A, lda); }
void cblas_chpr(const enum CBLAS_ORDER order, const enum CBLAS_UPLO Uplo, const int N, const float alpha, const void *X, const int incX, void *A) { reinterpret_cast<decltype(&cblas_chpr)>(d::chpr)(order, Uplo, N, alpha, X, incX, A); }
// Unlike in cher, alpha is complex and comes by address. The second product uses its conjugate,
// which makes the two products mirror each other and keeps A Hermitian.
void cblas_cher2(const enum CBLAS_ORDER order, const enum CBLAS_UPLO Uplo, const int N, const void *alpha, const void *X, const int incX, const void *Y, const int incY, void *A, const int lda) { reinterpret_cast<decltype(&cblas_cher2)>(d::cher2)(order, Uplo, N, alpha, X, incX, Y, incY, A, lda); }
// Updates a packed triangle, so no lda follows Ap, the sole difference from the list of cher2.
void cblas_chpr2(const enum CBLAS_ORDER order, const enum CBLAS_UPLO Uplo, const int N, const void *alpha, const void *X, const int incX, const void *Y, const int incY, void *Ap) { reinterpret_cast<decltype(&cblas_chpr2)>(d::chpr2)(order, Uplo, N, alpha, X, incX, Y, incY, Ap); }
void cblas_zhemv(const enum CBLAS_ORDER order, const enum CBLAS_UPLO Uplo, const int N, const void *alpha, const void *A, const int lda, const void *X, const int incX, const void *beta, void *Y, const int incY) { reinterpret_cast<decltype(&cblas_zhemv)>(d::zhemv)(order, Uplo, N, alpha, A, lda, X, incX, beta, Y, incY); }
void cblas_zhbmv(const enum CBLAS_ORDER order, const enum CBLAS_UPLO Uplo, const int N, const int K, const void *alpha, const void *A, const int lda, const void *X, const int incX, const void *beta, void *Y, const int incY) { reinterpret_cast<decltype(&cblas_zhbmv)>(d::zhbmv)(order, Uplo, N, K, alpha, A, lda, X, incX, beta, Y, incY); }
// Both Ap and X are read only, and both are const void pointers, so their order rests on the
// declaration alone.
void cblas_zhpmv(const enum CBLAS_ORDER order, const enum CBLAS_UPLO Uplo, const int N, const void *alpha, const void *Ap, const void *X, const int incX, const void *beta, void *Y, const int incY) { reinterpret_cast<decltype(&cblas_zhpmv)>(d::zhpmv)(order, Uplo, N, alpha, Ap, X, incX, beta, Y, incY); }
void cblas_zgeru(const enum CBLAS_ORDER order, const int M, const int N, const void *alpha, const void *X, const int incX, const void *Y, const int incY, void *A, const int lda) { reinterpret_cast<decltype(&cblas_zgeru)>(d::zgeru)(order, M, N, alpha, X, incX, Y, incY, A, lda); }
void cblas_zgerc(const enum CBLAS_ORDER order, const int M, const int N, const void *alpha, const void *X, const int incX, const void *Y, const int incY, void *A, const int lda) { reinterpret_cast<decltype(&cblas_zgerc)>(d::zgerc)(order, M, N, alpha, X, incX, Y, incY, A, lda); }
// alpha has to be a double by value here. It is the one numeric argument whose type separates this
// signature from that of cblas_cher, so a wrong slot would also misread the factor.
void cblas_zher(const enum CBLAS_ORDER order, const enum CBLAS_UPLO Uplo, const int N, const double alpha, const void *X, const int incX, void *A, const int lda) { reinterpret_cast<decltype(&cblas_zher)>(d::zher)(order, Uplo, N, alpha, X, incX, A, lda); }
void cblas_zhpr(const enum CBLAS_ORDER order, const enum CBLAS_UPLO Uplo, const int N, const double alpha, const void *X, const int incX, void *A) { reinterpret_cast<decltype(&cblas_zhpr)>(d::zhpr)(order, Uplo, N, alpha, X, incX, A); }
void cblas_zher2(const enum CBLAS_ORDER order, const enum CBLAS_UPLO Uplo, const int N, const void *alpha, const void *X, const int incX, const void *Y, const int incY, void *A, const int lda) { reinterpret_cast<decltype(&cblas_zher2)>(d::zher2)(order, Uplo, N, alpha, X, incX, Y, incY, A, lda); }
// For N 3 the update touches the 6 complex elements of one triangle, 12 doubles in all.
void cblas_zhpr2(const enum CBLAS_ORDER order, const enum CBLAS_UPLO Uplo, const int N, const void *alpha, const void *X, const int incX, const void *Y, const int incY, void *Ap) { reinterpret_cast<decltype(&cblas_zhpr2)>(d::zhpr2)(order, Uplo, N, alpha, X, incX, Y, incY, Ap); }
// Puts alpha * op(A) * op(B) + beta * C into C. C is M by N and K is the inner size, summed away.
// Row-major and untransposed, M 2, N 4 and K 3 mean that A is 2 by 3 and B 3 by 4, so lda is at
// least 3 and ldb and ldc at least 4. C must not overlap A or B.
void cblas_sgemm(const enum CBLAS_ORDER Order, const enum CBLAS_TRANSPOSE TransA, const enum CBLAS_TRANSPOSE TransB, const int M, const int N, const int K, const float alpha, const float *A, const int lda, const float *B, const int ldb, const float beta, float *C, const int ldc) { reinterpret_cast<decltype(&cblas_sgemm)>(d::sgemm)(Order, TransA, TransB, M, N, K, alpha, A, lda, B, ldb, beta, C, ldc); }
// Side tells whether the symmetric A stands left or right of B, and with it A's size: for M 2 and
// N 5 A is 2 by 2 on the left but 5 by 5 on the right. B and C are M by N either way.
void cblas_ssymm(const enum CBLAS_ORDER Order, const enum CBLAS_SIDE Side, const enum CBLAS_UPLO Uplo, const int M, const int N, const float alpha, const float *A, const int lda, const float *B, const int ldb, const float beta, float *C, const int ldc) { reinterpret_cast<decltype(&cblas_ssymm)>(d::ssymm)(Order, Side, Uplo, M, N, alpha, A, lda, B, ldb, beta, C, ldc); }
// C is N by N, and K is the size summed over. For the product of a 100 by 3 matrix's transpose
// with the matrix itself, Trans is CblasTrans, N 3 and K 100. Only the Uplo triangle of C is
// written.
void cblas_ssyrk(const enum CBLAS_ORDER Order, const enum CBLAS_UPLO Uplo, const enum CBLAS_TRANSPOSE Trans, const int N, const int K, const float alpha, const float *A, const int lda, const float beta, float *C, const int ldc) { reinterpret_cast<decltype(&cblas_ssyrk)>(d::ssyrk)(Order, Uplo, Trans, N, K, alpha, A, lda, beta, C, ldc); }
// Adds A times B transposed and its mirror image, so A and B must have the same shape and C stays
// symmetric.
void cblas_ssyr2k(const enum CBLAS_ORDER Order, const enum CBLAS_UPLO Uplo, const enum CBLAS_TRANSPOSE Trans, const int N, const int K, const float alpha, const float *A, const int lda, const float *B, const int ldb, const float beta, float *C, const int ldc) { reinterpret_cast<decltype(&cblas_ssyr2k)>(d::ssyr2k)(Order, Uplo, Trans, N, K, alpha, A, lda, B, ldb, beta, C, ldc); }
// The product replaces B, which is why B is not const and there is neither a C nor a beta. A is
// square, of size M on the left and N on the right.
void cblas_strmm(const enum CBLAS_ORDER Order, const enum CBLAS_SIDE Side, const enum CBLAS_UPLO Uplo, const enum CBLAS_TRANSPOSE TransA, const enum CBLAS_DIAG Diag, const int M, const int N, const float alpha, const float *A, const int lda, float *B, const int ldb) { reinterpret_cast<decltype(&cblas_strmm)>(d::strmm)(Order, Side, Uplo, TransA, Diag, M, N, alpha, A, lda, B, ldb); }
// Solves for many right-hand sides at once: with A on the left each column of B is one, with A on
// the right each row is. B is overwritten with the solutions after being scaled by alpha.
void cblas_strsm(const enum CBLAS_ORDER Order, const enum CBLAS_SIDE Side, const enum CBLAS_UPLO Uplo, const enum CBLAS_TRANSPOSE TransA, const enum CBLAS_DIAG Diag, const int M, const int N, const float alpha, const float *A, const int lda, float *B, const int ldb) { reinterpret_cast<decltype(&cblas_strsm)>(d::strsm)(Order, Side, Uplo, TransA, Diag, M, N, alpha, A, lda, B, ldb); }
// M, N and K are three plain ints in a row, so a wrong order would compile and read outside the
// matrices; they go on just as GSL declares them.
void cblas_dgemm(const enum CBLAS_ORDER Order, const enum CBLAS_TRANSPOSE TransA, const enum CBLAS_TRANSPOSE TransB, const int M, const int N, const int K, const double alpha, const double *A, const int lda, const double *B, const int ldb, const double beta, double *C, const int ldc) { reinterpret_cast<decltype(&cblas_dgemm)>(d::dgemm)(Order, TransA, TransB, M, N, K, alpha, A, lda, B, ldb, beta, C, ldc); }
void cblas_dsymm(const enum CBLAS_ORDER Order, const enum CBLAS_SIDE Side, const enum CBLAS_UPLO Uplo, const int M, const int N, const double alpha, const double *A, const int lda, const double *B, const int ldb, const double beta, double *C, const int ldc) { reinterpret_cast<decltype(&cblas_dsymm)>(d::dsymm)(Order, Side, Uplo, M, N, alpha, A, lda, B, ldb, beta, C, ldc); }
// Gives the same triangle as dgemm with A used twice, but leaves the other half of C untouched.
// Code that needs the full matrix has to mirror it afterwards.
void cblas_dsyrk(const enum CBLAS_ORDER Order, const enum CBLAS_UPLO Uplo, const enum CBLAS_TRANSPOSE Trans, const int N, const int K, const double alpha, const double *A, const int lda, const double beta, double *C, const int ldc) { reinterpret_cast<decltype(&cblas_dsyrk)>(d::dsyrk)(Order, Uplo, Trans, N, K, alpha, A, lda, beta, C, ldc); }
void cblas_dsyr2k(const enum CBLAS_ORDER Order, const enum CBLAS_UPLO Uplo, const enum CBLAS_TRANSPOSE Trans, const int N, const int K, const double alpha, const double *A, const int lda, const double *B, const int ldb, const double beta, double *C, const int ldc) { reinterpret_cast<decltype(&cblas_dsyr2k)>(d::dsyr2k)(Order, Uplo, Trans, N, K, alpha, A, lda, B, ldb, beta, C, ldc); }
void cblas_dtrmm(const enum CBLAS_ORDER Order, const enum CBLAS_SIDE Side, const enum CBLAS_UPLO Uplo, const enum CBLAS_TRANSPOSE TransA, const enum CBLAS_DIAG Diag, const int M, const int N, const double alpha, const double *A, const int lda, double *B, const int ldb) { reinterpret_cast<decltype(&cblas_dtrmm)>(d::dtrmm)(Order, Side, Uplo, TransA, Diag, M, N, alpha, A, lda, B, ldb); }
// A zero on the diagonal of A is not reported, as the function returns nothing; it shows up in B
// as infinities or NaN. With CblasUnit the stored diagonal is not looked at.
void cblas_dtrsm(const enum CBLAS_ORDER Order, const enum CBLAS_SIDE Side, const enum CBLAS_UPLO Uplo, const enum CBLAS_TRANSPOSE TransA, const enum CBLAS_DIAG Diag, const int M, const int N, const double alpha, const double *A, const int lda, double *B, const int ldb) { reinterpret_cast<decltype(&cblas_dtrsm)>(d::dtrsm)(Order, Side, Uplo, TransA, Diag, M, N, alpha, A, lda, B, ldb); }
// TransA and TransB are set apart from each other, so one matrix can be conjugated and transposed
// while the other is taken as stored.
void cblas_cgemm(const enum CBLAS_ORDER Order, const enum CBLAS_TRANSPOSE TransA, const enum CBLAS_TRANSPOSE TransB, const int M, const int N, const int K, const void *alpha, const void *A, const int lda, const void *B, const int ldb, const void *beta, void *C, const int ldc) { reinterpret_cast<decltype(&cblas_cgemm)>(d::cgemm)(Order, TransA, TransB, M, N, K, alpha, A, lda, B, ldb, beta, C, ldc); }
// A is symmetric without conjugation: the element across the diagonal is equal, not conjugate. For
// a Hermitian A the function is chemm, which has the same signature.
void cblas_csymm(const enum CBLAS_ORDER Order, const enum CBLAS_SIDE Side, const enum CBLAS_UPLO Uplo, const int M, const int N, const void *alpha, const void *A, const int lda, const void *B, const int ldb, const void *beta, void *C, const int ldc) { reinterpret_cast<decltype(&cblas_csymm)>(d::csymm)(Order, Side, Uplo, M, N, alpha, A, lda, B, ldb, beta, C, ldc); }
// Multiplies A by its plain transpose, so a 1 by 1 A of i gives -1, where cherk gives 1. Both
// alpha and beta are complex here and come by address.
void cblas_csyrk(const enum CBLAS_ORDER Order, const enum CBLAS_UPLO Uplo, const enum CBLAS_TRANSPOSE Trans, const int N, const int K, const void *alpha, const void *A, const int lda, const void *beta, void *C, const int ldc) { reinterpret_cast<decltype(&cblas_csyrk)>(d::csyrk)(Order, Uplo, Trans, N, K, alpha, A, lda, beta, C, ldc); }
void cblas_csyr2k(const enum CBLAS_ORDER Order, const enum CBLAS_UPLO Uplo, const enum CBLAS_TRANSPOSE Trans, const int N, const int K, const void *alpha, const void *A, const int lda, const void *B, const int ldb, const void *beta, void *C, const int ldc) { reinterpret_cast<decltype(&cblas_csyr2k)>(d::csyr2k)(Order, Uplo, Trans, N, K, alpha, A, lda, B, ldb, beta, C, ldc); }
void cblas_ctrmm(const enum CBLAS_ORDER Order, const enum CBLAS_SIDE Side, const enum CBLAS_UPLO Uplo, const enum CBLAS_TRANSPOSE TransA, const enum CBLAS_DIAG Diag, const int M, const int N, const void *alpha, const void *A, const int lda, void *B, const int ldb) { reinterpret_cast<decltype(&cblas_ctrmm)>(d::ctrmm)(Order, Side, Uplo, TransA, Diag, M, N, alpha, A, lda, B, ldb); }
// The order of B's argument stays that of ctrmm, and B is again both input and result; the two
// forwards differ in nothing but the slot.
void cblas_ctrsm(const enum CBLAS_ORDER Order, const enum CBLAS_SIDE Side, const enum CBLAS_UPLO Uplo, const enum CBLAS_TRANSPOSE TransA, const enum CBLAS_DIAG Diag, const int M, const int N, const void *alpha, const void *A, const int lda, void *B, const int ldb) { reinterpret_cast<decltype(&cblas_ctrsm)>(d::ctrsm)(Order, Side, Uplo, TransA, Diag, M, N, alpha, A, lda, B, ldb); }
// The leading dimensions count double complex elements of 16 bytes, not doubles, so an ldc of 4
// puts the rows of a row-major C 64 bytes apart.
void cblas_zgemm(const enum CBLAS_ORDER Order, const enum CBLAS_TRANSPOSE TransA, const enum CBLAS_TRANSPOSE TransB, const int M, const int N, const int K, const void *alpha, const void *A, const int lda, const void *B, const int ldb, const void *beta, void *C, const int ldc) { reinterpret_cast<decltype(&cblas_zgemm)>(d::zgemm)(Order, TransA, TransB, M, N, K, alpha, A, lda, B, ldb, beta, C, ldc); }
void cblas_zsymm(const enum CBLAS_ORDER Order, const enum CBLAS_SIDE Side, const enum CBLAS_UPLO Uplo, const int M, const int N, const void *alpha, const void *A, const int lda, const void *B, const int ldb, const void *beta, void *C, const int ldc) { reinterpret_cast<decltype(&cblas_zsymm)>(d::zsymm)(Order, Side, Uplo, M, N, alpha, A, lda, B, ldb, beta, C, ldc); }
// Has one input matrix, so beta comes right after lda, where zsyr2k has B and ldb. Both take void
// pointers there, which makes the two lists easy to mix up when editing.
void cblas_zsyrk(const enum CBLAS_ORDER Order, const enum CBLAS_UPLO Uplo, const enum CBLAS_TRANSPOSE Trans, const int N, const int K, const void *alpha, const void *A, const int lda, const void *beta, void *C, const int ldc) { reinterpret_cast<decltype(&cblas_zsyrk)>(d::zsyrk)(Order, Uplo, Trans, N, K, alpha, A, lda, beta, C, ldc); }
void cblas_zsyr2k(const enum CBLAS_ORDER Order, const enum CBLAS_UPLO Uplo, const enum CBLAS_TRANSPOSE Trans, const int N, const int K, const void *alpha, const void *A, const int lda, const void *B, const int ldb, const void *beta, void *C, const int ldc) { reinterpret_cast<decltype(&cblas_zsyr2k)>(d::zsyr2k)(Order, Uplo, Trans, N, K, alpha, A, lda, B, ldb, beta, C, ldc); }
void cblas_ztrmm(const enum CBLAS_ORDER Order, const enum CBLAS_SIDE Side, const enum CBLAS_UPLO Uplo, const enum CBLAS_TRANSPOSE TransA, const enum CBLAS_DIAG Diag, const int M, const int N, const void *alpha, const void *A, const int lda, void *B, const int ldb) { reinterpret_cast<decltype(&cblas_ztrmm)>(d::ztrmm)(Order, Side, Uplo, TransA, Diag, M, N, alpha, A, lda, B, ldb); }
// Of the untyped arguments only B is written; alpha and A are const and can be shared by calls
// that solve with the same triangle.
void cblas_ztrsm(const enum CBLAS_ORDER Order, const enum CBLAS_SIDE Side, const enum CBLAS_UPLO Uplo, const enum CBLAS_TRANSPOSE TransA, const enum CBLAS_DIAG Diag, const int M, const int N, const void *alpha, const void *A, const int lda, void *B, const int ldb) { reinterpret_cast<decltype(&cblas_ztrsm)>(d::ztrsm)(Order, Side, Uplo, TransA, Diag, M, N, alpha, A, lda, B, ldb); }
// Only the Uplo triangle of A is read and the rest is filled in by conjugation. alpha and beta may
// be complex, as C need not be Hermitian.
void cblas_chemm(const enum CBLAS_ORDER Order, const enum CBLAS_SIDE Side, const enum CBLAS_UPLO Uplo, const int M, const int N, const void *alpha, const void *A, const int lda, const void *B, const int ldb, const void *beta, void *C, const int ldc) { reinterpret_cast<decltype(&cblas_chemm)>(d::chemm)(Order, Side, Uplo, M, N, alpha, A, lda, B, ldb, beta, C, ldc); }
// alpha and beta are both real floats by value, since a complex factor on either term would spoil
// the Hermitian form of C. This sets the signature apart from csyrk's, which takes two addresses
// in these places.
void cblas_cherk(const enum CBLAS_ORDER Order, const enum CBLAS_UPLO Uplo, const enum CBLAS_TRANSPOSE Trans, const int N, const int K, const float alpha, const void *A, const int lda, const float beta, void *C, const int ldc) { reinterpret_cast<decltype(&cblas_cherk)>(d::cherk)(Order, Uplo, Trans, N, K, alpha, A, lda, beta, C, ldc); }
// The mixed case: alpha is complex and comes by address, its conjugate being used for the second
// product, while beta is a real float by value because it scales the Hermitian C directly.
void cblas_cher2k(const enum CBLAS_ORDER Order, const enum CBLAS_UPLO Uplo, const enum CBLAS_TRANSPOSE Trans, const int N, const int K, const void *alpha, const void *A, const int lda, const void *B, const int ldb, const float beta, void *C, const int ldc) { reinterpret_cast<decltype(&cblas_cher2k)>(d::cher2k)(Order, Uplo, Trans, N, K, alpha, A, lda, B, ldb, beta, C, ldc); }
void cblas_zhemm(const enum CBLAS_ORDER Order, const enum CBLAS_SIDE Side, const enum CBLAS_UPLO Uplo, const int M, const int N, const void *alpha, const void *A, const int lda, const void *B, const int ldb, const void *beta, void *C, const int ldc) { reinterpret_cast<decltype(&cblas_zhemm)>(d::zhemm)(Order, Side, Uplo, M, N, alpha, A, lda, B, ldb, beta, C, ldc); }
// The factors are doubles by value, in step with the elements. A 1 by 1 A of 3+4i with alpha 1 and
// beta 0 gives C 25, with no imaginary part.
void cblas_zherk(const enum CBLAS_ORDER Order, const enum CBLAS_UPLO Uplo, const enum CBLAS_TRANSPOSE Trans, const int N, const int K, const double alpha, const void *A, const int lda, const double beta, void *C, const int ldc) { reinterpret_cast<decltype(&cblas_zherk)>(d::zherk)(Order, Uplo, Trans, N, K, alpha, A, lda, beta, C, ldc); }
// As in cher2k only beta is by value, here as a double. This forward and its slot are the last of
// the three parallel lists, which all end with zher2k.
void cblas_zher2k(const enum CBLAS_ORDER Order, const enum CBLAS_UPLO Uplo, const enum CBLAS_TRANSPOSE Trans, const int N, const int K, const void *alpha, const void *A, const int lda, const void *B, const int ldb, const double beta, void *C, const int ldc) { reinterpret_cast<decltype(&cblas_zher2k)>(d::zher2k)(Order, Uplo, Trans, N, K, alpha, A, lda, B, ldb, beta, C, ldc); }
}
