#include "app_common/ui.hpp"

#include "app_common/logger.hpp"

namespace kx::app {

bool DisplayedMessages::begin(const QString& kind, const QString& text) {
  auto it = shown_.find(kind);
  if (it != shown_.end() && it->second == text) {
    logInfo("Already displaying (" + kind + "): " + text);
    return false;
  }
  shown_[kind] = text;
  return true;
}

void DisplayedMessages::end(const QString& kind, const QString& text) {
  auto it = shown_.find(kind);
  if (it != shown_.end() && it->second == text) shown_.erase(it);
}

QString errorBarText(const QString& text) {
  if (text.size() <= 400) return text;
  return text.left(400) + "...";
}

}  // namespace kx::app
