#include <gtest/gtest.h>

#include <vector>

#include "engine/app.hpp"
#include "engine/input.hpp"
#include "engine/time.hpp"

namespace kx::engine {
namespace {

using std::chrono::milliseconds;

TEST(Timer, RepeatingCountsEveryFinishInOneTick) {
  struct Step {
    int advance_ms;
    std::uint32_t times;
    int elapsed_ms;
  };
  const Step steps[] = {{30, 0, 30}, {80, 1, 10}, {250, 2, 60}, {40, 1, 0}, {0, 0, 0}};
  Timer t(milliseconds(100), TimerMode::Repeating);
  for (const auto& s : steps) {
    t.tick(milliseconds(s.advance_ms));
    EXPECT_EQ(t.times_finished_this_tick(), s.times) << s.advance_ms;
    EXPECT_EQ(t.just_finished(), s.times > 0);
    EXPECT_EQ(t.elapsed(), milliseconds(s.elapsed_ms));
  }
}

TEST(Timer, OnceFinishesOnceAndStays) {
  Timer t(milliseconds(100), TimerMode::Once);
  t.tick(milliseconds(250));
  EXPECT_EQ(t.times_finished_this_tick(), 1u);
  EXPECT_TRUE(t.finished());
  t.tick(milliseconds(10));
  EXPECT_FALSE(t.just_finished());
  EXPECT_TRUE(t.finished());
  EXPECT_EQ(t.elapsed(), milliseconds(100));
  t.reset();
  EXPECT_FALSE(t.finished());
}

TEST(Timer, ZeroPeriodFinishesOncePerTick) {
  Timer t(Duration::zero(), TimerMode::Repeating);
  t.tick(milliseconds(5));
  EXPECT_EQ(t.times_finished_this_tick(), 1u);
  t.pause();
  t.tick(milliseconds(5));
  EXPECT_FALSE(t.just_finished());
}

TEST(Time, FrameAndElapsedFollowTheClock) {
  App app;
  auto clock = std::make_shared<FakeClock>();
  app.set_clock(clock);
  app.update();
  EXPECT_EQ(app.world().resource<Time>().delta(), Duration::zero());
  clock->advance(milliseconds(20));
  app.update();
  clock->advance(milliseconds(30));
  app.update();
  const Time& t = app.world().resource<Time>();
  EXPECT_EQ(t.delta(), milliseconds(30));
  EXPECT_EQ(t.elapsed(), milliseconds(50));
  EXPECT_FLOAT_EQ(t.delta_secs(), 0.03f);
}

TEST(ButtonInput, PressReleaseAndFrameClear) {
  ButtonInput<KeyCode> keys;
  keys.press(KeyCode::KeyW);
  keys.press(KeyCode::KeyW);  // held: not pressed again
  EXPECT_TRUE(keys.pressed(KeyCode::KeyW));
  EXPECT_TRUE(keys.just_pressed(KeyCode::KeyW));
  EXPECT_EQ(keys.get_just_pressed().size(), 1u);
  keys.clear();
  EXPECT_TRUE(keys.pressed(KeyCode::KeyW));
  EXPECT_FALSE(keys.just_pressed(KeyCode::KeyW));
  keys.release(KeyCode::KeyW);
  keys.release(KeyCode::KeyS);  // never held: no release
  EXPECT_FALSE(keys.pressed(KeyCode::KeyW));
  EXPECT_TRUE(keys.just_released(KeyCode::KeyW));
  EXPECT_FALSE(keys.just_released(KeyCode::KeyS));
  const KeyCode combo[] = {KeyCode::SuperLeft, KeyCode::KeyE};
  keys.press(KeyCode::SuperLeft);
  EXPECT_TRUE(keys.any_pressed(combo));
  EXPECT_FALSE(keys.all_pressed(combo));
}

TEST(InputPlugin, MessagesBecomeResourcesEachFrame) {
  App app;
  app.add_plugins(InputPlugin{});
  auto& w = app.world();
  w.write_message(KeyboardInput{KeyCode::Space, ButtonState::Pressed});
  w.write_message(MouseButtonInput{mouse_button_other(2), ButtonState::Pressed});
  w.write_message(MouseMotion{{1.0f, 2.0f}});
  w.write_message(MouseMotion{{3.0f, -1.0f}});
  w.write_message(MouseWheel{MouseScrollUnit::Pixel, 0.0f, 5.0f});
  app.update();
  EXPECT_TRUE(w.resource<ButtonInput<KeyCode>>().just_pressed(KeyCode::Space));
  EXPECT_TRUE(w.resource<ButtonInput<MouseButton>>().pressed(mouse_button_other(2)));
  EXPECT_EQ(w.resource<AccumulatedMouseMotion>().delta, glm::vec2(4.0f, 1.0f));
  EXPECT_EQ(w.resource<AccumulatedMouseScroll>().delta, glm::vec2(0.0f, 5.0f));
  EXPECT_EQ(w.resource<AccumulatedMouseScroll>().unit, MouseScrollUnit::Pixel);
  app.update();
  EXPECT_TRUE(w.resource<ButtonInput<KeyCode>>().pressed(KeyCode::Space));
  EXPECT_FALSE(w.resource<ButtonInput<KeyCode>>().just_pressed(KeyCode::Space));
  EXPECT_EQ(w.resource<AccumulatedMouseMotion>().delta, glm::vec2(0.0f));
}

TEST(KeyCode, NamesRoundTrip) {
  for (std::size_t i = 0; i < kKeyCodeCount; ++i) {
    const auto key = static_cast<KeyCode>(i);
    EXPECT_EQ(key_code_from_name(key_code_name(key)), key);
  }
  EXPECT_EQ(key_code_name(KeyCode::SuperLeft), "SuperLeft");
  EXPECT_EQ(key_code_from_name("MetaLeft"), KeyCode::SuperLeft);
  EXPECT_EQ(key_code_from_name("Digit7"), KeyCode::Digit7);
  EXPECT_EQ(key_code_from_name("F24"), KeyCode::F24);
  EXPECT_EQ(key_code_from_name("keya"), std::nullopt);
  EXPECT_EQ(mouse_button_other_index(mouse_button_other(7)), 7);
  EXPECT_EQ(mouse_button_other_index(MouseButton::Middle), std::nullopt);
}

}  // namespace
}  // namespace kx::engine
