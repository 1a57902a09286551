#include "platform_uinput/gamepad.hpp"

#include <linux/input.h>

#include <algorithm>

#include <gtest/gtest.h>

namespace kx::platform {
namespace {

std::int32_t value_of(const std::vector<PadEvent>& evs, std::uint16_t type, std::uint16_t code) {
  auto it = std::find_if(evs.begin(), evs.end(), [&](const PadEvent& e) { return e.type == type && e.code == code; });
  EXPECT_NE(it, evs.end());
  return it == evs.end() ? -999 : it->value;
}

TEST(Gamepad, StateBecomesEvdevEvents) {
  GamepadState s{static_cast<std::uint16_t>(xusb::kA | xusb::kDpadLeft | xusb::kDpadUp), 255, 7, -32768, 32767, 100,
                 -32768};
  auto evs = gamepad_events(s);
  EXPECT_EQ(value_of(evs, EV_KEY, BTN_SOUTH), 1);
  EXPECT_EQ(value_of(evs, EV_KEY, BTN_EAST), 0);
  EXPECT_EQ(value_of(evs, EV_ABS, ABS_X), -32768);
  EXPECT_EQ(value_of(evs, EV_ABS, ABS_Y), -32768);  // up is negative on evdev
  EXPECT_EQ(value_of(evs, EV_ABS, ABS_RY), 32767);
  EXPECT_EQ(value_of(evs, EV_ABS, ABS_Z), 255);
  EXPECT_EQ(value_of(evs, EV_ABS, ABS_RZ), 7);
  EXPECT_EQ(value_of(evs, EV_ABS, ABS_HAT0X), -1);
  EXPECT_EQ(value_of(evs, EV_ABS, ABS_HAT0Y), -1);
  EXPECT_EQ(evs.back(), (PadEvent{EV_SYN, SYN_REPORT, 0}));
}

TEST(Gamepad, MissingUinputIsNotInstalled) {
  UinputBus bus("/nonexistent/uinput");
  EXPECT_FALSE(bus.installed());
  auto pad = bus.connect_xbox360();
  ASSERT_FALSE(pad);
  EXPECT_NE(pad.error().find("/nonexistent/uinput"), std::string::npos);
}

TEST(Gamepad, RecordingBusRecords) {
  RecordingBus bus;
  auto log = bus.log();
  {
    auto pad = bus.connect_xbox360();
    ASSERT_TRUE(pad);
    ASSERT_TRUE((*pad)->update(GamepadState{1, 2, 3, 4, 5, 6, 7}));
  }
  EXPECT_EQ(log->connects, 1);
  EXPECT_EQ(log->disconnects, 1);
  ASSERT_EQ(log->states.size(), 1u);
  EXPECT_FALSE(RecordingBus(false).connect_xbox360());
}

}  // namespace
}  // namespace kx::platform
