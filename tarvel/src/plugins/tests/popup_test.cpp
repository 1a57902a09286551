// The popup queue on the fake clock: notices in firing order, two seconds
// each, one node reused while texts wait, a new node after an idle spell.
#include "plugins/popup.hpp"

#include <gtest/gtest.h>
#include <imgui_internal.h>

#include <optional>
#include <string>
#include <vector>

#include "plugins/tests/imgui_harness.hpp"

namespace tarvel::plugins::popup {
namespace {

using namespace std::chrono_literals;
using kx::engine::Entity;

struct Shown {
  Entity entity;
  std::string text;
  bool operator==(const Shown&) const = default;
};

std::optional<Shown> shown(kx::engine::World& w) {
  std::optional<Shown> out;
  auto* popups = w.storage<Popup>();
  if (popups == nullptr) return out;
  EXPECT_LE(popups->size(), 1u) << "one notice at a time";
  for (std::size_t i = 0; i < popups->size(); ++i) {
    const Entity e = popups->entity_at(i);
    out = Shown{e, w.get<PopupText>(e)->text};
  }
  return out;
}

std::vector<std::string> lines(const std::string& text) {
  std::vector<std::string> out;
  std::size_t start = 0;
  for (std::size_t nl; (nl = text.find('\n', start)) != std::string::npos; start = nl + 1) {
    out.push_back(text.substr(start, nl - start));
  }
  return out;
}

class PopupQueueTest : public ::testing::Test {
 protected:
  PopupQueueTest() {
    h.app.add_plugins(PopupPlugin{});
    h.step(0ms);  // start-up; the clock starts at 0
  }
  testing::GuiAppHarness h;
};

TEST_F(PopupQueueTest, ThreeTriggersShowInFiringOrderTwoSecondsEachInOneNode) {
  ::testing::internal::CaptureStdout();
  auto& w = h.app.world();
  w.trigger(ShowPopupTrigger{"a"});
  w.trigger(ShowPopupTrigger{"b"});
  w.trigger(ShowPopupTrigger{"c"});
  EXPECT_FALSE(shown(w)) << "nothing shows before the next frame";

  // Frames of 250 ms: a notice spawned in a frame starts counting in the
  // next one, so each text is seen in eight frames (2.0 s).
  std::vector<std::string> timeline;
  std::optional<Entity> node;
  for (int frame = 1; frame <= 25; ++frame) {
    h.step(250ms);
    const auto s = shown(w);
    if (frame <= 24) {
      ASSERT_TRUE(s) << "frame " << frame;
      if (!node) node = s->entity;
      EXPECT_EQ(s->entity, *node) << "the same node shows every text, frame " << frame;
      timeline.push_back(s->text);
    } else {
      EXPECT_FALSE(s) << "the node goes after the last text";
    }
  }
  std::vector<std::string> expected;
  for (const char* t : {"a", "b", "c"}) expected.insert(expected.end(), 8, t);
  EXPECT_EQ(timeline, expected);
  EXPECT_EQ(lines(::testing::internal::GetCapturedStdout()),
            (std::vector<std::string>{"Queueing popup: a", "Queueing popup: b", "Queueing popup: c",
                                      "Showing popup: a", "Showing next popup: b", "Showing next popup: c"}));
}

TEST_F(PopupQueueTest, ATextArrivingWhileShownFollowsWithoutGapAndOneAfterExpiryStartsANewNode) {
  auto& w = h.app.world();
  w.trigger(ShowPopupTrigger{"first"});
  h.step(250ms);
  const Entity first = shown(w)->entity;
  h.steps(4, 250ms);  // 1.0 s shown
  w.trigger(ShowPopupTrigger{"second"});
  h.steps(3, 250ms);
  EXPECT_EQ(shown(w), (Shown{first, "first"})) << "1.75 s in, the first is still up";
  h.step(250ms);
  EXPECT_EQ(shown(w), (Shown{first, "second"})) << "replaced in place at 2.0 s";
  h.steps(7, 250ms);
  h.step(249ms);
  EXPECT_TRUE(shown(w)) << "1.999 s of the second";
  h.step(1ms);
  EXPECT_FALSE(shown(w));

  ::testing::internal::CaptureStdout();
  w.trigger(ShowPopupTrigger{""});  // an empty text is a notice like any other
  h.step(16ms);
  const auto again = shown(w);
  ASSERT_TRUE(again);
  EXPECT_EQ(again->text, "");
  EXPECT_EQ(::testing::internal::GetCapturedStdout(), "Queueing popup: \nShowing popup: \n");
}

TEST_F(PopupQueueTest, TheNoticeIsDrawnFiftyPointsFromTheLowerLeftCorner) {
  h.app.world().trigger(ShowPopupTrigger{"Glasses connected"});
  h.steps(3);
  const ImGuiWindow* window = ImGui::FindWindowByName("##popup");
  ASSERT_NE(window, nullptr);
  EXPECT_FLOAT_EQ(window->Pos.x, 50.0f);
  EXPECT_FLOAT_EQ(window->Pos.y + window->Size.y, 800.0f - 50.0f);
  EXPECT_TRUE(window->Active);
}

}  // namespace
}  // namespace tarvel::plugins::popup
