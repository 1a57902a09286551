#include <QCheckBox>
#include <QDialogButtonBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QStyle>
#include <QVBoxLayout>

#include "game_mode_views/game_mode_views.hpp"
#include "view_parts.hpp"

namespace kx::game_mode::views {

// --- host and port ------------------------------------------------------------------------------

NetworkProtocolConfigEditor::NetworkProtocolConfigEditor(NetworkProtocolConfigEditorState& state,
                                                         const std::optional<QString>& title, bool embedded,
                                                         QWidget* parent)
    : QWidget(parent), state_(state) {
  setObjectName("NetworkProtocolConfigEditor");
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(0, 0, 0, 0);
  if (title) column->addWidget(iconRow(style()->standardIcon(QStyle::SP_FileDialogDetailedView), *title, this));
  column->addWidget(sectionHeader(network_editor_text::kSection, this));

  host_ = new QLineEdit(state_.hostText, this);
  host_->setObjectName("hostField");
  host_->setPlaceholderText("127.0.0.1 or localhost");
  host_->setAccessibleName("Host");
  host_->addAction(style()->standardIcon(QStyle::SP_ComputerIcon), QLineEdit::LeadingPosition);
  column->addWidget(new QLabel("Host", this));
  column->addWidget(host_);
  hostError_ = errorLabel(this);
  column->addWidget(hostError_);

  port_ = new QLineEdit(QString(state_.portText), this);
  port_->setObjectName("portField");
  port_->setPlaceholderText("4242");
  port_->setAccessibleName("Port");
  port_->setInputMethodHints(Qt::ImhDigitsOnly);
  port_->addAction(style()->standardIcon(QStyle::SP_DriveNetIcon), QLineEdit::LeadingPosition);
  column->addWidget(new QLabel("Port", this));
  column->addWidget(port_);
  portError_ = errorLabel(this);
  column->addWidget(portError_);

  connect(host_, &QLineEdit::textChanged, this, [this](const QString& t) { state_.hostText = t; });
  connect(port_, &QLineEdit::textChanged, this, [this](const QString& t) { state_.portText = t; });
  state_.afterSave = [this] { refresh(); };

  if (!embedded) {
    auto* row = new QHBoxLayout();
    row->addStretch(1);
    cancel_ = new QPushButton("Cancel", this);
    save_ = new QPushButton("Save", this);
    save_->setDefault(true);
    row->addWidget(cancel_);
    row->addWidget(save_);
    column->addLayout(row);
    connect(cancel_, &QPushButton::clicked, this, &NetworkProtocolConfigEditor::cancelled);
    connect(save_, &QPushButton::clicked, this, [this] { state_.save(); });
  }
  refresh();
}

NetworkProtocolConfigEditor::~NetworkProtocolConfigEditor() { state_.afterSave = nullptr; }

void NetworkProtocolConfigEditor::refresh() {
  if (host_->text() != state_.hostText) host_->setText(state_.hostText);
  if (port_->text() != state_.portText) port_->setText(state_.portText);
  showError(hostError_, state_.hostError());
  showError(portError_, state_.portError());
}

NetworkProtocolConfigEditorDialog::NetworkProtocolConfigEditorDialog(
    const QString& title, const NetworkProtocolConfig& config, NetworkProtocolConfigEditorState::SaveCallback onSave,
    QWidget* parent)
    : QDialog(parent), state_(config, std::move(onSave)) {
  setWindowTitle(title);
  setModal(true);
  auto* column = new QVBoxLayout(this);
  editor_ = new NetworkProtocolConfigEditor(state_, title, false, this);
  column->addWidget(editor_);
  connect(editor_, &NetworkProtocolConfigEditor::cancelled, this, &QDialog::reject);
}

// --- mouse handler --------------------------------------------------------------------------------

MouseEventHandlerConfigEditDialog::MouseEventHandlerConfigEditDialog(
    const MouseEventHandlerConfig& config, std::function<void(const MouseEventHandlerConfig&)> onSave,
    QWidget* parent)
    : QDialog(parent), state_(config), onSave_(std::move(onSave)) {
  setWindowTitle(mouse_editor_text::kTitle);
  setModal(true);
  auto* column = new QVBoxLayout(this);
  column->addWidget(iconRow(style()->standardIcon(QStyle::SP_ArrowUp), mouse_editor_text::kTitle, this));

  column->addWidget(sectionHeader("Inversion Settings", this));
  auto* invertRow = new QHBoxLayout();
  auto* invertTexts = new QVBoxLayout();
  invertTexts->addWidget(new QLabel("Invert Mouse", this));
  invertTexts->addWidget(hintLabel("Invert the direction of the mouse movement.", this));
  invertRow->addLayout(invertTexts, 1);
  invert_ = new QCheckBox(this);
  invert_->setAccessibleName("Invert Mouse");
  invert_->setChecked(state_.invert);
  invertRow->addWidget(invert_);
  column->addLayout(invertRow);
  connect(invert_, &QCheckBox::toggled, this, [this](bool on) { state_.invert = on; });

  column->addWidget(sectionHeader("Sensitivity Settings", this));
  column->addWidget(new QLabel("Mouse Sensitivity", this));
  auto* fieldRow = new QHBoxLayout();
  sensitivity_ = new QLineEdit(state_.sensitivityText, this);
  sensitivity_->setObjectName("sensitivityField");
  sensitivity_->setAccessibleName("Mouse Sensitivity");
  sensitivity_->setPlaceholderText("2000.0");
  sensitivity_->setInputMethodHints(Qt::ImhFormattedNumbersOnly);
  sensitivity_->addAction(style()->standardIcon(QStyle::SP_MediaSeekForward), QLineEdit::LeadingPosition);
  fieldRow->addWidget(sensitivity_, 1);
  fieldRow->addWidget(new QLabel("units", this));
  column->addLayout(fieldRow);
  error_ = errorLabel(this);
  column->addWidget(error_);
  column->addWidget(hintLabel("Higher values = more sensitive mouse movement", this));
  connect(sensitivity_, &QLineEdit::textChanged, this, [this](const QString& t) { state_.sensitivityText = t; });

  auto* info = new QLabel("Recommended range: 1000-5000. Lower values make mouse movement less sensitive.", this);
  info->setWordWrap(true);
  info->setProperty("infoBox", true);
  column->addWidget(info);

  auto* row = new QHBoxLayout();
  row->addStretch(1);
  auto* cancel = new QPushButton("Cancel", this);
  save_ = new QPushButton("Save", this);
  save_->setDefault(true);
  row->addWidget(cancel);
  row->addWidget(save_);
  column->addLayout(row);
  connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
  connect(save_, &QPushButton::clicked, this, [this] { save(); });
}

void MouseEventHandlerConfigEditDialog::save() {
  auto saved = state_.save();
  showError(error_, state_.sensitivityError());
  if (!saved) return;
  if (onSave_) onSave_(*saved);
  accept();
}

}  // namespace kx::game_mode::views
