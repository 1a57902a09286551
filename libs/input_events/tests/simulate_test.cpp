// simulate and simulate_to_window against the recording fakes: which X
// actions the records become, and how windows are found.

#include "input_events/simulate.hpp"

#include <gtest/gtest.h>

namespace kx::input_events {
namespace {

namespace k = input_event_kind;
namespace b = global_mouse_button;
using platform::SimAction;
using platform::SimButton;
using platform::SimKey;
using platform::SimMoveTo;
using platform::TopLevelWindow;

std::vector<SimAction> clicks(std::uint32_t button, int n) {
  std::vector<SimAction> out;
  for (int i = 0; i < n; ++i) {
    out.push_back(SimButton{button, true});
    out.push_back(SimButton{button, false});
  }
  return out;
}

TEST(Simulate, RecordsBecomeXActions) {
  struct Case {
    InputEventKind kind;
    std::vector<SimAction> actions;
  };
  const Case cases[] = {
      {k::KeyDown{Key::KeyA}, {SimKey{38, true}}},
      {k::KeyUp{Key::AltGr}, {SimKey{108, false}}},
      {k::KeyDown{Key::Pause}, {SimKey{127, true}}},  // by its virtual-key code
      {k::KeyDown{UnknownKey{0x41}}, {SimKey{38, true}}},
      {k::KeyUp{RawKey{raw_key_code::ScanCode{0xE01D}}}, {SimKey{105, false}}},
      {k::KeyDown{RawKey{raw_key_code::WinVirtualKeycode{0x5B}}}, {SimKey{133, true}}},
      {k::ButtonDown{b::Left{}}, {SimButton{1, true}}},
      {k::ButtonUp{b::Right{}}, {SimButton{3, false}}},
      {k::ButtonDown{b::Middle{}}, {SimButton{2, true}}},
      {k::ButtonDown{b::Unknown{2}}, {SimButton{9, true}}},
      // The records cover the desktop in 0..65535 and map back to the pixel.
      {k::PointerMove{959, 539}, {SimMoveTo{959, 539}}},
      {k::PointerMove{0, 0}, {SimMoveTo{0, 0}}},
      {k::PointerMove{1919.8, 1079}, {SimMoveTo{1919, 1079}}},
      {k::WheelScroll{0, 0}, {}},
      {k::WheelScroll{0, -1}, clicks(5, 1)},
  };
  for (const auto& c : cases) {
    platform::RecordingInputSim sim;
    EXPECT_TRUE(simulate(c.kind, sim)) << kx::debug(c.kind);
    EXPECT_EQ(sim.actions(), c.actions) << kx::debug(c.kind);
  }
}

TEST(Simulate, WheelHorizontalFirstAndAFailedRecordStopsTheRest) {
  platform::RecordingInputSim sim;
  ASSERT_TRUE(simulate(k::WheelScroll{1, 2}, sim));
  auto expected = clicks(7, 1);
  for (const auto& a : clicks(4, 2)) expected.push_back(a);
  EXPECT_EQ(sim.actions(), expected);

  platform::RecordingInputSim refusing;
  refusing.refuse_after(2);  // the horizontal click goes through, the vertical one does not
  EXPECT_EQ(simulate(k::WheelScroll{-1, 1}, refusing), tl::unexpected(SimulateError{}));
  EXPECT_EQ(refusing.actions(), clicks(6, 1));
}

TEST(Simulate, Failures) {
  platform::RecordingInputSim sim;
  for (const InputEventKind kind :
       {InputEventKind{k::KeyDown{Key::Function}}, InputEventKind{k::KeyDown{UnknownKey{300}}},  // no X key
        InputEventKind{k::KeyDown{RawKey{raw_key_code::LinuxXorgKeycode{38}}}},
        InputEventKind{k::ButtonDownAt{b::Left{}, 1, 1}}, InputEventKind{k::WheelScroll{0, 40000}},
        InputEventKind{k::ButtonDown{b::Unknown{0}}}})
    EXPECT_EQ(simulate(kind, sim), tl::unexpected(SimulateError{})) << kx::debug(kind);
  EXPECT_TRUE(sim.actions().empty());

  platform::RecordingInputSim no_desktop(std::nullopt);
  EXPECT_FALSE(simulate(k::PointerMove{1, 1}, no_desktop));
  EXPECT_TRUE(simulate(k::KeyDown{Key::KeyA}, no_desktop));  // the size is read for moves only
}

TopLevelWindow window(platform::WindowId id, bool visible, std::string title, std::string class_name = {}) {
  return TopLevelWindow{id, visible, std::move(title), class_name, class_name};
}

TEST(FindWindow, ByClassThenTitleThenPartOfATitle) {
  const std::vector<TopLevelWindow> windows = {
      window(1, true, "Terminal"),
      window(2, true, "kx-viewer"),               // its title is another window's class
      window(3, true, "Viewer", "kx-viewer"),
      window(4, false, "Hidden Browser", "browser"),
      window(5, true, "My Box"),
      window(6, true, std::string("bad \xFF title box")),
      window(7, true, "Browser"),
      window(8, true, "Ünïcode Wïndow"),
      window(9, false, ""),
  };
  struct Case {
    std::string name;
    std::optional<platform::WindowId> found;
  };
  const Case cases[] = {
      {"kx-viewer", 3},        // the class wins over a title
      {"KX-VIEWER", 3},
      {"terminal", 1},         // an exact title in other case
      {"ERMIN", 1},            // a part of a title in other case
      {"browser", 7},          // the hidden window of that class is passed over
      {"box", 5},              // a title that is not valid text is skipped
      {"ÜNÏCODE W", 8},
      {"", 1},                 // the first visible window with a title
      {"nothing like it", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(find_window_by_name(c.name, windows), c.found) << c.name;

  // A hidden window found by its class is not followed by the title lookup:
  // the search goes on through the titles, where "Box" comes first.
  const std::vector<TopLevelWindow> hidden_class = {window(1, false, "", "box"), window(2, true, "Toolbox"),
                                                    window(3, true, "Box")};
  EXPECT_EQ(find_window_by_name("box", hidden_class), 2u);
  const std::vector<TopLevelWindow> no_class = {window(2, true, "Toolbox"), window(3, true, "Box")};
  EXPECT_EQ(find_window_by_name("box", no_class), 3u);
}

platform::RecordingWindowMessenger messenger() {
  return platform::RecordingWindowMessenger(
      {{window(0x400001, true, "Other"), {0, 0}}, {window(0x600002, true, "Target Window", "kx-target"), {100, 50}}},
      {150, 80});
}

TEST(SimulateToWindow, MessagesBecomeSyntheticEvents) {
  using platform::SentButton;
  using platform::SentKey;
  using platform::SentMotion;
  const platform::WindowId id = 0x600002;
  std::vector<platform::SentEvent> wheel;
  for (std::uint32_t button : {4u, 4u, 6u}) {  // vertical first, at the pointer
    wheel.push_back(SentButton{id, button, true, {50, 30}});
    wheel.push_back(SentButton{id, button, false, {50, 30}});
  }
  struct Case {
    InputEventKind kind;
    WindowTarget target;
    std::vector<platform::SentEvent> sent;
  };
  const Case cases[] = {
      {k::KeyDown{Key::KeyA}, window_target::Name{"kx-target"}, {SentKey{id, 38, true}}},
      {k::KeyUp{Key::AltGr}, window_target::Name{"target win"}, {SentKey{id, 108, false}}},
      {k::KeyDown{Key::Pause}, window_target::Handle{id}, {SentKey{id, 127, true}}},
      {k::PointerMove{500, 300}, window_target::Handle{id}, {SentMotion{id, {400, 250}}}},
      {k::ButtonDownAt{b::Left{}, 10, 20}, window_target::Handle{id}, {SentButton{id, 1, true, {10, 20}}}},
      {k::ButtonUpAt{b::Right{}, -5, 20}, window_target::Handle{id}, {SentButton{id, 3, false, {0, 20}}}},
      {k::WheelScroll{-1, 2}, window_target::Handle{id}, wheel},
  };
  for (const auto& c : cases) {
    auto windows = messenger();
    ::testing::internal::CaptureStdout();
    EXPECT_TRUE(simulate_to_window(c.kind, c.target, windows)) << kx::debug(c.kind);
    const std::string printed = ::testing::internal::GetCapturedStdout();
    EXPECT_EQ(windows.sent(), c.sent) << kx::debug(c.kind);
    // One line with the post result after each button message, nothing else.
    const bool button = std::holds_alternative<k::ButtonDownAt>(c.kind) || std::holds_alternative<k::ButtonUpAt>(c.kind);
    EXPECT_EQ(printed.empty(), !button) << printed;
    if (button) {
      EXPECT_TRUE(printed.ends_with(": 1\n")) << printed;
    }
  }
}

TEST(SimulateToWindow, Failures) {
  struct Case {
    InputEventKind kind;
    WindowTarget target;
  };
  const Case cases[] = {
      {k::KeyDown{Key::KeyA}, window_target::Name{"no such window"}},
      {k::KeyDown{Key::KeyA}, window_target::Handle{0x123}},
      {k::KeyDown{RawKey{raw_key_code::ScanCode{0x1E}}}, window_target::Handle{0x600002}},
      {k::KeyDown{UnknownKey{300}}, window_target::Handle{0x600002}},  // no X key for that code
      {k::ButtonDown{b::Left{}}, window_target::Handle{0x600002}},
      {k::ButtonDownAt{b::Unknown{1}, 1, 1}, window_target::Handle{0x600002}},
  };
  for (const auto& c : cases) {
    auto windows = messenger();
    EXPECT_EQ(simulate_to_window(c.kind, c.target, windows), tl::unexpected(SimulateError{})) << kx::debug(c.kind);
    EXPECT_TRUE(windows.sent().empty());
  }
  // A failed post is an error, and the wheel stops at the first one.
  auto windows = messenger();
  windows.refuse_after(1);
  EXPECT_FALSE(simulate_to_window(k::WheelScroll{1, 1}, window_target::Handle{0x600002}, windows));
  EXPECT_EQ(windows.sent().size(), 1u);
}

}  // namespace
}  // namespace kx::input_events
