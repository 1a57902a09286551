#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QProgressBar>
#include <QScrollArea>
#include <QStyle>
#include <QToolButton>

#include "game_mode/key_mappings.hpp"
#include "game_mode_views/game_mode_views.hpp"
#include "view_parts.hpp"

namespace kx::game_mode::views {

namespace {

using Page = VrTo3dConfigPageState;

/// "None" and then the keys, or the key-bind types, with their names as data.
void fillKeyCombo(QComboBox* combo, bool keyBindTypes) {
  combo->addItem("None", QVariant());
  const QStringList names =
      keyBindTypes ? KeyBindTypeMappings::getAvailableKeyBindTypes() : KeyMappings::getAllAvailableKeys();
  for (const QString& n : names)
    combo->addItem(keyBindTypes ? KeyMappings::keyBindTypeDisplayName(n) : KeyMappings::getDisplayName(n), n);
}

/// A card with an icon and a title that collapses; starts expanded.
QVBoxLayout* section(QVBoxLayout* into, QWidget* parent, QStyle::StandardPixmap icon, const QString& title) {
  auto* frame = makeCard(parent);
  frame->setObjectName("configSection");
  frame->setAccessibleName(title);
  auto* head = new QToolButton(frame);
  head->setObjectName("sectionHeader");
  // A button reads "&" as the mark of its shortcut letter: "&&" shows one.
  head->setText(QString(title).replace(QLatin1Char('&'), QLatin1String("&&")));
  head->setIcon(parent->style()->standardIcon(icon));
  head->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
  head->setCheckable(true);
  head->setChecked(true);
  head->setAutoRaise(true);
  frame->layout()->addWidget(head);
  auto* content = new QWidget(frame);
  auto* column = new QVBoxLayout(content);
  column->setContentsMargins(0, 0, 0, 0);
  frame->layout()->addWidget(content);
  QObject::connect(head, &QToolButton::toggled, content, &QWidget::setVisible);
  into->addWidget(frame);
  return column;
}

QHBoxLayout* pair(QVBoxLayout* into) {
  auto* row = new QHBoxLayout();
  into->addLayout(row);
  return row;
}

}  // namespace

VrTo3dConfigManager::VrTo3dConfigManager(GameModeViewServices& services, GameModeNavigator& navigator,
                                         kx::bridge::ArDevice device, NetworkProtocolConfig config,
                                         std::function<void(const NetworkProtocolConfig&)> onSave, QWidget* parent)
    : kx::app::ScaffoldPage(config_page_text::kTitle, new QWidget(), parent), s_(services) {
  setObjectName("VrTo3dConfigManager");
  state_ = std::make_unique<Page>(
      ConfigPageServices{s_.vrto3dJson, s_.ui, navigator, s_.bridge, s_.storage, s_.files}, std::move(device),
      std::move(config), std::move(onSave));

  save_ = new QToolButton();
  save_->setObjectName("saveButton");
  save_->setToolTip("Save Configuration");
  save_->setIcon(style()->standardIcon(QStyle::SP_DialogSaveButton));
  connect(save_, &QToolButton::clicked, this, [this] { state_->saveConfig(); });
  auto* menu = new QToolButton();
  menu->setObjectName("menuButton");
  menu->setToolTip("Open navigation menu");
  menu->setIcon(style()->standardIcon(QStyle::SP_FileDialogListView));
  addAction(save_);
  addAction(menu);

  auto* row = new QHBoxLayout(body());
  row->setContentsMargins(0, 0, 0, 0);
  auto* main = new QWidget(body());
  auto* mainColumn = new QVBoxLayout(main);
  mainColumn->setContentsMargins(0, 0, 0, 0);
  auto* spinner = new QProgressBar(main);
  spinner->setRange(0, 0);
  spinner_ = spinner;
  mainColumn->addWidget(spinner_);
  auto* scroll = new QScrollArea(main);
  scroll->setWidgetResizable(true);
  content_ = scroll;
  auto* inner = new QWidget();
  auto* column = new QVBoxLayout(inner);
  buildBody(column);
  scroll->setWidget(inner);
  mainColumn->addWidget(scroll, 1);
  row->addWidget(main, 1);

  // The side drawer at the end edge.
  drawer_ = makeCard(body());
  drawer_->setObjectName("drawer");
  auto* drawerColumn = static_cast<QVBoxLayout*>(drawer_->layout());
  auto* drawerHead = new QHBoxLayout();
  drawerHead->addWidget(sectionHeader("Actions", drawer_), 1);
  auto* closeDrawer = new QToolButton(drawer_);
  closeDrawer->setToolTip("Close");
  closeDrawer->setIcon(style()->standardIcon(QStyle::SP_DialogCloseButton));
  connect(closeDrawer, &QToolButton::clicked, drawer_, &QWidget::hide);
  drawerHead->addWidget(closeDrawer);
  drawerColumn->addLayout(drawerHead);
  struct Entry {
    const char* title;
    const char* subtitle;
    std::function<void()> action;
  };
  const Entry entries[] = {
      {"Save Configuration", "Save all changes to config file", [this] { state_->saveConfig(); }},
      {"Reload Configuration", "Discard changes and reload from file", [this] { state_->loadConfig(); }},
      {"Open Config Folder", "Open the folder containing config files", [this] { state_->openJsonFile(); }},
      {"Reset to Defaults", "Reset all settings to default values", [this] { state_->resetToDefaults(); }},
  };
  for (const auto& e : entries) {
    auto* entry = button(e.title, drawer_, [this, action = e.action] {
      drawer_->hide();
      action();
    });
    entry->setToolTip(e.subtitle);
    drawerColumn->addWidget(entry);
    drawerColumn->addWidget(hintLabel(e.subtitle, drawer_));
  }
  drawerColumn->addStretch(1);
  drawer_->hide();
  row->addWidget(drawer_);
  connect(menu, &QToolButton::clicked, drawer_, &QWidget::show);

  connect(state_.get(), &Page::changed, this, &VrTo3dConfigManager::rebuild);
  connect(&s_.bridge.availableMonitors, &kx::app::ObservableBase::changed, this,
          [this] { displayCard_->setText(state_->displayCardSubtitle()); });
  rebuild();
  state_->open();
}

VrTo3dConfigManager::~VrTo3dConfigManager() {
  disconnect(state_.get(), nullptr, this, nullptr);
  state_->close();
  // The widgets hold the page state (the embedded host-and-port form its
  // editor): they go before the state, which the members' end frees.
  network_ = nullptr;
  displayCard_ = nullptr;
  for (auto* child : findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly)) delete child;
}

