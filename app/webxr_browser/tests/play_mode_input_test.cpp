// Decoding of the host's "kelmo_play_mode_input" channel events.
#include <gtest/gtest.h>

#include <QVariantMap>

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
