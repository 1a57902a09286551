#pragma once
// Saved screen layouts ("display setups"), persisted under the name
// "ar_space_display_setups" and shared with the control application.

#include <string>
#include <unordered_map>
#include <vector>

#include "base/describe.hpp"
#include "common_qor/rendering_window.hpp"
#include "common_qor/transform.hpp"

namespace kx::common_qor {

/// One screen of a setup: its placement, the display it showed, its bend
/// (0 flat, 1 a half circle).
struct ArDisplaySetupState {
  Transform transform;
  RenderingWindow rendering_window;
  float curvature = 0;
  bool operator==(const ArDisplaySetupState&) const = default;
};
KX_RECORD(ArDisplaySetupState, KX_FIELD(transform), KX_FIELD(rendering_window), KX_FIELD(curvature))

/// Setup name to the setup's screens. The default value has no setups.
struct ZiVivazDisplaySetup {
  std::unordered_map<std::string, std::vector<ArDisplaySetupState>> setups;
  bool operator==(const ZiVivazDisplaySetup&) const = default;
};
KX_RECORD(ZiVivazDisplaySetup, KX_FIELD(setups))

}  // namespace kx::common_qor
