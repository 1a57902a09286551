// Built with -mavx2 -mfma; called only where the processor has both.
#define KX_DW_NS avx2
#include "depthwise_kernel.inc"
