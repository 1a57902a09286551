#pragma once
// The BLAS calls the runtime makes (OpenBLAS).

namespace kx::hand_detection::blas {

/// C[m×n] = A[m×k] · B[k×n] (+ C when `accumulate`), row-major with leading
/// dimensions lda, ldb, ldc.
void sgemm(int m, int n, int k, const float* a, int lda, const float* b, int ldb, float* c, int ldc,
           bool accumulate = false);

/// Makes every BLAS call single-threaded; the runtime's pool spreads work.
void use_single_thread();

}  // namespace kx::hand_detection::blas
