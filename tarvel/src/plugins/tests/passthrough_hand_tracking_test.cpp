// The hand-tracking systems against the detector's slots: settings copied
// in every frame, results through the stabilizer, the loading label, and
// what missing or poisoned slots do.

#include "plugins/passthrough_hand_tracking.hpp"

#include <gtest/gtest.h>

#include <stdexcept>

#include "engine/ui.hpp"
#include "hand_test_poses.hpp"
#include "hand_tracking_fixture.hpp"

namespace tarvel::plugins {
namespace {

using namespace kx::engine;
using namespace testing;
using kx::passthrough::HandDetectorSettings;

struct SystemsFixture : HandTrackingFixture {
  explicit SystemsFixture(bool with_channels = true, bool detector_ready = false) {
    if (with_channels) {
      app.insert_resource(HandTrackingChannels::create(true, HandDetectorSettings{}, /*hand_tracking=*/true));
      channels().ready->store(detector_ready);
    }
    app.add_plugins(PassthroughHandTrackingPlugin{});
  }
  HandTrackingChannels& channels() { return app.world().resource<HandTrackingChannels>(); }
  const PassthroughHandTrackingResource& resource() { return app.world().resource<PassthroughHandTrackingResource>(); }
  /// Publishes a detector output as the detector thread does.
  void publish(std::vector<DetectedHand> hands, std::uint32_t w = 640, std::uint32_t h = 480) {
    channels().results->with([&](HandResults& r) { r = HandResults{std::move(hands), w, h}; });
  }
  HandDetectorSettings slot_settings() {
    HandDetectorSettings copy;
    channels().settings->with([&](const HandDetectorSettings& s) { copy = s; });
    return copy;
  }
  std::vector<Entity> labels() {
    std::vector<Entity> out;
    for (Entity e : app.world().entities())
      if (app.world().has<HandTrackingLoadingOverlay>(e)) out.push_back(e);
    return out;
  }
  template <class T>
  static void poison(const kx::passthrough::SharedSlot<T>& slot) {
    try {
      slot->with([](T&) { throw std::runtime_error("holder failed"); });
    } catch (const std::runtime_error&) {
    }
  }
};

TEST(HandTrackingSystems, SettingsReachTheSlotsEveryFrame) {
  SystemsFixture f;
  auto& s = f.hand_settings();
  s.detector_conf = 0.5;
  s.max_detections = 0;
  s.min_landmark_score = 0.7;
  s.brightness_scale = 1.5f;
  s.brightness_bias = -3.0f;
  f.frame();
  const HandDetectorSettings got = f.slot_settings();
  EXPECT_EQ(got.detector_conf, 0.5);
  EXPECT_EQ(got.max_detections, 1u);  // 0 reaches the detector as 1
  EXPECT_EQ(got.min_landmark_score, 0.7);
  EXPECT_EQ(got.brightness_scale, 1.5f);
  EXPECT_EQ(got.brightness_bias, -3.0f);
  EXPECT_TRUE(f.channels().enabled->load());

  // The flag is rewritten every frame, whatever wrote it in between.
  s.enabled = false;
  f.frame();
  EXPECT_FALSE(f.channels().enabled->load());
  f.channels().enabled->store(true);
  f.frame();
  EXPECT_FALSE(f.channels().enabled->load());

  // A poisoned settings slot keeps its value; the flag is still written.
  SystemsFixture::poison(f.channels().settings);
  s.enabled = true;
  s.detector_conf = 0.9;
  f.frame();
  EXPECT_TRUE(f.channels().enabled->load());
  EXPECT_TRUE(f.channels().settings->poisoned());
}

TEST(HandTrackingSystems, ResultsGoThroughTheStabilizerOncePerOutput) {
  SystemsFixture f(true, true);
  f.publish({open_hand()});
  f.frame();
  ASSERT_EQ(f.resource().hands.size(), 1u);
  EXPECT_EQ(f.resource().frame_width, 640u);
  EXPECT_EQ(f.resource().frame_height, 480u);

  // The next output moves the hand by 10 px; the smoothed hand moves 4.5.
  f.publish({moved(open_hand(), 10, 0)});
  f.frame();
  EXPECT_DOUBLE_EQ(f.resource().hands[0].landmarks[0].x, 304.5);
  // The same output for further frames is not merged again.
  for (int i = 0; i < 5; ++i) f.frame(std::chrono::milliseconds(30));
  EXPECT_DOUBLE_EQ(f.resource().hands[0].landmarks[0].x, 304.5);
  // 0.2 s after the last new output the hand is gone (the slot still holds it).
  f.frame(std::chrono::milliseconds(60));
  EXPECT_TRUE(f.resource().hands.empty());
  EXPECT_EQ(f.resource().frame_width, 640u);
}

TEST(HandTrackingSystems, SwitchedOffEmptiesTheResourceAndLeavesTheTracks) {
  SystemsFixture f(true, true);
  f.publish({open_hand()});
  f.frame();
  f.hand_settings().enabled = false;
  for (int i = 0; i < 3; ++i) {
    f.frame();
    EXPECT_TRUE(f.resource().hands.empty());
    EXPECT_EQ(f.resource().frame_width, 0u);
    EXPECT_EQ(f.resource().frame_height, 0u);
  }
  EXPECT_EQ(f.app.world().resource<HandTrackingStabilizer>().tracks().size(), 1u);
}

TEST(HandTrackingSystems, PoisonedResultsKeepTheLastGoodHands) {
  SystemsFixture f(true, true);
  f.publish({open_hand(), moved(open_hand(), 300, 0)});
  f.frame();
  SystemsFixture::poison(f.channels().results);
  for (int i = 0; i < 20; ++i) f.frame();  // far beyond the tracks' lifetime
  EXPECT_EQ(f.resource().hands.size(), 2u);
}

TEST(HandTrackingSystems, WithoutSlotsNothingIsSyncedOrShown) {
  SystemsFixture f(false);
  f.frame();
  f.frame();
  EXPECT_TRUE(f.resource().hands.empty());
  EXPECT_EQ(f.resource().frame_width, 0u);
  EXPECT_TRUE(f.labels().empty());
}

TEST(HandTrackingSystems, OneLoadingLabelWhileTheDetectorLoads) {
  SystemsFixture f;
  for (int i = 0; i < 4; ++i) {
    f.frame();
    ASSERT_EQ(f.labels().size(), 1u) << i;
  }
  // Its two texts (shadow and text) read the label.
  std::vector<const Text*> texts;
  for (Entity e : f.app.world().entities())
    if (const Text* t = f.app.world().get<Text>(e)) texts.push_back(t);
  ASSERT_EQ(texts.size(), 2u);
  for (const Text* t : texts) EXPECT_EQ(t->text, "Loading hand tracking\xE2\x80\xA6");

  // Switched off: gone at once; on again while loading: back, once.
  f.hand_settings().enabled = false;
  f.frame();
  EXPECT_TRUE(f.labels().empty());
  EXPECT_TRUE(f.app.world().entities().size() == 2u);  // the camera and the plane; the texts went too
  f.hand_settings().enabled = true;
  f.frame();
  f.frame();
  EXPECT_EQ(f.labels().size(), 1u);

  // The detector is ready (built, or failed to build): the label goes.
  f.channels().ready->store(true);
  f.frame();
  EXPECT_TRUE(f.labels().empty());
}

}  // namespace
}  // namespace tarvel::plugins
