#pragma once
// `GpuVideoRenderer`: marks a screen whose image comes from capture. The
// screens carry it and the systems that look for screens (hand gizmos,
// gestures) query it, so it lives apart from the capture machinery.

namespace kx::tarvel::gpu_capture {

struct GpuVideoRenderer {};

}  // namespace kx::tarvel::gpu_capture
