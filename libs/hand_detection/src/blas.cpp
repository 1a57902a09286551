#include "blas.hpp"

#include <cblas.h>

// OpenBLAS stops its own worker threads with this (it is exported but not
// declared in cblas.h); it does so itself before a fork.
extern "C" int blas_thread_shutdown_(void);

namespace kx::hand_detection::blas {

void sgemm(int m, int n, int k, const float* a, int lda, const float* b, int ldb, float* c, int ldc, bool accumulate) {
  // Single-threaded from the very first call, whoever makes it.
  [[maybe_unused]] static const bool single = [] {
    use_single_thread();
    return true;
  }();
  cblas_sgemm(CblasRowMajor, CblasNoTrans, CblasNoTrans, m, n, k, 1.0f, a, lda, b, ldb, accumulate ? 1.0f : 0.0f, c, ldc);
}

void use_single_thread() {
  openblas_set_num_threads(1);
  // Single-threaded calls never use OpenBLAS's worker threads, but idle they
  // keep polling; stopping them leaves the cores to the runtime's own pool.
  blas_thread_shutdown_();
}

}  // namespace kx::hand_detection::blas
