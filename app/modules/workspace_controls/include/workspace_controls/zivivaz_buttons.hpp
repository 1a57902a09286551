#pragma once
// ZiVivazButtons: the control panel under the workspace's layout choice.
// Its first row always holds the setup and navigation buttons ("Add
// Desktop", the host's Remove All button, "Head tracking", "Immersive",
// "Hotkeys"); while the renderer is connected it also shows the live
// controls ("Recenter", "Sync Displays", "Zoom Out", "Enter ZiVivaz",
// "Calibrate", "Glasses Settings"), the six-button move pad that drives the
// renderer's camera, and the keyboard capture pad.
//
// Move pad: while any of its buttons is held, the renderer receives the
// camera vector at once on every change and then every 33 ms; releasing the
// last button stops the repeats and sends nothing. Disconnecting stops the
// pad; closing the panel sends one zero vector to a renderer still there.
//
// Thread: the GUI thread only.

#include <QFrame>
#include <QPointer>
#include <QToolButton>

#include <array>
#include <functional>
#include <optional>
#include <vector>

#include "app_common/clock.hpp"
#include "app_views/screen_context.hpp"
#include "workspace_controls/keyboard_move_pad.hpp"

class QGridLayout;

namespace kx::app {

class AssetPicker;

/// The optional buttons of the first row, in their order.
enum class ZiVivazButtonTypes { arrange, addDesktop, pickTarget, removeAll, imuFilter };
/// "ZiVivazButtonTypes.addDesktop".
QString toString(ZiVivazButtonTypes type);

/// An outlined button with its icon before the label.
class ZiVivazButton : public QPushButton {
  Q_OBJECT
 public:
  ZiVivazButton(const QString& label, const QIcon& icon, std::function<void()> action, QWidget* parent = nullptr);
};

/// A small square button that runs `onPress` while a pointer goes down on
/// it and `onRelease` when that pointer goes up or is lost.
class MoveButton : public QToolButton {
  Q_OBJECT
 public:
  MoveButton(const QIcon& icon, std::function<void()> onPress, std::function<void()> onRelease,
             QWidget* parent = nullptr);

 protected:
  void mousePressEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  bool event(QEvent* event) override;

 private:
  void releaseIfHeld();
  std::function<void()> onPress_, onRelease_;
  bool held_ = false;
};

class ZiVivazButtons : public QWidget {
  Q_OBJECT
 public:
  enum class Move { left, right, up, down, upper, lower };

  struct Params {
    std::vector<ZiVivazButtonTypes> buttonTypes{ZiVivazButtonTypes::arrange, ZiVivazButtonTypes::addDesktop,
                                                ZiVivazButtonTypes::pickTarget, ZiVivazButtonTypes::removeAll,
                                                ZiVivazButtonTypes::imuFilter};
    /// Placed first in the first row (the panel takes them over).
    std::vector<QWidget*> extraButtons;
    /// Makes the host's Remove All button around the action it is given;
    /// without it the row has none.
    std::function<QWidget*(std::function<void()> removeAll, QWidget* parent)> removeAllButton;
    bool canAddVirtualDisplays = Capabilities::canAddVirtualDisplays;
    /// What the keyboard pad locks the pointer with (the window's by default).
    PointerLock* pointerLock = nullptr;
    /// The file choosers of the asset manager (the system's by default).
    AssetPicker* assetPicker = nullptr;
  };

  ZiVivazButtons(ScreenContext& context, Params params, QWidget* parent = nullptr);
  explicit ZiVivazButtons(ScreenContext& context, QWidget* parent = nullptr)
      : ZiVivazButtons(context, Params{}, parent) {}
  ~ZiVivazButtons() override;

  // --- move pad
  void pressMove(Move move);
  void releaseMove(Move move);
  double inputX() const { return x_; }
  double inputY() const { return y_; }
  double inputZ() const { return z_; }
  bool inputTimerRunning() const { return timer_.has_value(); }
  MoveButton* moveButton(Move move) const { return moveButtons_[static_cast<std::size_t>(move)]; }

  /// The connected controls, while they are shown.
  QWidget* connectedControls() const { return connected_; }
  ZiVivazKeyboardMovePad* keyboardPad() const { return keyboardPad_; }
  /// Items a row of the first row holds at the current width.
  int firstRowColumns() const { return firstRowColumns_; }

 protected:
  void resizeEvent(QResizeEvent* event) override;

 private:
  void buildFirstRow();
  void layOutFirstRow();
  void rebuildConnected();
  void recomputeAndSend();
  void startInputTimer();
  void scheduleTick();
  void sendInput();
  void stopInput(bool forceZero = false);
  void sendKeyboardInput(const std::string& key, bool pressed);
  void send(ServerMessage message);
  void push(const std::function<QWidget*()>& builder);
  void calibrate();
  void enterZiVivaz();

  ScreenContext& context_;
  Params params_;
  ZiVivazService& ziVivaz_;
  VirtualDisplayService& virtualDisplays_;
  std::array<bool, 6> held_{};
  double x_ = 0, y_ = 0, z_ = 0;
  std::optional<Clock::TimerId> timer_;
  QGridLayout* firstRow_ = nullptr;
  std::vector<QWidget*> firstRowItems_;
  int firstRowColumns_ = 0;
  QPointer<QWidget> connected_;
  QPointer<ZiVivazKeyboardMovePad> keyboardPad_;
  std::array<MoveButton*, 6> moveButtons_{};
};

}  // namespace kx::app
