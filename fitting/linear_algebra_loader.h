#pragma once

// Between linear_algebra.cpp, which loads OpenBLAS, and cblas_forward.cpp,
// which gives GSL the CBLAS functions it calls.
namespace quorvel::linalg::detail {

// Points every CBLAS forwarder at the loaded library's function; false
// when one is missing from it.
bool ResolveCblas(void* library);

}  // namespace quorvel::linalg::detail
