// Decoding of the host's "kelmo_play_mode_input" channel events.
#include <gtest/gtest.h>

#include <QVariantMap>

#include <limits>
#include <utility>

#include "webxr_browser/webxr_controller_callbacks.hpp"

namespace kx::webxr {
namespace {

TEST(PlayModeInput, DecodesButtonsAndWheel) {
  auto button = PlayModeInput::_parseEvent(QVariantMap{{"type", "button"}, {"button", 2.9}, {"pressed", true}});
  ASSERT_TRUE(button);
  EXPECT_EQ(std::get<PlayModeButtonEvent>(*button), (PlayModeButtonEvent{2, true}));
  auto wheel = PlayModeInput::_parseEvent(QVariantMap{{"type", "wheel"}, {"deltaY", -100}});
  ASSERT_TRUE(wheel);
  EXPECT_EQ(std::get<PlayModeWheelEvent>(*wheel).deltaY, -100.0);
}

TEST(PlayModeInput, BoundsOutOfRangeNumbers) {
  constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
  constexpr double kInf = std::numeric_limits<double>::infinity();
  constexpr int kMax = std::numeric_limits<int>::max(), kMin = std::numeric_limits<int>::min();
  const std::pair<QVariant, int> buttons[] = {
      {1e12, kMax}, {-1e12, kMin}, {kInf, kMax}, {-kInf, kMin}, {kNaN, 0}, {-3.5, -3},
      {QVariant(qulonglong(1) << 40), kMax},
  };
  for (const auto& [raw, expected] : buttons) {
    const auto e = PlayModeInput::_parseEvent(QVariantMap{{"type", "button"}, {"button", raw}, {"pressed", false}});
    ASSERT_TRUE(e) << raw.toString().toStdString();
    EXPECT_EQ(std::get<PlayModeButtonEvent>(*e), (PlayModeButtonEvent{expected, false})) << raw.toString().toStdString();
  }
  for (double bad : {kNaN, kInf, -kInf}) {
    const auto e = PlayModeInput::_parseEvent(QVariantMap{{"type", "wheel"}, {"deltaY", bad}});
    ASSERT_TRUE(e) << bad;
    EXPECT_EQ(std::get<PlayModeWheelEvent>(*e).deltaY, 0.0) << bad;
  }
}

TEST(PlayModeInput, DropsWhatIsNotAnEvent) {
  const QVariant bad[] = {
      QVariant(42),
      QVariant(QVariantList{1, 2}),
      QVariantMap{{"type", 1}, {"button", 0}, {"pressed", true}},
      QVariantMap{{"type", "button"}, {"button", "0"}, {"pressed", true}},
      QVariantMap{{"type", "button"}, {"button", 0}, {"pressed", 1}},
      QVariantMap{{"type", "wheel"}, {"deltaY", "1"}},
      QVariantMap{{"type", "move"}, {"dx", 1}},
      QVariantMap{{"button", 0}, {"pressed", true}},
  };
  for (const auto& v : bad) EXPECT_FALSE(PlayModeInput::_parseEvent(v)) << v.toString().toStdString();
}

}  // namespace
}  // namespace kx::webxr
