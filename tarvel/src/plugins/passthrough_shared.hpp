#pragma once
// What the passthrough plugin shares with hand tracking: the slots of the
// camera and detector threads (an engine resource) and the marker of the
// background plane that camera image points are projected onto.

#include "hand_detection/detector.hpp"
#include "passthrough/passthrough_shared.hpp"

namespace tarvel::plugins {

/// The hand-tracking slots (engine resource): the newest detection result,
/// the `enabled` flag, the detector settings and the `ready` flag. Inserted
/// by the passthrough set-up when its workers start; absent otherwise.
using PassthroughHandTrackingChannels =
    kx::passthrough::PassthroughHandTrackingChannels<kx::hand_detection::DetectedHand>;
using HandDetectionResults = kx::passthrough::HandDetectionResults<kx::hand_detection::DetectedHand>;

/// Marker of the one plane in front of the render camera that shows the
/// camera image (or, with hand tracking alone, stays hidden and only serves
/// the hand-point projection).
using kx::passthrough::PassthroughBackground;

}  // namespace tarvel::plugins
