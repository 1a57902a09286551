#pragma once
// How a back end walks a frame, shared by the OpenGL and Vulkan back ends:
// which per-window and per-target objects the frame no longer needs, and the
// targets to draw in order of first appearance with what their views ask of
// them.
#include <algorithm>
#include <cstdint>
#include <iterator>
#include <vector>

#include <glm/vec2.hpp>

#include "engine/render/render_backend.hpp"

namespace kx::engine::frame_plan {

/// Targets by kind and id, in one key.
inline std::uint64_t target_key(const TargetId& t) {
  return t.kind == TargetId::Kind::Window ? (t.window.to_bits() << 1) : ((t.image.to_bits() << 1) | 1);
}

/// Drops the entries of windows the frame no longer lists (their surfaces or
/// contexts took their objects with them).
template <class WindowMap>
void forget_unlisted_windows(WindowMap& windows, const RenderFrame& frame) {
  for (auto it = windows.begin(); it != windows.end();) {
    const bool listed = std::any_of(frame.windows.begin(), frame.windows.end(),
                                    [&](const ExtractedWindow& w) { return w.entity == it->first; });
    it = listed ? std::next(it) : windows.erase(it);
  }
}

/// Releases, through `release`, the targets (keyed by `target_key`) no view
/// of the frame draws into.
template <class TargetMap, class Release>
void release_unused_targets(TargetMap& targets, const RenderFrame& frame, Release&& release) {
  for (auto it = targets.begin(); it != targets.end();) {
    const bool used = std::any_of(frame.views.begin(), frame.views.end(),
                                  [&](const ExtractedView& v) { return target_key(v.target) == it->first; });
    if (!used) {
      release(it->second);
      it = targets.erase(it);
    } else {
      ++it;
    }
  }
}

/// One target of a frame: HDR when any of its views wants it, sized as its
/// last view says (an image target takes its image's size instead).
struct TargetPass {
  TargetId target;
  bool hdr = false;
  glm::uvec2 size{0, 0};
};

/// The frame's targets in order of first appearance.
inline std::vector<TargetPass> target_passes(const RenderFrame& frame) {
  std::vector<TargetPass> passes;
  for (const auto& v : frame.views) {
    auto it = std::find_if(passes.begin(), passes.end(), [&](const TargetPass& p) { return p.target == v.target; });
    if (it == passes.end()) it = passes.insert(passes.end(), TargetPass{v.target, false, {0, 0}});
    it->hdr = it->hdr || v.hdr;
    it->size = v.target_size;
  }
  return passes;
}

}  // namespace kx::engine::frame_plan
