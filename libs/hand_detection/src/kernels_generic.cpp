#define KX_KERNEL_NS generic
#include "kernels.inc"
