#pragma once
// The two display setups of the workspace screen and their parts.
//
// DisplayBasicSetup: a fixed layout of desktops of one resolution, the
// glasses' own head tracking where they offer it, and the launch button.
// DisplayAdvancedSetup: the workspace desktops one by one (switch, render
// resolution and rate, clone, remove) or a display setup saved from the
// renderer's menu, and the launch button. ConnectZiVivazButton starts and
// stops the renderer from either.
//
// Every action goes through the services; the views keep only what the
// user chose on screen.
//
// Thread: the GUI thread only.

#include <QComboBox>
#include <QFrame>
#include <QLabel>
#include <QMetaType>
#include <QProgressBar>
#include <QPushButton>
#include <QToolButton>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "app_common/task.hpp"
#include "app_ui/app_container.hpp"
#include "app_ui/rebuild_slot.hpp"
#include "app_ui/widget_ui.hpp"
#include "app_views/screen_context.hpp"
#include "workspace/display_types.hpp"

Q_DECLARE_METATYPE(kx::bridge::VirtualDisplayConfig)

class QCheckBox;
class QVBoxLayout;

namespace kx::app {

/// What the workspace screens are given from outside their module.
struct WorkspaceOptions {
  /// Builds the workspace control buttons that both setups show under their
  /// header (arrange, add desktop, pick target, remove all, filter); empty:
  /// nothing is shown there.
  std::function<QWidget*(QWidget* parent)> workspaceControls;
};

/// A saved display setup: its name and its desktops.
using SavedSetup = std::pair<QString, std::vector<RenderingWindow>>;

// --- preview and resolution picker --------------------------------------------------------

class GridPreview : public QWidget {
  Q_OBJECT
 public:
  explicit GridPreview(DisplayFixedSetupType layout, QWidget* parent = nullptr);
  DisplayFixedSetupType layout() const { return layout_; }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  DisplayFixedSetupType layout_;
};

/// A tile of the layout grid: the preview above the layout's name.
class LayoutTile : public TapFrame {
  Q_OBJECT
 public:
  LayoutTile(DisplayFixedSetupType layout, std::function<void()> onTap, QWidget* parent = nullptr);
  DisplayFixedSetupType layout() const { return layout_; }
  void setSelected(bool selected);
  bool isSelected() const { return selected_; }

 private:
  DisplayFixedSetupType layout_;
  QLabel* name_;
  bool selected_ = false;
};

/// The drop-down of the resolution options. Starts from the stored choice
/// ("lastSelectedResolution", else 1920 x 1080) and reports it once after
/// the first frame; each choice is stored and reported.
class DisplayResolutionPicker : public QWidget {
  Q_OBJECT
 public:
  DisplayResolutionPicker(StorageService& storage, std::function<void(const VirtualDisplayResolution&)> onChanged,
                          QWidget* parent = nullptr);
  const VirtualDisplayResolution& selected() const { return selected_; }
  QComboBox* comboBox() const { return combo_; }
  /// The option a picker starts from.
  static VirtualDisplayResolution initialOption(StorageService& storage);

 private:
  void choose(int index);

  StorageService& storage_;
  std::function<void(const VirtualDisplayResolution&)> onChanged_;
  VirtualDisplayResolution selected_;
  QComboBox* combo_;
};

// --- launch button -------------------------------------------------------------------------

class ConnectZiVivazButton : public QWidget {
  Q_OBJECT
 public:
  /// `launch`: what a press starts when no renderer runs; `tooltipDone`:
  /// run once the button's own hint is over; `device`: given by the fixed
  /// setup only.
  ConnectZiVivazButton(ScreenContext& context, std::function<Task<void>()> launch, std::function<void()> tooltipDone,
                       std::optional<ArDevice> device, bool useNative3Dof, QWidget* parent = nullptr);

  void setUseNative3Dof(bool on) { useNative3Dof_ = on; }
  QPushButton* button() const { return button_; }
  QProgressBar* spinner() const { return spinner_; }
  CustomTooltipController* tooltipController() const { return tooltip_; }
  Task<void> onConnectTap();

  static constexpr const char* kTooltipText = "After setting up, click on button to launch ZiVivaz";

 private:
  void updateLabel();

  ScreenContext& context_;
  std::function<Task<void>()> launch_;
  std::optional<ArDevice> device_;
  bool useNative3Dof_;
  QPushButton* button_;
  QProgressBar* spinner_;
  CustomTooltipController* tooltip_;
};

// --- fixed setup ----------------------------------------------------------------------------

class DisplayBasicSetup : public QWidget {
  Q_OBJECT
 public:
  DisplayBasicSetup(ScreenContext& context, ArDevice device, std::function<void()> switchToAdvanced,
                    WorkspaceOptions options = {}, QWidget* parent = nullptr);

  DisplayFixedSetupType selectedLayout() const { return layout_; }
  std::pair<std::uint32_t, std::uint32_t> chosenSize() const { return size_; }
  bool supportsNative3Dof() const { return supports3Dof_; }
  bool useNative3Dof() const { return useNative3Dof_; }

  void selectLayout(DisplayFixedSetupType layout);
  void setUseNative3Dof(bool on);
  Task<void> connectZiVivaz();

  QList<LayoutTile*> tiles() const;
  ConnectZiVivazButton* launchButton() const { return launch_; }
  DisplayResolutionPicker* resolutionPicker() const { return picker_; }
  QPushButton* advancedButton() const { return advanced_; }
  /// The "Native 3DOF" switch; hidden while the glasses do not offer it.
  QCheckBox* native3DofSwitch() const { return native3DofSwitch_; }
  CustomTooltipController* advancedTooltip() const { return advancedTooltip_; }

 private:
  Task<void> askNative3DofSupport();

