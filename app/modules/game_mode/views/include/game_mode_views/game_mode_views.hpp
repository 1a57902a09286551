#pragma once
// Game mode's screens as widgets over their states: the game mode screen
// with its handler cards and editors, the connection view of a running
// handler, the gamepad server screen and the VRto3D configuration page.
// Each view redraws from its state's changed() signal; the services come in
// through GameModeViewServices, which the application fills with its own.
//
// Thread: the GUI thread only.

#include <QDialog>
#include <QPointer>
#include <QWidget>

#include <functional>
#include <map>
#include <memory>
#include <optional>

#include "app_ui/desktop.hpp"
#include "app_ui/settings_list.hpp"
#include "game_mode/config_editors.hpp"
#include "game_mode/connection_state.hpp"
#include "game_mode/gamepad_server.hpp"
#include "game_mode/gaming_mode_state.hpp"
#include "game_mode/vrto3d_config_page_state.hpp"

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QToolButton;
class QVBoxLayout;

namespace kx::game_mode::views {

/// Everything game mode's screens use of the application.
struct GameModeViewServices {
  kx::app::StorageService& storage;
  kx::app::Ui& ui;
  kx::app::FileService& files;
  kx::app::DesktopLinks& links;
  kx::app::ProcessRunner& programs;
  const SteamVrDriverInfoSource& driverInfo;
  Vrto3dJsonManager& vrto3dJson;
  Vrto3dReleaseSource& releases;
  RendererLink& renderer;
  ImuConfigStore& imu;
  /// The monitor list, which the display card and the monitor pick follow,
  /// and the glasses' display.
  kx::app::BridgeService& bridge;
  QString appVersion;
  QString documentationBase = QStringLiteral("https://kelmoxr.com");
  /// Where the VRto3D project documents its configuration.
  QString vrto3dDocumentation = QStringLiteral("https://github.com/oneup03/VRto3D#configuration");

  /// Screens of other parts; an empty one opens nothing.
  /// `MonitorSelectionView` for the glasses with an optional title; the
  /// page closes with the picked monitor's id as its outcome.
  std::function<QWidget*(const kx::bridge::ArDevice&, const std::optional<QString>& title)> monitorSelection = {};
  std::function<QWidget*()> imuFilterSelection = {};
  std::function<QWidget*()> manageHotkey = {};
  std::function<QWidget*()> settingsScreen = {};
};

/// The host-and-port form over an editor state: "Network Configuration",
/// Host and Port with their messages, and (unless embedded) Cancel and Save.
class NetworkProtocolConfigEditor : public QWidget {
  Q_OBJECT
 public:
  NetworkProtocolConfigEditor(NetworkProtocolConfigEditorState& state, const std::optional<QString>& title,
                              bool embedded, QWidget* parent = nullptr);
  ~NetworkProtocolConfigEditor() override;

  QLineEdit* hostField() const { return host_; }
  QLineEdit* portField() const { return port_; }
  QLabel* hostError() const { return hostError_; }
  QLabel* portError() const { return portError_; }
  /// Null when embedded.
  QPushButton* saveButton() const { return save_; }
  QPushButton* cancelButton() const { return cancel_; }
  /// Shows the fields' texts and messages from the state.
  void refresh();

 signals:
  void cancelled();

 private:
  NetworkProtocolConfigEditorState& state_;
  QLineEdit* host_;
  QLineEdit* port_;
  QLabel* hostError_;
  QLabel* portError_;
  QPushButton* save_ = nullptr;
  QPushButton* cancel_ = nullptr;
};

/// `NetworkProtocolConfigEditorDialog` as a modal dialog with its buttons;
/// it stays open after a save: the caller decides.
class NetworkProtocolConfigEditorDialog : public QDialog {
  Q_OBJECT
 public:
  NetworkProtocolConfigEditorDialog(const QString& title, const NetworkProtocolConfig& config,
                                    NetworkProtocolConfigEditorState::SaveCallback onSave, QWidget* parent = nullptr);
  NetworkProtocolConfigEditor* editor() const { return editor_; }

 private:
  NetworkProtocolConfigEditorState state_;
  NetworkProtocolConfigEditor* editor_;
};

/// `MouseEventHandlerConfigEditDialog`: closes itself after a save.
class MouseEventHandlerConfigEditDialog : public QDialog {
  Q_OBJECT
 public:
  MouseEventHandlerConfigEditDialog(const MouseEventHandlerConfig& config,
                                    std::function<void(const MouseEventHandlerConfig&)> onSave,
                                    QWidget* parent = nullptr);
  QLineEdit* sensitivityField() const { return sensitivity_; }
  QCheckBox* invertSwitch() const { return invert_; }
  QLabel* sensitivityError() const { return error_; }
  QPushButton* saveButton() const { return save_; }

 private:
  void save();

  MouseEventHandlerConfigEditState state_;
  std::function<void(const MouseEventHandlerConfig&)> onSave_;
  QLineEdit* sensitivity_;
  QCheckBox* invert_;
  QLabel* error_;
  QPushButton* save_;
};

/// `GamingModeView`: the four handler cards of one pair of glasses.
class GamingModeView : public QWidget {
  Q_OBJECT
 public:
  GamingModeView(GameModeViewServices& services, kx::bridge::ArDevice device,
                 std::map<QString, QString> queryParameters = {}, QWidget* parent = nullptr);
  ~GamingModeView() override;

