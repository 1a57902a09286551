#include <gtest/gtest.h>

#include <atomic>

#include "gpu_capture/capture_sessions.hpp"
#include "gpu_capture/synthetic_source.hpp"
#include "log_lines.hpp"

namespace kx::tarvel::gpu_capture {
namespace {

using namespace std::chrono_literals;
constexpr auto kPatience = 20s;  // generous: CI machines may be slow

/// Sessions whose every capture reads from `feed`, with one scripted
/// 3840 x 2160 monitor as the primary display.
struct Fixture {
  Fixture() {
    platform::MonitorInfo m;
    m.id = 0x42;
    m.name = "DP-1";
    m.width = 3840;
    m.height = 2160;
    monitors->set({m});
    sessions = std::make_unique<CaptureSessions>(
        cell, capture_targets::CaptureTargets(monitors, std::make_shared<platform::ScriptedWindows>()),
        [this](const CaptureSessionOptions& o) -> tl::expected<std::unique_ptr<CaptureSource>, std::string> {
          {
            std::lock_guard lock(mutex);
            opened.push_back(o);
          }
          if (fail_open) return tl::unexpected(std::string("no such item"));
          return std::make_unique<SyntheticSource>(feed);
        });
  }
  /// Starts a capture; its notices arrive on the returned receiver.
  Receiver<CaptureFrameNotice> start(capture_targets::CaptureRequest request = {}) {
    auto [tx, rx] = bounded<CaptureFrameNotice>(2);
    EXPECT_TRUE(sessions->start_capture_session(request, std::move(tx)));
    return std::move(rx);
  }
  void publish() { ASSERT_TRUE(cell->publish(CaptureBridge{RenderBackend::Gl, "llvmpipe"})); }

  testing::LogLines log;
  std::shared_ptr<CaptureBridgeCell> cell = std::make_shared<CaptureBridgeCell>();
  std::shared_ptr<platform::ScriptedMonitors> monitors = std::make_shared<platform::ScriptedMonitors>();
  std::shared_ptr<SyntheticFeed> feed = std::make_shared<SyntheticFeed>();
  std::atomic<bool> fail_open{false};
  std::mutex mutex;
  std::vector<CaptureSessionOptions> opened;  // guarded by mutex
  std::unique_ptr<CaptureSessions> sessions;
};

TEST(CaptureThread, StartedBeforeTheBridgeWaitsAndStartsWhenItIsPublished) {
  Fixture f;
  capture_targets::CaptureRequest request;
  request.frame_rate = 60;
  auto notices = f.start(request);
  EXPECT_EQ(f.log.count("GPU capture thread spawned (1920×1080 @ 60 fps)"), 1u);
  f.feed->push(16, 9, 0xFF102030);
  // Nothing is opened before the bridge exists.
  EXPECT_EQ(f.log.count("device ready"), 0u);
  EXPECT_EQ(f.feed->grabbed(), 0u);

  f.publish();
  auto notice = notices.recv_timeout(kPatience);
  ASSERT_TRUE(notice);
  EXPECT_EQ(notice->width, 16u);
  EXPECT_EQ(f.log.count("GPU capture stream D3D11+GL device ready"), 1u);
  EXPECT_EQ(f.log.count("GPU capture stream active (16×9)"), 1u);
  {
    std::lock_guard lock(f.mutex);
    ASSERT_EQ(f.opened.size(), 1u);
    // No target: the primary monitor.
    ASSERT_TRUE(f.opened[0].target);
    EXPECT_EQ(f.opened[0].target->id, 0x42u);
    EXPECT_EQ(f.opened[0].min_update_interval, std::chrono::nanoseconds(16'666'667));
  }

  // One started after the bridge gets it at once.
  auto later = f.start();
  EXPECT_TRUE(f.log.wait_for("GPU capture stream D3D11+GL device ready", 2));
}

TEST(CaptureThread, ClosedBridgeEndsWaitingAndLaterThreadsWithAnError) {
  Fixture f;
  auto waiting = f.start();
  f.cell->close();
  EXPECT_TRUE(f.sessions->wait_until_running_at_most(0, kPatience));
  auto later = f.start();
  EXPECT_TRUE(f.sessions->wait_until_running_at_most(0, kPatience));
  EXPECT_EQ(f.log.count("GPU capture thread exited with error: init channel closed before GPU device was ready"), 2u);
  EXPECT_FALSE(f.cell->publish(CaptureBridge{}));
}

TEST(CaptureThread, EndsSilentlyWhenItsScreenIsRemovedOrItsItemCloses) {
  Fixture f;
  f.publish();
  {
    auto notices = f.start();
    f.feed->push(4, 4, 0xFF0000FF);
    ASSERT_TRUE(notices.recv_timeout(kPatience));
  }  // the screen's receiver is gone
  f.feed->push(4, 4, 0xFF0000FF);
  EXPECT_TRUE(f.sessions->wait_until_running_at_most(0, kPatience));

  auto notices = f.start();
  f.feed->close();
  EXPECT_TRUE(f.sessions->wait_until_running_at_most(0, kPatience));
  EXPECT_EQ(f.log.count("exited with error"), 0u) << f.log.all();
}

TEST(CaptureThread, ScreenRemovedBeforeTheBridgeEndsTheWait) {
  Fixture f;
  { auto notices = f.start(); }
  EXPECT_TRUE(f.sessions->wait_until_running_at_most(0, kPatience));
  EXPECT_EQ(f.log.count("exited with error"), 0u);
}

TEST(CaptureThread, SourceThatCannotOpenEndsWithItsError) {
  Fixture f;
  f.fail_open = true;
  f.publish();
  auto notices = f.start();
  EXPECT_TRUE(f.sessions->wait_until_running_at_most(0, kPatience));
  EXPECT_EQ(f.log.count("GPU capture thread exited with error: no such item"), 1u);
}

TEST(CaptureThread, FramesAreReadNoMoreOftenThanTheFrameRate) {
  Fixture f;
  f.publish();
  capture_targets::CaptureRequest request;
  request.frame_rate = 30;
  auto notices = f.start(request);
  for (int i = 0; i < 4; ++i) f.feed->push(2, 2, 0xFF000000u + static_cast<std::uint32_t>(i));
  for (int i = 0; i < 4; ++i) ASSERT_TRUE(notices.recv_timeout(kPatience)) << i;
  const auto times = f.feed->grab_times();
  ASSERT_EQ(times.size(), 4u);
  for (std::size_t i = 1; i < times.size(); ++i) EXPECT_GE(times[i] - times[i - 1], 33'333'333ns) << i;
}

TEST(CaptureSessions, StopAllJoinsEveryThreadAndRefusesNewOnes) {
  {
    Fixture f;
    auto waiting_for_bridge = f.start();
    f.sessions->stop_all();
    EXPECT_EQ(f.sessions->running(), 0u);
  }
  Fixture f;
  f.publish();
  auto waiting_for_frames = f.start();
  ASSERT_TRUE(f.log.wait_for("device ready"));
  f.sessions->stop_all();
  EXPECT_EQ(f.sessions->running(), 0u);
  auto [tx, rx] = bounded<CaptureFrameNotice>(2);
  EXPECT_FALSE(f.sessions->start_capture_session({}, std::move(tx)));
  EXPECT_EQ(f.log.count("exited with error"), 0u) << f.log.all();
}

}  // namespace
}  // namespace kx::tarvel::gpu_capture
