#pragma once
// ManageEnvironment: the user's immersive assets (glTF scenes) that the
// renderer can load around the desktops. Scenes are copied into the
// application's assets folder, each into a folder of its own named by the
// user; the screen lists what that folder holds and switches each scene in
// or out of ZiVivazService::immersiveAssets, which the next launch passes
// to the renderer.
//
// Thread: the GUI thread only.

#include <QCheckBox>
#include <QDialog>
#include <QLineEdit>
#include <QPointer>
#include <QWidget>

#include <optional>
#include <vector>

#include "app_common/task.hpp"
#include "app_ui/rebuild_slot.hpp"
#include "app_views/screen_context.hpp"
#include "workspace_controls/asset_import.hpp"

class QLabel;
class QVBoxLayout;

namespace kx::app {

/// The system's file and folder choosers for adding assets.
class AssetPicker {
 public:
  virtual ~AssetPicker() = default;
  /// A file with the extension ("zip", "glb"); none when cancelled.
  virtual std::optional<QString> pickFile(QWidget* parent, const QString& extension) = 0;
  /// A folder; none when cancelled.
  virtual std::optional<QString> pickFolder(QWidget* parent) = 0;
};

/// QFileDialog's choosers.
class FileDialogAssetPicker final : public AssetPicker {
 public:
  std::optional<QString> pickFile(QWidget* parent, const QString& extension) override;
  std::optional<QString> pickFolder(QWidget* parent) override;
};

AssetPicker& defaultAssetPicker();

/// "Enter Asset Name": one field, checked only when "OK" is pressed.
class AssetNameDialog : public QDialog {
  Q_OBJECT
 public:
  AssetNameDialog(const QString& suggestion, QString assetsFolder, QWidget* parent = nullptr);
  QLineEdit* field() const { return field_; }
  /// The message under the field, empty when none is shown.
  QString errorText() const;
  /// The accepted name, trimmed.
  const std::optional<QString>& name() const { return name_; }

 private:
  void confirm();
  QString assetsFolder_;
  QLineEdit* field_;
  QLabel* error_;
  std::optional<QString> name_;
};

class ManageEnvironment : public QWidget {
  Q_OBJECT
 public:
  explicit ManageEnvironment(ScreenContext& context, AssetPicker* picker = nullptr,
                             assets::ZipLimits limits = {}, QWidget* parent = nullptr);
  ~ManageEnvironment() override;

  /// Found assets of the last scan.
  const std::vector<ImmersiveAsset>& foundAssets() const { return found_; }
  /// The switch of the found asset at `index`.
  QCheckBox* assetSwitch(int index) const;
  QString assetsFolder() const;

  void _loadGtlfFiles();
  /// Opens "Select Asset Type".
  void _pickAndAddFile();
  Task<void> _handleFileSelection(QString extension);
  Task<void> _handleFolderSelection();
  Task<std::optional<QString>> _askForAssetName(QString suggestion);

 private:
  void rebuild();
  void setAssetEnabled(const ImmersiveAsset& asset, bool on);

  ScreenContext& context_;
  AssetPicker& picker_;
  assets::ZipLimits limits_;
  std::vector<ImmersiveAsset> found_;
  RebuildSlot* list_;
  std::vector<QCheckBox*> switches_;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace kx::app
