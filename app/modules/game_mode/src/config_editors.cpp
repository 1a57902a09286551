#include "game_mode/config_editors.hpp"

#include <clocale>
#include <cmath>
#include <cstdlib>
#include <locale.h>
#include <string>

#include <QRegularExpression>

namespace kx::game_mode {

std::optional<double> parseDecimal(const QString& text) {
  static const QRegularExpression kNumber(QStringLiteral(R"(^[+-]?([0-9]+\.?[0-9]*|\.[0-9]+)([eE][+-]?[0-9]+)?\z)"));
  const QString trimmed = text.trimmed();
  if (!kNumber.match(trimmed).hasMatch()) return std::nullopt;
  // Read in the C locale whatever the user's locale is: an overflow gives
  // an infinity, an underflow 0.
  static const locale_t c_locale = newlocale(LC_ALL_MASK, "C", locale_t(0));
  const QByteArray bytes = trimmed.toLatin1();
  return strtod_l(bytes.constData(), nullptr, c_locale);
}

std::optional<long long> parseInteger(const QString& text) {
  static const QRegularExpression kInteger(QStringLiteral(R"(^[+-]?[0-9]+\z)"));
  const QString trimmed = text.trimmed();
  if (!kInteger.match(trimmed).hasMatch()) return std::nullopt;
  bool ok = false;
  long long v = trimmed.toLongLong(&ok);
  if (!ok) return std::nullopt;
  return v;
}

// --- Mouse Handler dialog -------------------------------------------------------------

MouseEventHandlerConfigEditState::MouseEventHandlerConfigEditState(const MouseEventHandlerConfig& config)
    : sensitivityText(formatDecimal(config.sensitivity)), invert(config.invert) {}

std::optional<QString> MouseEventHandlerConfigEditState::validateSensitivity(const QString& text) {
  if (text.isEmpty()) return mouse_editor_text::kRequired;
  auto value = parseDecimal(text);
  if (!value) return mouse_editor_text::kInvalid;
  if (!(*value > 0)) return mouse_editor_text::kNotPositive;
  if (*value > 10000) return mouse_editor_text::kTooLarge;
  return std::nullopt;
}

std::optional<MouseEventHandlerConfig> MouseEventHandlerConfigEditState::save() {
  sensitivityError_ = validateSensitivity(sensitivityText);
  if (sensitivityError_) return std::nullopt;
  return MouseEventHandlerConfig{*parseDecimal(sensitivityText), invert};
}

// --- host-and-port editor ---------------------------------------------------------------

void NetworkProtocolConfigEditorController::saveConfig() {
  if (editor_) editor_->save();
}

NetworkProtocolConfigEditorState::NetworkProtocolConfigEditorState(const NetworkProtocolConfig& config,
                                                                   SaveCallback onSave,
                                                                   NetworkProtocolConfigEditorController* controller)
    : hostText(config.host), portText(QString::number(config.port)), onSave_(std::move(onSave)),
      controller_(controller) {
  if (controller_) controller_->editor_ = this;
}

NetworkProtocolConfigEditorState::~NetworkProtocolConfigEditorState() {
  if (controller_ && controller_->editor_ == this) controller_->editor_ = nullptr;
}

std::optional<QString> NetworkProtocolConfigEditorState::validateHost(const QString& text) {
  if (text.isEmpty()) return network_editor_text::kHostRequired;
  if (text == QLatin1String("localhost")) return std::nullopt;
  static const QRegularExpression kDotted(QStringLiteral(R"(^([0-9]{1,3})\.([0-9]{1,3})\.([0-9]{1,3})\.([0-9]{1,3})\z)"));
  auto match = kDotted.match(text);
  if (!match.hasMatch()) return network_editor_text::kHostInvalid;
  for (int group = 1; group <= 4; ++group) {
    const QString digits = match.captured(group);
    if (digits.toInt() > 255 || (digits.size() > 1 && digits.startsWith(QLatin1Char('0'))))
      return network_editor_text::kHostInvalid;
  }
  return std::nullopt;
}

std::optional<QString> NetworkProtocolConfigEditorState::validatePort(const QString& text) {
  if (text.isEmpty()) return network_editor_text::kPortRequired;
  auto port = parseInteger(text);
  if (!port || *port < 1 || *port > 65535) return network_editor_text::kPortInvalid;
  return std::nullopt;
}

bool NetworkProtocolConfigEditorState::save() {
  hostError_ = validateHost(hostText);
  portError_ = validatePort(portText);
  const bool valid = !hostError_ && !portError_;
  if (afterSave) afterSave();
  // Last: the callback may close the editor.
  if (valid && onSave_) onSave_(NetworkProtocolConfig{hostText.trimmed(), static_cast<int>(*parseInteger(portText))});
  return valid;
}

}  // namespace kx::game_mode
