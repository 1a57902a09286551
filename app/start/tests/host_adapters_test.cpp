// The services' hotkeys over the host's table: what a stored hotkey becomes
// for the host's key grabs, and in-app hotkeys, which fire only while a
// window of the application has the focus.

#include <QApplication>
#include <QKeyEvent>
#include <QWidget>

#include <gtest/gtest.h>

#include "app_start/host_adapters.hpp"

namespace kx::app {
namespace {

namespace ah = app_host;

class RecordingGrabs final : public ah::GlobalHotkeys {
 public:
  std::string_view registrationName() const override { return ah::plugin_name::kGlobalHotkeys; }
  tl::expected<Id, QString> registerHotkey(const ah::Hotkey& hotkey, std::function<void()> onKeyDown) override {
    grabs.push_back({hotkey, std::move(onKeyDown)});
    return static_cast<Id>(grabs.size());
  }
  void unregisterHotkey(Id) override {}
  void unregisterAll() override {
    grabs.clear();
    ++releases;
  }
  std::vector<std::pair<ah::Hotkey, std::function<void()>>> grabs;
  int releases = 0;
};

HotKey hotkey(std::optional<qint64> keyId, std::optional<qint64> usage, QStringList mods, QString scope = "system") {
  return HotKey{"id", keyId, usage, mods, std::move(scope)};
}

TEST(HostHotkeysTest, StoredHotkeysBecomeTheHostsKeyGrabs) {
  struct Case {
    HotKey stored;
    ah::HotkeyKey::Kind kind;
    std::uint32_t value;
    std::uint32_t modifiers;
  };
  const std::vector<Case> cases = {
      {hotkey(0xffc4, std::nullopt, {"control"}), ah::HotkeyKey::Kind::Keysym, 0xffc4, ah::kModControl},
      {hotkey(std::nullopt, 0x0007003e, {"shift", "alt"}), ah::HotkeyKey::Kind::HidUsage, 0x0007003e,
       ah::kModShift | ah::kModAlt},
      {hotkey(0x72, std::nullopt, {"meta", "capsLock", "fn"}), ah::HotkeyKey::Kind::Keysym, 0x72,
       ah::kModMeta | ah::kModCapsLock | ah::kModFn},
  };
  for (const auto& c : cases) {
    auto host = hostHotkey(c.stored);
    ASSERT_TRUE(host);
    EXPECT_EQ(host->key.kind, c.kind);
    EXPECT_EQ(host->key.value, c.value);
    EXPECT_EQ(host->modifiers, c.modifiers);
  }
  EXPECT_FALSE(hostHotkey(hotkey(std::nullopt, std::nullopt, {})));

  RecordingGrabs grabs;
  HostHotkeys plugin(grabs);
  int fired = 0;
  ASSERT_TRUE(plugin.registerHotkey(cases[0].stored, [&] { ++fired; }));
  ASSERT_EQ(grabs.grabs.size(), 1u);
  grabs.grabs[0].second();
  EXPECT_EQ(fired, 1);
  plugin.unregisterAll();
  EXPECT_EQ(grabs.releases, 1);
}

TEST(HostHotkeysTest, InAppHotkeysFireOnlyInTheFocusedApplication) {
  RecordingGrabs grabs;
  HostHotkeys plugin(grabs);
  int fired = 0;
  ASSERT_TRUE(plugin.registerHotkey(hotkey(0x72, std::nullopt, {"control"}, "inapp"), [&] { ++fired; }));
  EXPECT_TRUE(grabs.grabs.empty());  // not a desktop-wide grab
  EXPECT_FALSE(plugin.registerHotkey(hotkey(std::nullopt, 0x00070015, {}, "inapp"), [] {}));

  QWidget window;
  window.show();
  QApplication::setActiveWindow(&window);
  window.setFocus();
  auto press = [&](quint32 keysym, Qt::KeyboardModifiers mods) {
    QKeyEvent event(QEvent::KeyPress, Qt::Key_R, mods, 0, keysym, 0);
    QCoreApplication::sendEvent(QApplication::focusWidget() ? QApplication::focusWidget() : &window, &event);
  };
  press(0x72, Qt::ControlModifier);
  press(0x52, Qt::ControlModifier | Qt::ShiftModifier);  // another combination
  press(0x52, Qt::ControlModifier);                      // the same key with Caps Lock on
  press(0x73, Qt::ControlModifier);
  EXPECT_EQ(fired, 2);

  plugin.unregisterAll();
  press(0x72, Qt::ControlModifier);
  EXPECT_EQ(fired, 2);
}

}  // namespace
}  // namespace kx::app
