// Slots, flags and the shared records' rules.
#include <gtest/gtest.h>

#include <cmath>
#include <stdexcept>

#include "passthrough/passthrough_shared.hpp"
#include "passthrough/passthrough_workers.hpp"

namespace {

using namespace kx::passthrough;

TEST(LockedSlot, ReplacesReadsAndPoisons) {
  auto slot = make_slot<std::optional<int>>();
  int seen = -1;
  EXPECT_TRUE(slot->with([](std::optional<int>& v) { v = 1; }));
  EXPECT_TRUE(slot->with([](std::optional<int>& v) { v = 2; }));  // replaced, nothing queued
  EXPECT_TRUE(slot->with([&](std::optional<int>& v) { seen = *std::exchange(v, std::nullopt); }));
  EXPECT_EQ(seen, 2);
  EXPECT_TRUE(slot->with([&](std::optional<int>& v) { EXPECT_FALSE(v.has_value()); }));

  // A holder that fails marks the slot; later users are refused.
  EXPECT_THROW(slot->with([](std::optional<int>& v) {
    v = 3;
    throw std::runtime_error("holder failed");
  }),
               std::runtime_error);
  EXPECT_TRUE(slot->poisoned());
  bool ran = false;
  EXPECT_FALSE(slot->with([&](std::optional<int>&) { ran = true; }));
  EXPECT_FALSE(ran);
}

TEST(HandDetectorSettings, CopiesAndComparesLikeTheDetectorNeeds) {
  const HandDetectorSettings s = HandDetectorSettings::from(0.7, 0, 0.5, 1.5f, 0.1f);
  EXPECT_EQ(s.max_detections, 1u);  // 0 in the settings file reaches the detector as 1
  EXPECT_TRUE(s.same_as(s));
  HandDetectorSettings bias = s;
  bias.brightness_bias = 0.2f;
  EXPECT_FALSE(s.same_as(bias));  // the brightness pair counts as a change too
  HandDetectorSettings nan = s;
  nan.detector_conf = std::nan("");
  EXPECT_FALSE(nan.same_as(nan));

  const DetectorThresholds t = DetectorThresholds::from(s);
  EXPECT_EQ(t.palm_score_threshold, 0.7);
  EXPECT_EQ(t.max_hands, 1u);
  EXPECT_EQ(t.landmark_presence_threshold, 0.5);
  EXPECT_EQ(t.brightness_scale, 1.0f);  // the camera thread applies the pair
  EXPECT_EQ(t.brightness_bias, 0.0f);
}

TEST(Channels, InitialValues) {
  auto channels = PassthroughHandTrackingChannels<int>::create(false, HandDetectorSettings{}, true);
  EXPECT_FALSE(channels.enabled->load());
  EXPECT_FALSE(channels.ready->load());  // started with hand tracking: not ready yet
  channels.results->with([](HandDetectionResults<int>& r) {
    EXPECT_TRUE(r.hands.empty());
    EXPECT_EQ(r.frame_width, 0u);
    EXPECT_EQ(r.frame_height, 0u);
  });
  channels.settings->with([](HandDetectorSettings& s) {
    EXPECT_EQ(s.detector_conf, 0.65);
    EXPECT_EQ(s.max_detections, 2u);
  });
  EXPECT_TRUE(PassthroughHandTrackingChannels<int>::create(true, {}, false).ready->load());
}

TEST(DeviceText, UidThenIdThenUsb) {
  EXPECT_EQ(device_text(std::nullopt, std::nullopt), "usb");
  EXPECT_EQ(device_text(std::string(""), 2u), "");  // an empty uid is passed on unchanged
  EXPECT_EQ(device_text(std::nullopt, 7u), "7");
  EXPECT_EQ(device_text(std::string("/dev/video2"), 7u), "/dev/video2");
}

}  // namespace
