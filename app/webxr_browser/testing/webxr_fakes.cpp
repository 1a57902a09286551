#include "webxr_testing/webxr_fakes.hpp"

namespace kx::webxr::testing {

std::optional<QString> FakeKeyValueStore::getString(const QString& key) const {
  auto it = values.find(key);
  if (it == values.end() || it->typeId() != QMetaType::QString) return std::nullopt;
  return it->toString();
}

std::optional<bool> FakeKeyValueStore::getBool(const QString& key) const {
  auto it = values.find(key);
  if (it == values.end() || it->typeId() != QMetaType::Bool) return std::nullopt;
  return it->toBool();
}

WebxrSubscription FakePointerLock::start(QWidget*, std::function<void(double, double)> onMove,
                                         std::function<void()> onEnd) {
  ++starts;
  onMove_ = std::move(onMove);
  onEnd_ = std::move(onEnd);
  return WebxrSubscription([this] {
    onMove_ = nullptr;
    onEnd_ = nullptr;
  });
}

void FakePointerLock::endBySystem() {
  auto end = std::move(onEnd_);
  onMove_ = nullptr;
  if (end) end();
}

WebxrSubscription FakePlayModeInputChannel::listen(std::function<void(const QVariant&)> onEvent,
                                                   std::function<void(const QString&)> onError) {
  const int id = next_++;
  subs_[id] = {std::move(onEvent), std::move(onError)};
  ++listeners_;
  return WebxrSubscription([this, id] {
    if (subs_.erase(id)) --listeners_;
  });
}

void FakePlayModeInputChannel::send(const QVariant& event) {
  auto copy = subs_;
  for (auto& [id, s] : copy) s.first(event);
}

void FakePlayModeInputChannel::fail(const QString& error) {
  auto copy = subs_;
  for (auto& [id, s] : copy)
    if (s.second) s.second(error);
}

}  // namespace kx::webxr::testing