QLineEdit* VrTo3dConfigManager::addField(QLayout* into, const QString& label, QString Page::*member,
                                         const QString& hint, bool isDouble) {
  auto* box = new QWidget();
  auto* column = new QVBoxLayout(box);
  column->setContentsMargins(0, 0, 0, 0);
  column->addWidget(new QLabel(label, box));
  auto* field = new QLineEdit(box);
  field->setAccessibleName(label);
  field->setPlaceholderText(hint);
  column->addWidget(field);
  into->addWidget(box);
  fields_[label] = field;
  connect(field, &QLineEdit::textEdited, this, [this, field, member, isDouble](const QString& typed) {
    const QString kept = isDouble ? filterReal(typed) : filterWhole(typed);
    if (kept != typed) field->setText(kept);
    (*state_).*member = kept;
    if (member == &Page::displayIndex && displayCard_) displayCard_->setText(state_->displayCardSubtitle());
  });
  populateSteps_.push_back([this, field, member] {
    if (field->text() != (*state_).*member) field->setText((*state_).*member);
  });
  return field;
}

QCheckBox* VrTo3dConfigManager::addSwitch(QLayout* into, const QString& label, bool Page::*member) {
  auto* box = new QCheckBox(label);
  box->setAccessibleName(label);
  into->addWidget(box);
  switches_[label] = box;
  connect(box, &QCheckBox::clicked, this, [this, member](bool on) { (*state_).*member = on; });
  populateSteps_.push_back([this, box, member] { box->setChecked((*state_).*member); });
  return box;
}

QComboBox* VrTo3dConfigManager::addKeyDropdown(QLayout* into, const QString& label,
                                               std::optional<QString> Page::*member, bool keyBindTypes) {
  auto* box = new QWidget();
  auto* column = new QVBoxLayout(box);
  column->setContentsMargins(0, 0, 0, 0);
  column->addWidget(new QLabel(label, box));
  auto* combo = new QComboBox(box);
  combo->setAccessibleName(label);
  fillKeyCombo(combo, keyBindTypes);
  column->addWidget(combo);
  into->addWidget(box);
  dropdowns_[label] = combo;
  connect(combo, &QComboBox::activated, this, [this, combo, member](int index) {
    const QVariant v = combo->itemData(index);
    (*state_).*member = v.isValid() ? std::optional<QString>(v.toString()) : std::nullopt;
  });
  populateSteps_.push_back([this, combo, member] {
    const auto& value = (*state_).*member;
    // A key outside the list shows no entry; the page keeps it as it is.
    combo->setCurrentIndex(value ? combo->findData(*value) : 0);
  });
  return combo;
}

