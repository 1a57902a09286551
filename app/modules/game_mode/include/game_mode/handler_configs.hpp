#pragma once
// The pose-server handlers as game mode starts them: the server types'
// sub-command words and a handler's settings record (the application's
// NetworkProtocolConfig or MouseEventHandlerConfig, the one definition of
// their stored and command-line forms).

#include <optional>
#include <variant>

#include <QString>
#include <QStringList>

#include "app_services/setting_types.hpp"
#include "bridge/app_enums.hpp"

namespace kx::game_mode {

using ArServerType = kx::bridge::ArServerType;
using AppFeatures = kx::bridge::AppFeatures;

/// The renderer's sub-command word of a server type: "mouse", "udp", "web-socket".
QString serverTypeWord(ArServerType type);

using kx::app::formatDecimal;
using kx::app::MouseEventHandlerConfig;
using kx::app::NetworkProtocolConfig;
using kx::app::rendererHost;

/// A handler's settings as the renderer start takes them.
using ArServerArgs = std::variant<NetworkProtocolConfig, MouseEventHandlerConfig>;

/// The texts after the sub-command word.
QStringList getArgs(const ArServerArgs& args);

/// The tail of the renderer's command line for a handler: the sub-command
/// word, then the handler's texts.
QStringList serverCommandLine(ArServerType type, const ArServerArgs& args);

}  // namespace kx::game_mode
