#include <gtest/gtest.h>

#include <cstring>

#include "gpu_capture/capture_handler.hpp"
#include "gpu_capture/capture_thread.hpp"
#include "log_lines.hpp"

namespace kx::tarvel::gpu_capture {
namespace {

/// A frame of one BGRA colour with `padding` spare bytes at each row's end.
struct TestFrame {
  TestFrame(std::uint32_t w, std::uint32_t h, std::uint32_t bgra, std::size_t padding = 0)
      : stride(w * 4 + padding), bytes(stride * h, 0xEE) {
    for (std::uint32_t y = 0; y < h; ++y)
      for (std::uint32_t x = 0; x < w; ++x) std::memcpy(&bytes[y * stride + x * 4], &bgra, 4);
    frame = SourceFrame{bytes.data(), w, h, stride, {}};
  }
  std::size_t stride;
  std::vector<std::uint8_t> bytes;
  SourceFrame frame;
};

std::uint32_t first_pixel(const SharedCaptureTexture& t) {
  std::uint32_t px = 0;
  t.read([&](std::span<const std::uint8_t> p) { std::memcpy(&px, p.data(), 4); });
  return px;
}

struct Handler {
  Handler() {
    auto [tx, rx] = bounded<CaptureFrameNotice>(2);
    handler.frames = std::move(tx);
    handler.bridge = std::make_shared<const CaptureBridge>(CaptureBridge{RenderBackend::Vulkan, "lavapipe"});
    notices = std::move(rx);
  }
  CaptureHandler handler;
  Receiver<CaptureFrameNotice> notices;
};

TEST(HandleCapturedFrame, CopiesRowsIntoATextureOfTheFrameSize) {
  testing::LogLines log;
  Handler h;
  // Rows with padding; the fourth byte as X servers deliver it (it is not
  // read: the texture is sampled opaque).
  TestFrame f(3, 2, 0x00112233, 8);
  ASSERT_EQ(handle_captured_frame(h.handler, f.frame), FrameOutcome::Continue);
  auto notice = h.notices.try_recv();
  ASSERT_TRUE(notice);
  EXPECT_EQ(notice->width, 3u);
  EXPECT_EQ(notice->height, 2u);
  ASSERT_EQ(notice->texture, h.handler.texture);
  EXPECT_EQ(notice->texture->bridge().device, "lavapipe");
  EXPECT_FALSE(notice->texture->imported.load());
  std::vector<std::uint8_t> pixels;
  notice->texture->read([&](std::span<const std::uint8_t> p) { pixels.assign(p.begin(), p.end()); });
  const std::vector<std::uint8_t> px = {0x33, 0x22, 0x11, 0x00};
  ASSERT_EQ(pixels.size(), 3u * 2u * 4u);
  for (std::size_t i = 0; i < pixels.size(); i += 4)
    EXPECT_EQ(std::vector<std::uint8_t>(pixels.begin() + i, pixels.begin() + i + 4), px) << "pixel " << i / 4;
  EXPECT_EQ(log.count("GPU capture stream active (3×2)"), 1u);
}

TEST(HandleCapturedFrame, ZeroSizedFramesAreIgnored) {
  testing::LogLines log;
  Handler h;
  for (auto [w, hgt] : {std::pair{0u, 0u}, std::pair{0u, 10u}, std::pair{10u, 0u}}) {
    SourceFrame empty{nullptr, w, hgt, 0, {}};
    EXPECT_EQ(handle_captured_frame(h.handler, empty), FrameOutcome::Continue);
  }
  EXPECT_FALSE(h.handler.texture);
  EXPECT_EQ(h.notices.len(), 0u);
  EXPECT_EQ(log.count("GPU capture stream"), 0u);
}

TEST(HandleCapturedFrame, ThirdNoticeIsDroppedWhileTwoWaitButTheTextureHoldsTheNewestImage) {
  Handler h;
  for (std::uint32_t colour : {0xFF000001u, 0xFF000002u, 0xFF000003u}) {
    TestFrame f(4, 4, colour);
    ASSERT_EQ(handle_captured_frame(h.handler, f.frame), FrameOutcome::Continue);
  }
  EXPECT_EQ(h.notices.len(), 2u);
  EXPECT_EQ(h.handler.texture->frame_number(), 3u);
  EXPECT_EQ(first_pixel(*h.handler.texture), 0xFF000003u);
  // Both waiting notices name the same texture: one import serves them all.
  auto a = h.notices.try_recv();
  auto b = h.notices.try_recv();
  ASSERT_TRUE(a && b);
  EXPECT_EQ(a->texture, b->texture);
  EXPECT_FALSE(h.notices.try_recv());
}

TEST(HandleCapturedFrame, NewTextureOnlyWhenTheSizeChanges) {
  testing::LogLines log;
  Handler h;
  TestFrame small(4, 3, 0xFF0000FF), big(8, 6, 0xFF00FF00);
  ASSERT_TRUE(handle_captured_frame(h.handler, small.frame));
  auto first = h.handler.texture;
  ASSERT_TRUE(handle_captured_frame(h.handler, small.frame));
  EXPECT_EQ(h.handler.texture, first);
  ASSERT_TRUE(h.notices.try_recv() && h.notices.try_recv());
  ASSERT_TRUE(handle_captured_frame(h.handler, big.frame));
  auto second = h.handler.texture;
  EXPECT_NE(second, first);
  EXPECT_EQ(second->width(), 8u);
  // A late frame of the old size goes into a texture of its own size.
  ASSERT_TRUE(handle_captured_frame(h.handler, small.frame));
  EXPECT_EQ(h.handler.texture->width(), 4u);
  EXPECT_EQ(first_pixel(*second), 0xFF00FF00u);
  EXPECT_EQ(first_pixel(*first), 0xFF0000FFu);
  EXPECT_EQ(log.count("GPU capture stream active (4×3)"), 1u);
  EXPECT_EQ(log.count("GPU capture stream resized to 8×6"), 1u);
  EXPECT_EQ(log.count("GPU capture stream resized to 4×3"), 1u);
}

TEST(HandleCapturedFrame, ReceiverGoneStopsAndShortRowsAreAnError) {
  Handler h;
  TestFrame f(2, 2, 0);
  SourceFrame torn = f.frame;
  torn.stride = 4;
  auto bad = handle_captured_frame(h.handler, torn);
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error(), "frame of 2×2 with rows of 4 bytes");
  h.notices = Receiver<CaptureFrameNotice>();
  EXPECT_EQ(handle_captured_frame(h.handler, f.frame), FrameOutcome::Stop);
}

// A source whose rows arrive while they are read: each row is only valid
// (its colour) once the source said it is in.
TEST(HandleCapturedFrame, RowsAreCopiedAsTheyArriveAndAFrameWhoseRowsStopIsDropped) {
  Handler h;
  TestFrame old(2, 6, 0xFF0000AA);
  ASSERT_TRUE(handle_captured_frame(h.handler, old.frame));
  ASSERT_TRUE(h.notices.try_recv());

  TestFrame arriving(2, 6, 0xFF0000BB);
  std::vector<std::uint32_t> asked;
  std::uint32_t in = 0;
  auto fill_unarrived = [&] {
    for (std::uint32_t y = in; y < 6; ++y) std::memset(&arriving.bytes[y * arriving.stride], 0x11, arriving.stride);
  };
  fill_unarrived();
  // Two rows at a time; asked how far the reader has come.
  auto in_pairs = [&](std::uint32_t rows) {
    asked.push_back(rows);
    while (in < rows) {
      TestFrame good(2, 6, 0xFF0000BB);
      std::memcpy(&arriving.bytes[in * arriving.stride], &good.bytes[in * good.stride], 2 * arriving.stride);
      in += 2;
    }
    return in;
  };
  SourceFrame frame = arriving.frame;
  frame.rows_ready = in_pairs;
  ASSERT_EQ(handle_captured_frame(h.handler, frame), FrameOutcome::Continue);
  EXPECT_EQ(asked, (std::vector<std::uint32_t>{1, 3, 5}));
  ASSERT_TRUE(h.notices.try_recv());
  h.handler.texture->read([](std::span<const std::uint8_t> p) {
    for (std::size_t i = 0; i < p.size(); i += 4) {
      std::uint32_t px = 0;
      std::memcpy(&px, p.data() + i, 4);
      EXPECT_EQ(px, 0xFF0000BBu) << "pixel " << i / 4;
    }
  });

  // The rows stop after four: the texture keeps the whole frame before.
  in = 0;
  fill_unarrived();
  frame.rows_ready = [&](std::uint32_t rows) { return rows > 4 ? 0u : in_pairs(rows); };
  const auto before = h.handler.texture->frame_number();
  ASSERT_EQ(handle_captured_frame(h.handler, frame), FrameOutcome::Continue);
  EXPECT_FALSE(h.notices.try_recv());
  EXPECT_EQ(h.handler.texture->frame_number(), before);
  EXPECT_EQ(first_pixel(*h.handler.texture), 0xFF0000BBu);
}

// A source that hands its memory on: its frames are kept, not copied, and
// each is let go of once it is neither the newest nor the one the render
// side uploads, so that the source may read into that memory again.
TEST(HandleCapturedFrame, FramesInTheSourcesMemoryAreKeptWhileTheyMayBeRead) {
  Handler h;
  std::vector<TestFrame> frames;
  for (std::uint32_t colour : {0xFF0000A1u, 0xFF0000A2u, 0xFF0000A3u, 0xFF0000A4u}) frames.emplace_back(4, 2, colour);
  std::vector<std::shared_ptr<int>> memory(frames.size());  // stands for each frame's memory
  auto hand_in = [&](std::size_t i) {
    memory[i] = std::make_shared<int>();
    SourceFrame frame = frames[i].frame;
    frame.memory = memory[i];
    ASSERT_EQ(handle_captured_frame(h.handler, frame), FrameOutcome::Continue);
  };
  auto kept = [&](std::size_t i) { return memory[i].use_count() > 1; };
  std::vector<std::uint32_t> uploaded;
  auto upload = [&] {
    h.handler.texture->lend([&](std::span<const std::uint8_t> p, std::uint64_t) {
      std::uint32_t px = 0;
      std::memcpy(&px, p.data(), 4);
      uploaded.push_back(px);
    });
  };

  hand_in(0);
  EXPECT_TRUE(kept(0));
  h.handler.texture->read([&](std::span<const std::uint8_t> p) { EXPECT_EQ(p.data(), frames[0].bytes.data()); });
  upload();
  hand_in(1);  // the newest, while frame 0 is uploaded
  EXPECT_TRUE(kept(0));
  EXPECT_TRUE(kept(1));
  upload();
  EXPECT_FALSE(kept(0));
  hand_in(2);
  hand_in(3);  // replaces frame 2 before it was uploaded
  EXPECT_FALSE(kept(2));
  EXPECT_TRUE(kept(3));
  EXPECT_TRUE(kept(1));
  upload();
  EXPECT_FALSE(kept(1));
  EXPECT_EQ(uploaded, (std::vector<std::uint32_t>{0xFF0000A1u, 0xFF0000A2u, 0xFF0000A4u}));
  EXPECT_EQ(first_pixel(*h.handler.texture), 0xFF0000A4u);

  // Rows with a gap between them are copied: the memory is not kept.
  TestFrame padded(4, 2, 0xFF0000A5, 8);
  auto padded_memory = std::make_shared<int>();
  {
    SourceFrame frame = padded.frame;
    frame.memory = padded_memory;
    ASSERT_EQ(handle_captured_frame(h.handler, frame), FrameOutcome::Continue);
  }
  EXPECT_EQ(padded_memory.use_count(), 1);
  EXPECT_EQ(first_pixel(*h.handler.texture), 0xFF0000A5u);
  EXPECT_TRUE(kept(3));  // still the one uploaded last
}

// Each notice sent tells the renderer's frame loop through the bridge; a
// notice dropped while two wait needs no second call.
TEST(HandleCapturedFrame, EachNoticeSentCallsTheBridgesFramePublished) {
  Handler h;
  int published = 0;
  h.handler.bridge = std::make_shared<const CaptureBridge>(
      CaptureBridge{RenderBackend::Gl, "llvmpipe", [&published] { ++published; }});
  for (std::uint32_t colour : {0xFF000001u, 0xFF000002u, 0xFF000003u}) {
    TestFrame f(4, 4, colour);
    ASSERT_EQ(handle_captured_frame(h.handler, f.frame), FrameOutcome::Continue);
  }
  EXPECT_EQ(published, 2);
}

TEST(MinUpdateInterval, RoundsToTheNearestNanosecond) {
  EXPECT_FALSE(min_update_interval(0));
  EXPECT_EQ(min_update_interval(60)->count(), 16'666'667);
  EXPECT_EQ(min_update_interval(30)->count(), 33'333'333);
  EXPECT_EQ(min_update_interval(75)->count(), 13'333'333);
  EXPECT_EQ(min_update_interval(90)->count(), 11'111'111);
  EXPECT_EQ(min_update_interval(120)->count(), 8'333'333);
  EXPECT_EQ(min_update_interval(7)->count(), 142'857'143);
}

}  // namespace
}  // namespace kx::tarvel::gpu_capture