void VrTo3dConfigManager::buildBody(QVBoxLayout* column) {
  auto* note = makeCard(nullptr);
  auto* noteColumn = static_cast<QVBoxLayout*>(note->layout());
  auto* noteText = new QLabel("Note: Set configuration before launching SteamVR, this is to configure VrTo3d driver");
  noteText->setWordWrap(true);
  noteColumn->addWidget(noteText);
  noteColumn->addWidget(button("Check VrTo3d Configuration Docs", note,
                               [this] { openLink(s_.links, s_.vrto3dDocumentation); }));
  noteColumn->addWidget(button("Make sure Vrto3d driver is installed, Learn more", note,
                               [this] { openLink(s_.links, s_.documentationBase + "/docs/features/steamvr"); }));
  column->addWidget(note);
  QWidget* parent = this;

  auto* steamvr = section(column, parent, QStyle::SP_MediaPlay, "SteamVR Settings");
  addSwitch(steamvr, "Auto Launch KelmoXR when SteamVR starts", &Page::autoLaunch);
  displayCard_ = new QLabel();
  auto* display = button("Display for SteamVR", nullptr, [this] { (void)state_->selectDisplayForSteamVR(); });
  display->setObjectName("displayCard");
  steamvr->addWidget(display);
  displayCard_->setObjectName("displayCardSubtitle");
  steamvr->addWidget(displayCard_);
  network_ = new NetworkProtocolConfigEditor(state_->networkEditor(), std::nullopt, true);
  steamvr->addWidget(network_);

  auto* window = section(column, parent, QStyle::SP_DesktopIcon, "Window & Render Settings");
  auto* sizes = pair(window);
  addField(sizes, "Render Width", &Page::renderWidth, "1920", false);
  addField(sizes, "Render Height", &Page::renderHeight, "1080", false);

  auto* displaySettings = section(column, parent, QStyle::SP_ComputerIcon, "Display Settings");
  auto* p1 = pair(displaySettings);
  addField(p1, "Aspect Ratio", &Page::aspectRatio, "1.77778", true);
  addField(p1, "FOV", &Page::fov, "90.0", true);
  auto* p2 = pair(displaySettings);
  addField(p2, "Depth", &Page::depth, "0.4", true);
  addField(p2, "Convergence", &Page::convergence, "4.0", true);
  auto* p3 = pair(displaySettings);
  addField(p3, "Display Latency", &Page::displayLatency, "0.011", true);
  addField(p3, "Display Frequency", &Page::displayFrequency, "60.0", true);
  addField(displaySettings, "Display Index", &Page::displayIndex, "0", false);

  auto* toggles = section(column, parent, QStyle::SP_DialogApplyButton, "Feature Toggles");
  addSwitch(toggles, "Async Enable", &Page::asyncEnable);
  addSwitch(toggles, "Disable Hotkeys", &Page::disableHotkeys);
  addSwitch(toggles, "Tab Enable", &Page::tabEnable);
  addSwitch(toggles, "Reverse Enable", &Page::reverseEnable);
  addSwitch(toggles, "VD FSBS Hack", &Page::vdFsbsHack);
  addSwitch(toggles, "Dash Enable", &Page::dashEnable);
  addSwitch(toggles, "Auto Focus", &Page::autoFocus);

  auto* controller = section(column, parent, QStyle::SP_MediaPlay, "Controller Settings");
  addSwitch(controller, "Pitch Enable", &Page::pitchEnable);
  addSwitch(controller, "Yaw Enable", &Page::yawEnable);
  addKeyDropdown(controller, "Pose Reset Key", &Page::poseResetKey, false);
  addKeyDropdown(controller, "Ctrl Toggle Key", &Page::ctrlToggleKey, false);
  addKeyDropdown(controller, "Ctrl Toggle Type", &Page::ctrlToggleType, true);
  auto* p4 = pair(controller);
  addField(p4, "Pitch Radius", &Page::pitchRadius, "0.0", true);
  addField(p4, "Ctrl Deadzone", &Page::ctrlDeadzone, "0.05", true);
  addField(controller, "Ctrl Sensitivity", &Page::ctrlSensitivity, "1.0", true);

  auto* user = section(column, parent, QStyle::SP_FileDialogInfoView, "User Settings");
  auto* cards = new QWidget();
  userSettings_ = new QVBoxLayout(cards);
  userSettings_->setContentsMargins(0, 0, 0, 0);
  user->addWidget(cards);
  user->addWidget(button("Add User Setting", nullptr, [this] { state_->addUserSetting(); }));
  column->addStretch(1);
}

