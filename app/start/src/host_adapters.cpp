#include "app_start/host_adapters.hpp"

#include <QApplication>
#include <QKeyEvent>
#include <QMainWindow>

#include <cmath>

#include "app_common/logger.hpp"

namespace kx::app {

namespace ah = app_host;

namespace {

std::uint32_t modifierBits(const std::optional<QStringList>& names) {
  std::uint32_t bits = 0;
  for (const auto& m : names.value_or(QStringList{})) {
    if (m == "alt") bits |= ah::kModAlt;
    else if (m == "capsLock") bits |= ah::kModCapsLock;
    else if (m == "control") bits |= ah::kModControl;
    else if (m == "fn") bits |= ah::kModFn;
    else if (m == "meta") bits |= ah::kModMeta;
    else if (m == "shift") bits |= ah::kModShift;
  }
  return bits;
}

/// The modifiers of a key event as hotkey bits (the ones a window sees).
std::uint32_t modifierBits(Qt::KeyboardModifiers m) {
  std::uint32_t bits = 0;
  if (m & Qt::AltModifier) bits |= ah::kModAlt;
  if (m & Qt::ControlModifier) bits |= ah::kModControl;
  if (m & Qt::MetaModifier) bits |= ah::kModMeta;
  if (m & Qt::ShiftModifier) bits |= ah::kModShift;
  return bits;
}

/// Letters compare without case (the keysym of A with Shift is "A").
std::uint32_t foldKeysym(std::uint32_t keysym) { return keysym >= 0x41 && keysym <= 0x5a ? keysym + 0x20 : keysym; }

DisplayInfo displayOf(const ah::DisplayInfo& d) {
  DisplayInfo out;
  out.name = d.name;
  out.size = QSizeF(d.size);
  if (d.visiblePosition) out.visiblePosition = QPointF(*d.visiblePosition);
  if (d.visibleSize) out.visibleSize = QSizeF(*d.visibleSize);
  return out;
}

}  // namespace

std::optional<ah::Hotkey> hostHotkey(const HotKey& hotkey) {
  ah::Hotkey out;
  if (hotkey.keyId) {
    out.key = {ah::HotkeyKey::Kind::Keysym, static_cast<std::uint32_t>(*hotkey.keyId)};
  } else if (hotkey.usageCode) {
    out.key = {ah::HotkeyKey::Kind::HidUsage, static_cast<std::uint32_t>(*hotkey.usageCode)};
  } else {
    return std::nullopt;
  }
  out.modifiers = modifierBits(hotkey.modifiers);
  return out;
}

// --- hotkeys -------------------------------------------------------------------------

HostHotkeys::HostHotkeys(ah::GlobalHotkeys& hotkeys) : hotkeys_(hotkeys) {}

HostHotkeys::~HostHotkeys() {
  if (filtering_ && qApp) qApp->removeEventFilter(this);
}

Status HostHotkeys::registerHotkey(const HotKey& hotkey, std::function<void()> onKeyDown) {
  auto key = hostHotkey(hotkey);
  if (!key) return fail("Invalid keyboard key");
  if (hotkey.scope == "inapp") {
    if (key->key.kind != ah::HotkeyKey::Kind::Keysym) return fail("An in-app hotkey needs a logical key");
    inApp_.push_back({foldKeysym(key->key.value), key->modifiers & (ah::kModAlt | ah::kModControl | ah::kModMeta | ah::kModShift),
                      std::move(onKeyDown)});
    if (!filtering_ && qApp) {
      qApp->installEventFilter(this);
      filtering_ = true;
    }
    return {};
  }
  auto id = hotkeys_.registerHotkey(*key, std::move(onKeyDown));
  if (!id) return fail(id.error());
  return {};
}

void HostHotkeys::unregisterAll() {
  hotkeys_.unregisterAll();
  inApp_.clear();
}

bool HostHotkeys::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() != QEvent::KeyPress || inApp_.empty() || !QApplication::activeWindow())
    return QObject::eventFilter(watched, event);
  auto* key = static_cast<QKeyEvent*>(event);
  // Key events reach the filter once per receiving widget on their way up;
  // only the first delivery, to the focus widget's window, counts.
  QWidget* first = QApplication::focusWidget() ? QApplication::focusWidget() : QApplication::activeWindow();
  if (key->isAutoRepeat() || watched != first)
    return QObject::eventFilter(watched, event);
  const std::uint32_t keysym = foldKeysym(key->nativeVirtualKey());
  const std::uint32_t mods = modifierBits(key->modifiers());
  for (const auto& h : inApp_) {
    if (h.keysym != keysym || h.modifiers != mods) continue;
    auto handler = h.onKeyDown;
    handler();
    return true;
  }
  return QObject::eventFilter(watched, event);
}

// --- deep links -------------------------------------------------------------------------

void HostDeepLinks::setLinkListener(std::function<void(const QString&)> listener) {
  links_.setLinkListener(std::move(listener));
}

void HostDeepLinks::registerUrlScheme(std::function<void(Status)> done) {
  links_.registerUrlScheme([done = std::move(done)](ah::Outcome outcome) {
    if (!done) return;
    if (outcome) done(Status{});
    else done(fail(outcome.error()));
  });
}

// --- tray ---------------------------------------------------------------------------------

Status HostTray::setIcon(const QString& path) {
  auto set = tray_.setIcon(path);
  if (!set) return fail(set.error());
  return {};
}

std::vector<TrayMenuItem> HostTray::setContextMenu(std::vector<TrayMenuItem> items) {
  std::vector<ah::TrayMenuItem> host;
  for (const auto& item : items) host.push_back({item.key, item.label, item.enabled});
  const std::vector<int> ids = tray_.setContextMenu(host);
  for (std::size_t i = 0; i < items.size() && i < ids.size(); ++i) items[i].id = ids[i];
  return items;
}

void HostTray::setListener(std::function<void(const TrayEvent&)> listener) {
  auto shared = std::make_shared<std::function<void(const TrayEvent&)>>(std::move(listener));
  tray_.setListener(
      [shared](ah::TrayButton button) {
        TrayEvent e;
        e.kind = TrayEvent::Kind::mouseDown;
        e.button = button == ah::TrayButton::Right ? TrayEvent::Button::right : TrayEvent::Button::left;
        if (*shared) (*shared)(e);
      },
      [shared](int id) {
        TrayEvent e;
        e.kind = TrayEvent::Kind::menuItemClick;
        e.menuItemId = id;
        if (*shared) (*shared)(e);
      });
}

// --- screens and the window -----------------------------------------------------------------

DisplayInfo HostScreenInfo::primaryDisplay() const { return displayOf(screens_.primaryDisplay()); }

std::vector<DisplayInfo> HostScreenInfo::allDisplays() const {
  std::vector<DisplayInfo> out;
  for (const auto& d : screens_.allDisplays()) out.push_back(displayOf(d));
  return out;
}

void HostMainWindow::show() {
  QMainWindow* w = manager_.window();
  if (w->isMinimized()) w->setWindowState(w->windowState() & ~Qt::WindowMinimized);
  w->show();
  w->raise();
  w->activateWindow();
}

QSizeF HostMainWindow::size() const { return QSizeF(manager_.window()->frameGeometry().size()); }

void HostMainWindow::setPosition(const QPointF& topLeft) {
  manager_.window()->move(static_cast<int>(std::lround(topLeft.x())), static_cast<int>(std::lround(topLeft.y())));
}

void HostMainWindow::setTitle(const QString& title) { manager_.window()->setWindowTitle(title); }

}  // namespace kx::app
