// Built with -mavx2 -mfma; called only where the processor has both.
#define KX_KERNEL_NS avx2
#include "kernels.inc"
