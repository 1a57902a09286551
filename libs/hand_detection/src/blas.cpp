#include "blas.hpp"

#include <cblas.h>

namespace kx::hand_detection::blas {

void sgemm(int m, int n, int k, const float* a, int lda, const float* b, int ldb, float* c, int ldc, bool accumulate) {
  cblas_sgemm(CblasRowMajor, CblasNoTrans, CblasNoTrans, m, n, k, 1.0f, a, lda, b, ldb, accumulate ? 1.0f : 0.0f, c, ldc);
}

void use_single_thread() { openblas_set_num_threads(1); }

}  // namespace kx::hand_detection::blas
