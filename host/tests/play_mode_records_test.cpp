#include <gtest/gtest.h>

#include <QMetaType>

#include "play_mode_input.hpp"

namespace kx::host {
namespace {

TEST(PlayModeRecords, WheelDeltaYIsMinusHundredPerNotchAndZeroSendsNothing) {
  struct Case {
    int delta;
    std::optional<double> deltaY;
  };
  const Case cases[] = {
      {120, -100.0}, {-120, 100.0}, {30, -25.0}, {240, -200.0}, {1, -100.0 / 120.0}, {0, std::nullopt},
  };
  for (const auto& c : cases) {
    auto deltaY = wheelDeltaY(c.delta);
    ASSERT_EQ(deltaY.has_value(), c.deltaY.has_value()) << c.delta;
    if (deltaY) {
      EXPECT_DOUBLE_EQ(*deltaY, *c.deltaY) << c.delta;
    }
  }
}

TEST(PlayModeRecords, MapsCarryTheChannelsValueTypes) {
  const QVariantMap press = buttonEvent(4, true);
  EXPECT_EQ(press.size(), 3);
  EXPECT_EQ(press["type"].metaType(), QMetaType::fromType<QString>());
  EXPECT_EQ(press["type"].toString(), "button");
  EXPECT_EQ(press["button"].metaType(), QMetaType::fromType<qint32>());
  EXPECT_EQ(press["button"].toInt(), 4);
  EXPECT_EQ(press["pressed"].metaType(), QMetaType::fromType<bool>());
  EXPECT_TRUE(press["pressed"].toBool());
  EXPECT_FALSE(buttonEvent(0, false)["pressed"].toBool());

  const QVariantMap wheel = wheelEvent(-100.0);
  EXPECT_EQ(wheel.size(), 2);
  EXPECT_EQ(wheel["type"].toString(), "wheel");
  EXPECT_EQ(wheel["deltaY"].metaType(), QMetaType::fromType<double>());
  EXPECT_EQ(wheel["deltaY"].toDouble(), -100.0);
}

TEST(PlayModeRecords, XButtonsMapToTheChannelsButtonsAndWheel) {
  struct Case {
    unsigned xButton;
    std::optional<int> button;
    std::optional<int> wheelDelta;
  };
  const Case cases[] = {
      {1, 0, std::nullopt}, {2, 1, std::nullopt}, {3, 2, std::nullopt},
      {4, std::nullopt, 120}, {5, std::nullopt, -120},
      {6, std::nullopt, std::nullopt}, {7, std::nullopt, std::nullopt},  // horizontal wheel
      {8, 3, std::nullopt}, {9, 4, std::nullopt}, {10, 4, std::nullopt},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(channelButtonOfX(c.xButton), c.button) << c.xButton;
    EXPECT_EQ(wheelDeltaOfX(c.xButton), c.wheelDelta) << c.xButton;
  }
}

}  // namespace
}  // namespace kx::host
