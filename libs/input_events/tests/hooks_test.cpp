// run_input_hooks over the scripted raw input: what it watches, in which
// order, how failures read, and that the callback sees converted events.

#include "input_events/hooks.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "base/wait_until.hpp"

namespace kx::input_events {
namespace {

using namespace std::chrono_literals;
using platform::RawInputKind;
namespace k = input_event_kind;

constexpr auto kPatience = 30s;

TEST(RunInputHooks, WatchesTheKeyboardFirstAndDeliversUntilStopped) {
  platform::ScriptedRawInput source;
  std::mutex mutex;
  std::vector<InputEvent> seen;  // guarded by mutex
  std::optional<tl::expected<void, HookError>> result;
  {
    const HookKind kinds[] = {HookKind::Mouse, HookKind::Keyboard, HookKind::Mouse};
    std::jthread hooks([&](std::stop_token stop) {
      result = run_input_hooks(
          [&](const InputEvent& e) {
            std::lock_guard lock(mutex);
            seen.push_back(e);
          },
          kinds, stop, source);
    });
    source.push(platform::RawKeyEvent{133, true});
    source.push(platform::RawButtonEvent{5, false});  // a wheel release: nothing
    source.push(platform::RawButtonEvent{2, true});
    ASSERT_TRUE(wait_until([&] { return source.idle(); }, kPatience));
  }  // stops and joins
  ASSERT_TRUE(result);
  EXPECT_TRUE(*result);
  EXPECT_EQ(source.watched(), (std::vector<RawInputKind>{RawInputKind::Keyboard, RawInputKind::Mouse}));
  ASSERT_EQ(seen.size(), 2u);
  EXPECT_EQ(seen[0].kind, InputEventKind(k::KeyDown{Key::MetaLeft}));
  EXPECT_EQ(seen[0].virtual_code, 0x5B);
  EXPECT_EQ(seen[0].scan_code, 0xE05Bu);
  EXPECT_GT(seen[0].time, 0u);
  EXPECT_EQ(seen[1].kind, InputEventKind(k::ButtonDown{global_mouse_button::Middle{}}));
}

TEST(RunInputHooks, AnEmptyListWatchesNothingAndWaits) {
  platform::ScriptedRawInput source;
  std::atomic<int> calls{0};
  {
    std::jthread hooks([&](std::stop_token stop) {
      EXPECT_TRUE(run_input_hooks([&](const InputEvent&) { ++calls; }, {}, stop, source));
    });
    ASSERT_TRUE(wait_until([&] { return source.idle(); }, kPatience));
  }
  EXPECT_TRUE(source.watched().empty());
  EXPECT_EQ(calls.load(), 0);
}

TEST(RunInputHooks, FailuresNameTheHookAndItsErrorNumber) {
  struct Case {
    RawInputKind failing;
    HookError error;
    const char* text;
    std::vector<RawInputKind> watched;
  };
  const Case cases[] = {
      {RawInputKind::Keyboard, {HookError::Kind::KeyHookError, 6}, "KeyHookError(6)", {}},
      {RawInputKind::Mouse, {HookError::Kind::MouseHookError, 13}, "MouseHookError(13)", {RawInputKind::Keyboard}},
  };
  for (const auto& c : cases) {
    platform::ScriptedRawInput source;
    source.fail(c.failing, c.error.code);
    const HookKind kinds[] = {HookKind::Keyboard, HookKind::Mouse};
    bool ready = false;
    auto result = run_input_hooks([](const InputEvent&) {}, kinds, {}, source, [&] { ready = true; });
    ASSERT_FALSE(result);
    EXPECT_FALSE(ready) << "hooks that do not watch are never ready";
    EXPECT_EQ(result.error(), c.error);
    EXPECT_EQ(result.error().to_text(), c.text);
    EXPECT_EQ(source.watched(), c.watched);  // a keyboard watched before a mouse failure stays
  }
}

}  // namespace
}  // namespace kx::input_events