void VrTo3dConfigManager::rebuild() {
  spinner_->setVisible(state_->loading);
  content_->setVisible(!state_->loading);
  populate();
}

void VrTo3dConfigManager::populate() {
  for (auto& step : populateSteps_) step();
  displayCard_->setText(state_->displayCardSubtitle());
  network_->refresh();
  rebuildUserSettings();
}

void VrTo3dConfigManager::rebuildUserSettings() {
  clearLayout(userSettings_);
  for (std::size_t i = 0; i < state_->userSettings.size(); ++i) {
    const int index = static_cast<int>(i);
    auto& data = state_->userSettings[i];
    auto* frame = makeCard(nullptr);
    frame->setObjectName("userSettingCard");
    auto* column = static_cast<QVBoxLayout*>(frame->layout());
    auto* head = new QHBoxLayout();
    auto* expand = new QToolButton(frame);
    expand->setArrowType(data.expanded ? Qt::DownArrow : Qt::RightArrow);
    connect(expand, &QToolButton::clicked, this, [this, index] {
      auto& d = state_->userSettings[static_cast<std::size_t>(index)];
      d.expanded = !d.expanded;
      rebuildUserSettings();
    });
    head->addWidget(expand);
    auto* texts = new QVBoxLayout();
    auto* title = sectionHeader(Page::userSettingTitle(index), frame);
    title->setObjectName("userSettingTitle");
    texts->addWidget(title);
    auto* subtitle = new QLabel(Page::getUserSettingSubtitle(data), frame);
    subtitle->setObjectName("userSettingSubtitle");
    texts->addWidget(subtitle);
    head->addLayout(texts, 1);
    auto* remove = new QToolButton(frame);
    remove->setToolTip("Remove");
    remove->setIcon(style()->standardIcon(QStyle::SP_TrashIcon));
    connect(remove, &QToolButton::clicked, this, [this, index] { state_->removeUserSetting(index); });
    head->addWidget(remove);
    column->addLayout(head);

    if (data.expanded) {
      auto dropdown = [&](const QString& label, std::optional<QString> Page::UserSettingData::*member, bool types) {
        auto* combo = new QComboBox(frame);
        combo->setAccessibleName(label);
        fillKeyCombo(combo, types);
        combo->setCurrentIndex(data.*member ? combo->findData(*(data.*member)) : 0);
        connect(combo, &QComboBox::activated, this, [this, combo, index, member, subtitle](int i) {
          auto& d = state_->userSettings[static_cast<std::size_t>(index)];
          const QVariant v = combo->itemData(i);
          d.*member = v.isValid() ? std::optional<QString>(v.toString()) : std::nullopt;
          subtitle->setText(Page::getUserSettingSubtitle(d));
        });
        column->addWidget(new QLabel(label, frame));
        column->addWidget(combo);
      };
      dropdown("User Load Key", &Page::UserSettingData::loadKey, false);
      dropdown("User Store Key", &Page::UserSettingData::storeKey, false);
      dropdown("User Key Type", &Page::UserSettingData::keyType, true);
      auto* row = new QHBoxLayout();
      auto real = [&](const QString& label, QString Page::UserSettingData::*member, const QString& hint) {
        auto* box = new QVBoxLayout();
        box->addWidget(new QLabel(label, frame));
        auto* field = new QLineEdit(data.*member, frame);
        field->setAccessibleName(label);
        field->setPlaceholderText(hint);
        connect(field, &QLineEdit::textEdited, this, [this, field, index, member](const QString& typed) {
          const QString kept = filterReal(typed);
          if (kept != typed) field->setText(kept);
          state_->userSettings[static_cast<std::size_t>(index)].*member = kept;
        });
        box->addWidget(field);
        row->addLayout(box);
      };
      real("User Depth", &Page::UserSettingData::depthText, "0.4");
      real("User Convergence", &Page::UserSettingData::convergenceText, "4.0");
      column->addLayout(row);
    }
    userSettings_->addWidget(frame);
  }
}

QLineEdit* VrTo3dConfigManager::field(const QString& label) const {
  auto it = fields_.find(label);
  return it == fields_.end() ? nullptr : it->second;
}

QCheckBox* VrTo3dConfigManager::switchOf(const QString& label) const {
  auto it = switches_.find(label);
  return it == switches_.end() ? nullptr : it->second;
}

QComboBox* VrTo3dConfigManager::dropdown(const QString& label) const {
  auto it = dropdowns_.find(label);
  return it == dropdowns_.end() ? nullptr : it->second;
}

}  // namespace kx::game_mode::views
