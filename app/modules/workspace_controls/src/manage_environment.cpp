#include "workspace_controls/manage_environment.hpp"

#include <QFileDialog>
#include <QFileInfo>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QStyle>
#include <QToolButton>
#include <QVBoxLayout>

#include "app_ui/app_container.hpp"
#include "app_ui/theme.hpp"

namespace kx::app {

// --- pickers ---------------------------------------------------------------------------------

std::optional<QString> FileDialogAssetPicker::pickFile(QWidget* parent, const QString& extension) {
  const QString file = QFileDialog::getOpenFileName(parent, QString(), QString(),
                                                    QString("%1 (*.%2)").arg(extension.toUpper(), extension));
  if (file.isEmpty()) return std::nullopt;
  return file;
}

std::optional<QString> FileDialogAssetPicker::pickFolder(QWidget* parent) {
  const QString folder = QFileDialog::getExistingDirectory(parent);
  if (folder.isEmpty()) return std::nullopt;
  return folder;
}

AssetPicker& defaultAssetPicker() {
  static FileDialogAssetPicker picker;
  return picker;
}

// --- the name dialog ----------------------------------------------------------------------------

AssetNameDialog::AssetNameDialog(const QString& suggestion, QString assetsFolder, QWidget* parent)
    : QDialog(parent), assetsFolder_(std::move(assetsFolder)) {
  setObjectName("assetNameDialog");
  setWindowTitle("Enter Asset Name");
  setModal(true);
  auto* column = new QVBoxLayout(this);
  auto* title = new QLabel("Enter Asset Name", this);
  QFont f = title->font();
  f.setBold(true);
  title->setFont(f);
  column->addWidget(title);
  column->addWidget(new QLabel("Asset Name", this));
  field_ = new QLineEdit(assets::sanitizeAssetName(suggestion), this);
  field_->setPlaceholderText("Enter a unique name for this asset");
  column->addWidget(field_);
  error_ = new QLabel(this);
  error_->setObjectName("assetNameError");
  error_->setStyleSheet(QString("color: %1;").arg(AppColors::errorText().name()));
  error_->hide();
  column->addWidget(error_);
  auto* row = new QHBoxLayout();
  row->addStretch(1);
  auto* cancel = new QPushButton("Cancel", this);
  cancel->setAutoDefault(false);
  connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
  auto* ok = new QPushButton("OK", this);
  ok->setDefault(true);
  connect(ok, &QPushButton::clicked, this, [this] { confirm(); });
  row->addWidget(cancel);
  row->addWidget(ok);
  column->addLayout(row);
  field_->setFocus();
}

QString AssetNameDialog::errorText() const { return error_->isHidden() ? QString() : error_->text(); }

void AssetNameDialog::confirm() {
  if (auto error = assets::assetNameError(field_->text(), assetsFolder_)) {
    error_->setText(*error);
    error_->show();
    return;
  }
  name_ = field_->text().trimmed();
  accept();
}

// --- the screen -----------------------------------------------------------------------------

ManageEnvironment::ManageEnvironment(ScreenContext& context, AssetPicker* picker, assets::ZipLimits limits,
                                     QWidget* parent)
    : QWidget(parent), context_(context), picker_(picker ? *picker : defaultAssetPicker()), limits_(limits) {
  setObjectName("ManageEnvironment");
  auto* content = new QWidget();
  auto* column = new QVBoxLayout(content);
  column->setContentsMargins(0, 0, 0, 0);

  auto* header = new QHBoxLayout();
  auto* icon = new QLabel(content);
  icon->setPixmap(style()->standardIcon(QStyle::SP_DirIcon).pixmap(24, 24));
  header->addWidget(icon);
  header->addWidget(boldLabel("Immersive Assets", content));
  auto* help = new QToolButton(content);
  help->setObjectName("immersiveHelp");
  help->setToolTip("Help");
  help->setIcon(style()->standardIcon(QStyle::SP_MessageBoxQuestion));
  connect(help, &QToolButton::clicked, this,
          [this] { context_.links.openUrl(context_.product.docsPage("/docs/features/immersive-space")); });
  header->addWidget(help);
  header->addStretch(1);
  auto* add = new QToolButton(content);
  add->setObjectName("addAsset");
  add->setToolTip("Add");
  add->setIcon(style()->standardIcon(QStyle::SP_FileDialogNewFolder));
  connect(add, &QToolButton::clicked, this, [this] { _pickAndAddFile(); });
  header->addWidget(add);
  auto* refresh = new QToolButton(content);
  refresh->setObjectName("refreshAssets");
  refresh->setToolTip("Refresh");
  refresh->setIcon(style()->standardIcon(QStyle::SP_BrowserReload));
  connect(refresh, &QToolButton::clicked, this, [this] { _loadGtlfFiles(); });
  header->addWidget(refresh);
  column->addLayout(header);

  auto* divider = new QFrame(content);
  divider->setFrameShape(QFrame::HLine);
  column->addWidget(divider);
  column->addWidget(new QLabel("Enable assets to load them in ZiVivaz", content));
  list_ = new RebuildSlot(content);
  column->addWidget(list_);
  column->addStretch(1);

  AppContainer::Options options;
  options.subtitle = new QWidget();  // none
  auto* frame = new AppContainer(content, context_.appVersion(), options, this);
  auto* outer = new QVBoxLayout(this);
  outer->setContentsMargins(0, 0, 0, 0);
  outer->addWidget(frame);

  connect(&context_.services.ziVivaz.immersiveAssets, &ObservableBase::changed, this, [this] { rebuild(); });
  _loadGtlfFiles();
}

ManageEnvironment::~ManageEnvironment() { *alive_ = false; }

QString ManageEnvironment::assetsFolder() const { return context_.services.files.ziVivazAssetsPath(); }

QCheckBox* ManageEnvironment::assetSwitch(int index) const {
  if (index < 0 || index >= static_cast<int>(switches_.size())) return nullptr;
  return switches_[static_cast<std::size_t>(index)];
}

void ManageEnvironment::_loadGtlfFiles() {
  found_ = assets::scanAssets(assetsFolder());
  rebuild();
}

void ManageEnvironment::rebuild() {
  switches_.clear();
  // Replaced from the event loop: a switch's own click handler may be
  // running this.
  auto* holder = new QWidget();
  auto* cards = new QVBoxLayout(holder);
  cards->setContentsMargins(0, 0, 0, 0);
  if (found_.empty()) {
    auto* empty = new QWidget(holder);
    auto* column = new QVBoxLayout(empty);
    auto* text = new QLabel("No immersive assets found, please add", empty);
    text->setAlignment(Qt::AlignCenter);
    column->addWidget(text);
    auto* add = new QPushButton("Add Asset", empty);
    connect(add, &QPushButton::clicked, this, [this] { _pickAndAddFile(); });
    column->addWidget(add, 0, Qt::AlignHCenter);
    cards->addWidget(empty);
    list_->set(holder);
    return;
  }
  const auto& enabled = context_.services.ziVivaz.immersiveAssets.get();
  for (const auto& asset : found_) {
    auto* card = new QFrame(holder);
    card->setProperty("card", true);
    card->setFrameShape(QFrame::StyledPanel);
    auto* row = new QHBoxLayout(card);
    auto* icon = new QLabel(card);
    icon->setPixmap(style()->standardIcon(QStyle::SP_FileIcon).pixmap(24, 24));
    row->addWidget(icon);
    auto* texts = new QVBoxLayout();
    texts->addWidget(boldLabel(QString::fromStdString(asset.name), card));
    texts->addWidget(new QLabel(QFileInfo(QString::fromStdString(asset.path)).fileName(), card));
    row->addLayout(texts, 1);
    auto* toggle = new QCheckBox(card);
    toggle->setObjectName("assetSwitch");
    const bool on = std::any_of(enabled.begin(), enabled.end(), [&](const auto& e) { return e.path == asset.path; });
    toggle->setChecked(on);
    connect(toggle, &QCheckBox::clicked, this, [this, asset](bool checked) { setAssetEnabled(asset, checked); });
    row->addWidget(toggle);
    switches_.push_back(toggle);
    cards->addWidget(card);
  }
  list_->set(holder);
}

void ManageEnvironment::setAssetEnabled(const ImmersiveAsset& asset, bool on) {
  auto& observable = context_.services.ziVivaz.immersiveAssets;
  auto list = observable.get();
  const auto samePath = [&](const ImmersiveAsset& e) { return e.path == asset.path; };
  if (on) {
    if (std::none_of(list.begin(), list.end(), samePath)) list.push_back(asset);
  } else {
    list.erase(std::remove_if(list.begin(), list.end(), samePath), list.end());
  }
  observable.set(std::move(list));
}

void ManageEnvironment::_pickAndAddFile() {
  auto* dialog = new QDialog(window());
  dialog->setAttribute(Qt::WA_DeleteOnClose);
  dialog->setObjectName("selectAssetTypeDialog");
  dialog->setWindowTitle("Select Asset Type");
  auto* column = new QVBoxLayout(dialog);
  column->addWidget(boldLabel("Select Asset Type", dialog));
  struct Row {
    QStyle::StandardPixmap icon;
    const char* title;
    const char* subtitle;
    std::function<void()> then;
  };
  QPointer<ManageEnvironment> self(this);
  const std::vector<Row> rows{
      {QStyle::SP_DirIcon, "GLTF Folder", "Select a folder containing GLTF files",
       [self] {
         if (self) (void)self->_handleFolderSelection();
       }},
      {QStyle::SP_FileIcon, "ZIP File", "Select a .zip file containing GLTF",
       [self] {
         if (self) (void)self->_handleFileSelection("zip");
       }},
      {QStyle::SP_FileIcon, "GLB File", "Select a .glb file",
       [self] {
         if (self) (void)self->_handleFileSelection("glb");
       }},
      {QStyle::SP_DirOpenIcon, "Manage Assets", "Manage the assets in the assets folder",
       [self] {
         if (self) (void)self->context_.services.files.openFolder(self->assetsFolder());
       }},
  };
  for (const auto& r : rows) {
    auto* line = new QHBoxLayout();
    auto* icon = new QLabel(dialog);
    icon->setPixmap(style()->standardIcon(r.icon).pixmap(24, 24));
    line->addWidget(icon);
    auto* texts = new QVBoxLayout();
    auto* button = new QPushButton(r.title, dialog);
    button->setFlat(true);
    texts->addWidget(button);
    auto* subtitle = new QLabel(r.subtitle, dialog);
    subtitle->setStyleSheet(QString("color: %1;").arg(AppColors::mutedText().name()));
    texts->addWidget(subtitle);
    line->addLayout(texts, 1);
    column->addLayout(line);
    connect(button, &QPushButton::clicked, dialog, [dialog, then = r.then] {
      dialog->accept();
      then();
    });
  }
  auto* actions = new QHBoxLayout();
  actions->addStretch(1);
  auto* cancel = new QPushButton("Cancel", dialog);
  connect(cancel, &QPushButton::clicked, dialog, &QDialog::reject);
  actions->addWidget(cancel);
  column->addLayout(actions);
  dialog->open();
}

Task<std::optional<QString>> ManageEnvironment::_askForAssetName(QString suggestion) {
  auto* dialog = new AssetNameDialog(suggestion, assetsFolder(), window());
  dialog->setAttribute(Qt::WA_DeleteOnClose);
  Completer<std::optional<QString>> done;
  connect(dialog, &QDialog::finished, dialog, [dialog, done](int) mutable { done.complete(dialog->name()); });
  dialog->open();
  dialog->field()->setFocus();
  co_return co_await done.task();
}

Task<void> ManageEnvironment::_handleFileSelection(QString extension) {
  auto alive = alive_;
  auto file = picker_.pickFile(this, extension);
  if (!file || !*alive) co_return;
  if (!QFileInfo::exists(*file)) {
    (void)context_.ui().presentError("Selected file does not exist");
    co_return;
  }
  auto name = co_await _askForAssetName(QFileInfo(*file).completeBaseName());
  if (!name || !*alive) co_return;
  auto copied = assets::copyFileToAssets(assetsFolder(), *file, *name, limits_);
  if (!copied) {
    (void)context_.ui().presentError(copied.error().text());
    co_return;
  }
  _loadGtlfFiles();
  (void)context_.ui().presentSuccess("File added successfully");
}

Task<void> ManageEnvironment::_handleFolderSelection() {
  auto alive = alive_;
  auto folder = picker_.pickFolder(this);
  if (!folder || !*alive) co_return;
  if (!QFileInfo(*folder).isDir()) {
    (void)context_.ui().presentError("Selected directory does not exist");
    co_return;
  }
  auto valid = assets::folderHasGltf(*folder);
  if (!valid) {
    (void)context_.ui().presentError("Error validating folder: " + valid.error().text());
    co_return;
  }
  if (!*valid) {
    (void)context_.ui().presentError("No .gltf file found in the selected folder");
    co_return;
  }
  auto name = co_await _askForAssetName(QDir(*folder).dirName());
  if (!name || !*alive) co_return;
  auto copied = assets::copyFolderToAssets(assetsFolder(), *folder, *name);
  if (!copied) {
    (void)context_.ui().presentError(copied.error().text());
    co_return;
  }
  _loadGtlfFiles();
  (void)context_.ui().presentSuccess("Folder added successfully");
}

}  // namespace kx::app