  GamingModeState& state() { return *state_; }
  /// The pages and dialogs the screen opens for its state.
  GameModeNavigator& navigator();
  /// The card of a handler title ("OpenTrack"), or null.
  QWidget* card(const QString& title) const;
  /// The card's subtitle text.
  QString cardSubtitle(const QString& title) const;
  /// Taps the card (starts the handler) or its "Edit" button.
  void tapCard(const QString& title);
  void tapEdit(const QString& title);

 protected:
  void showEvent(QShowEvent* event) override;

 private:
  class Navigator;
  void rebuild();
  QWidget* buildHandlerCard(const HandlerCard& card);
  QWidget* buildSteamVrActions();
  void edit(const QString& title);

  GameModeViewServices& s_;
  std::unique_ptr<Navigator> navigator_;
  std::unique_ptr<GamingModeState> state_;
  QVBoxLayout* cards_;
  std::map<QString, QWidget*> cardByTitle_;
  bool shown_ = false;
};

/// `GameModeConnectionView`: the screen of one running handler. However it
/// goes away, the renderer stops.
class GameModeConnectionView : public QWidget {
  Q_OBJECT
 public:
  GameModeConnectionView(GameModeViewServices& services, kx::bridge::ArDevice device, ConnectionRequest request,
                         QWidget* parent = nullptr);
  ~GameModeConnectionView() override;

  ConnectionState& state() { return *state_; }

 protected:
  void showEvent(QShowEvent* event) override;

 private:
  class Navigator;
  void rebuild();
  QWidget* buildCalibration();
  QWidget* buildImuConfigSection();
  QWidget* buildImuConfigItemRow(ImuAxis axis);

  GameModeViewServices& s_;
  std::unique_ptr<Navigator> navigator_;
  std::unique_ptr<ConnectionState> state_;
  QWidget* body_;
  bool shown_ = false;
};

/// `GamepadView`: the UDP gamepad server screen.
class GamepadView : public QWidget {
  Q_OBJECT
 public:
  GamepadView(VirtualPad& pad, GamepadDriver& driver, kx::app::Ui& ui, QString appVersion,
              GamepadServer::AddressLister addresses = {}, QWidget* parent = nullptr);
  ~GamepadView() override;

  GamepadServer& server() { return *server_; }
  QLineEdit* hostField() const { return host_; }
  QLineEdit* portField() const { return port_; }
  QLabel* subtitleLabel() const { return subtitle_; }

 protected:
  void showEvent(QShowEvent* event) override;

 private:
  void rebuild();

  GamepadDriver& driver_;
  std::unique_ptr<GamepadServer> server_;
  QLabel* subtitle_;
  QWidget* body_;
  QLineEdit* host_;
  QLineEdit* port_;
  bool shown_ = false;
};

/// `VrTo3dConfigManager`: the page that edits VRto3D's configuration file,
/// the SteamVR handler's address and the display SteamVR uses.
class VrTo3dConfigManager : public kx::app::ScaffoldPage {
  Q_OBJECT
 public:
  VrTo3dConfigManager(GameModeViewServices& services, GameModeNavigator& navigator, kx::bridge::ArDevice device,
                      NetworkProtocolConfig config, std::function<void(const NetworkProtocolConfig&)> onSave,
                      QWidget* parent = nullptr);
  ~VrTo3dConfigManager() override;

  VrTo3dConfigPageState& state() { return *state_; }
  /// The text field of a label ("Render Width"), or null.
  QLineEdit* field(const QString& label) const;
  /// The switch of a label ("Auto Focus"), or null.
  QCheckBox* switchOf(const QString& label) const;
  QComboBox* dropdown(const QString& label) const;
  NetworkProtocolConfigEditor* networkEditor() const { return network_; }
  QToolButton* saveButton() const { return save_; }
  /// The side drawer with its four entries.
  QWidget* drawer() const { return drawer_; }

 private:
  void rebuild();
  void populate();
  void rebuildUserSettings();
  void buildBody(QVBoxLayout* column);
  QLineEdit* addField(QLayout* into, const QString& label, QString VrTo3dConfigPageState::*member,
                      const QString& hint, bool isDouble);
  QCheckBox* addSwitch(QLayout* into, const QString& label, bool VrTo3dConfigPageState::*member);
  QComboBox* addKeyDropdown(QLayout* into, const QString& label, std::optional<QString> VrTo3dConfigPageState::*member,
                            bool keyBindTypes);

  GameModeViewServices& s_;
  std::unique_ptr<VrTo3dConfigPageState> state_;
  QWidget* spinner_;
  QWidget* content_;
  QWidget* drawer_;
  QToolButton* save_;
  NetworkProtocolConfigEditor* network_ = nullptr;
  QLabel* displayCard_ = nullptr;
  QVBoxLayout* userSettings_ = nullptr;
  std::map<QString, QLineEdit*> fields_;
  std::map<QString, QCheckBox*> switches_;
  std::map<QString, QComboBox*> dropdowns_;
  /// Each puts one control's value from the state.
  std::vector<std::function<void()>> populateSteps_;
};

}  // namespace kx::game_mode::views
