#pragma once
// The state and validation of the two handler editors: the Mouse Handler
// dialog and the host-and-port editor (shown as a dialog, or embedded
// without buttons in the VRto3D configuration page and saved through its
// controller). The widgets bind their fields to these objects.
//
// Validation runs only on save; a failed rule leaves its message in the
// state (shown under the field) and hands nothing over.

#include <functional>
#include <optional>

#include <QString>

#include "game_mode/handler_configs.hpp"

namespace kx::game_mode {

/// Texts of the Mouse Handler dialog.
namespace mouse_editor_text {
inline const QString kTitle = QStringLiteral("Mouse Handler Configuration");
inline const QString kRequired = QStringLiteral("Sensitivity is required");
inline const QString kInvalid = QStringLiteral("Please enter a valid number");
inline const QString kNotPositive = QStringLiteral("Sensitivity must be greater than 0");
inline const QString kTooLarge = QStringLiteral("Sensitivity should not exceed 10000");
}  // namespace mouse_editor_text

/// Texts of the host-and-port editor.
namespace network_editor_text {
inline const QString kOpenTrackTitle = QStringLiteral("OpenTrack Configuration");
inline const QString kWebXrServerTitle = QStringLiteral("WebXR Server Configuration");
inline const QString kSection = QStringLiteral("Network Configuration");
inline const QString kHostRequired = QStringLiteral("Host is required");
inline const QString kHostInvalid = QStringLiteral("Please enter a valid IP address or \"localhost\"");
inline const QString kPortRequired = QStringLiteral("Port is required");
inline const QString kPortInvalid = QStringLiteral("Port must be a number between 1 and 65535");
}  // namespace network_editor_text

/// A decimal number with optional sign, fraction and exponent, blanks around
/// allowed ("1500.5", " 2e3 "); none for anything else.
std::optional<double> parseDecimal(const QString& text);
/// An integer with optional sign, blanks around allowed; none otherwise.
std::optional<long long> parseInteger(const QString& text);

/// The Mouse Handler dialog.
class MouseEventHandlerConfigEditState {
 public:
  explicit MouseEventHandlerConfigEditState(const MouseEventHandlerConfig& config);

  QString sensitivityText;
  bool invert = false;

  /// The message of the first failing rule for the sensitivity text, if any.
  static std::optional<QString> validateSensitivity(const QString& text);
  /// The message shown under the field after the last save attempt.
  const std::optional<QString>& sensitivityError() const { return sensitivityError_; }
  /// Validates; on success the new record, else none (the message is kept).
  std::optional<MouseEventHandlerConfig> save();

 private:
  std::optional<QString> sensitivityError_;
};

class NetworkProtocolConfigEditorState;

/// Lets a page save the editor it embeds without buttons. Only the editor
/// attached at that moment is saved; outside that time nothing happens.
class NetworkProtocolConfigEditorController {
 public:
  /// Runs the attached editor's save (validation, then its callback).
  void saveConfig();
  bool attached() const { return editor_ != nullptr; }

 private:
  friend class NetworkProtocolConfigEditorState;
  NetworkProtocolConfigEditorState* editor_ = nullptr;
};

/// The host-and-port editor. Attaches itself to the controller while it lives.
class NetworkProtocolConfigEditorState {
 public:
  using SaveCallback = std::function<void(const NetworkProtocolConfig&)>;
  NetworkProtocolConfigEditorState(const NetworkProtocolConfig& config, SaveCallback onSave,
                                   NetworkProtocolConfigEditorController* controller = nullptr);
  ~NetworkProtocolConfigEditorState();
  NetworkProtocolConfigEditorState(const NetworkProtocolConfigEditorState&) = delete;
  NetworkProtocolConfigEditorState& operator=(const NetworkProtocolConfigEditorState&) = delete;

  QString hostText;
  QString portText;
  /// Runs at every save attempt after the validation, before the save callback
  /// (the view shows the messages).
  std::function<void()> afterSave;

  /// The host as typed (no trimming, case-sensitive): four dotted groups of
  /// 0 to 255 without leading zeros, or exactly "localhost". Groups outside
  /// that are refused because the renderer would stop on them.
  static std::optional<QString> validateHost(const QString& text);
  static std::optional<QString> validatePort(const QString& text);
  const std::optional<QString>& hostError() const { return hostError_; }
  const std::optional<QString>& portError() const { return portError_; }

  /// Validates; on success builds the record from the trimmed texts, hands it
  /// to the save callback and returns true.
  bool save();

 private:
  SaveCallback onSave_;
  NetworkProtocolConfigEditorController* controller_;
  std::optional<QString> hostError_;
  std::optional<QString> portError_;
};

}  // namespace kx::game_mode
