#define KX_DW_NS generic
#include "depthwise_kernel.inc"
