#include "game_mode/handler_configs.hpp"

namespace kx::game_mode {

QString serverTypeWord(ArServerType type) {
  switch (type) {
    case ArServerType::mouse: return QStringLiteral("mouse");
    case ArServerType::udp: return QStringLiteral("udp");
    case ArServerType::websocket: return QStringLiteral("web-socket");
  }
  return {};
}

QStringList getArgs(const ArServerArgs& args) {
  return std::visit([](const auto& a) { return a.getArgs(); }, args);
}

QStringList serverCommandLine(ArServerType type, const ArServerArgs& args) {
  QStringList out{serverTypeWord(type)};
  out += getArgs(args);
  return out;
}

}  // namespace kx::game_mode