  ScreenContext& context_;
  const ArDevice device_;
  DisplayFixedSetupType layout_;
  std::pair<std::uint32_t, std::uint32_t> size_{1920, 1080};
  bool supports3Dof_ = false;
  bool useNative3Dof_;
  CustomTooltipController* advancedTooltip_;
  ConnectZiVivazButton* launch_;
  DisplayResolutionPicker* picker_;
  QPushButton* advanced_;
  QFrame* native3DofCard_;
  QCheckBox* native3DofSwitch_;
};

// --- free setup -----------------------------------------------------------------------------

/// "Remove All", with the number of the driver's virtual displays once
/// there are any.
class RemoveAllButton : public QPushButton {
  Q_OBJECT
 public:
  RemoveAllButton(ScreenContext& context, std::function<void()> action, QWidget* parent = nullptr);
  int count() const { return count_; }

 private:
  Task<void> readCount();

  ScreenContext& context_;
  int count_ = 0;
};

/// One desktop of the free setup: switch, name, sizes, clone and remove;
/// expanded, its render resolution and rate.
class MonitorTile : public QFrame {
  Q_OBJECT
 public:
  MonitorTile(ScreenContext& context, RenderingWindow desktop, QWidget* parent = nullptr);
  const RenderingWindow& desktop() const { return desktop_; }
  QCheckBox* enabledSwitch() const { return switch_; }
  QToolButton* cloneButton() const { return clone_; }
  QToolButton* removeButton() const { return remove_; }
  QToolButton* expandButton() const { return expand_; }
  QComboBox* resolutionBox() const { return resolution_; }
  QComboBox* fpsBox() const { return fps_; }
  QString detailText() const;

 private:
  ScreenContext& context_;
  RenderingWindow desktop_;
  QCheckBox* switch_;
  QToolButton* clone_;
  QToolButton* remove_;
  QToolButton* expand_;
  QWidget* expanded_;
  QComboBox* resolution_;
  QComboBox* fps_;
  QLabel* detail_;
};

class MonitorItems : public QWidget {
  Q_OBJECT
 public:
  MonitorItems(ScreenContext& context, const std::vector<RenderingWindow>& desktops, QWidget* parent = nullptr);
  QList<MonitorTile*> tiles() const;

  /// The desktop with the given values replaced: stored in BridgeService and
  /// sent to the renderer (Activate when enabled, else Deactivate).
  static Task<void> _updateProperty(ScreenContext& context, RenderingWindow desktop, std::optional<bool> enabled,
                                    std::optional<Fps> fps, std::optional<Resolution> resolution);
  static Task<void> _copyMonitor(ScreenContext& context, RenderingWindow desktop);
  static Task<void> _removeMonitor(ScreenContext& context, RenderingWindow desktop);
};

/// The saved display setups; a tap reports one.
class SavedSetups : public QWidget {
  Q_OBJECT
 public:
  SavedSetups(ScreenContext& context, std::function<void(const SavedSetup&)> onSelected, QWidget* parent = nullptr);

  Task<void> refresh();
  bool loaded() const { return manager_.has_value(); }
  const std::vector<SavedSetup>& setups() const { return setups_; }
  /// The setup cards, in order.
  QList<QFrame*> cards() const;
  void select(const SavedSetup& setup);
  Task<void> remove(QString name);

 private:
  void rebuild();

  ScreenContext& context_;
  std::function<void(const SavedSetup&)> onSelected_;
  std::optional<bridge::ZiVivazDisplaySetupManager> manager_;
  std::vector<SavedSetup> setups_;
  RebuildSlot* body_;
};

/// The card that shows the chosen saved setup or leads to the list.
class DisplaySetupSelector : public TapFrame {
  Q_OBJECT
 public:
  DisplaySetupSelector(ScreenContext& context, std::function<void(std::optional<SavedSetup>)> onChanged,
                       QWidget* parent = nullptr);
  void selectSetup(std::optional<SavedSetup> setup);
  const std::optional<SavedSetup>& setup() const { return setup_; }
  /// Pushes the saved setups page.
  void openSavedSetups();
  QToolButton* clearButton() const { return clear_; }

 private:
  void rebuild();

  ScreenContext& context_;
  std::function<void(std::optional<SavedSetup>)> onChanged_;
  std::optional<SavedSetup> setup_;
  RebuildSlot* body_;
  QToolButton* clear_ = nullptr;
};

class DisplayAdvancedSetup : public QWidget {
  Q_OBJECT
 public:
  DisplayAdvancedSetup(ScreenContext& context, std::vector<RenderingWindow> desktops,
                       std::function<void()> switchToBasic, ArDevice device, WorkspaceOptions options = {},
                       QWidget* parent = nullptr);

  /// The workspace desktops changed.
  void setDesktops(std::vector<RenderingWindow> desktops);
  const std::optional<SavedSetup>& savedSetup() const { return setup_; }

  void addMonitor();
  Task<void> pickTarget();
  Task<void> connectZiVivaz();

  ConnectZiVivazButton* launchButton() const { return launch_; }
  QPushButton* basicButton() const { return basic_; }
  DisplaySetupSelector* setupSelector() const { return selector_; }
  MonitorItems* monitorItems() const;
  CustomTooltipController* basicTooltip() const { return basicTooltip_; }

 private:
  void rebuildList();

  ScreenContext& context_;
  std::vector<RenderingWindow> desktops_;
  const ArDevice device_;
  std::optional<SavedSetup> setup_;
  CustomTooltipController* basicTooltip_;
  ConnectZiVivazButton* launch_;
  QPushButton* basic_;
  DisplaySetupSelector* selector_;
  RebuildSlot* list_;
};

}  // namespace kx::app
