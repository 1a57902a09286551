#pragma once
// The pieces of the settings pages: a pushed page with a top bar (back
// arrow, title, actions) over its body, and a list of titled sections of
// tiles. A tile has an icon and a title and is either a navigation tile (a
// tap runs its action), a switch tile (shows and changes a flag) or a plain
// tile.
//
// Thread: the GUI thread only.

#include <QCheckBox>
#include <QFrame>
#include <QIcon>
#include <QLabel>
#include <QToolButton>
#include <QVBoxLayout>
#include <QWidget>

#include <functional>

namespace kx::app {

/// A pushed page: the top bar, then `body` filling the rest.
class ScaffoldPage : public QWidget {
  Q_OBJECT
 public:
  ScaffoldPage(const QString& title, QWidget* body, QWidget* parent = nullptr);

  /// Adds an action at the right of the top bar.
  void addAction(QToolButton* action);
  QToolButton* backButton() const { return back_; }
  QWidget* body() const { return body_; }

 private:
  QToolButton* back_;
  QWidget* actions_;
  QWidget* body_;
};

class SettingsTile : public QFrame {
  Q_OBJECT
 public:
  enum class Kind { navigation, toggle, plain };
  SettingsTile(Kind kind, const QIcon& icon, const QString& title, QWidget* parent = nullptr);

  QString title() const { return title_->text(); }
  Kind kind() const { return kind_; }
  /// The text at the right of a navigation tile.
  void setValueText(const QString& text);
  /// The switch of a switch tile (null for the others).
  QCheckBox* switchButton() const { return switch_; }
  /// Shows `on` without reporting a change.
  void setChecked(bool on);
  bool isChecked() const { return switch_ && switch_->isChecked(); }
  /// What a tap does: runs the action, or flips the switch.
  void activate();

 signals:
  void tapped();
  /// The user flipped the switch.
  void toggledByUser(bool on);

 protected:
  void mouseReleaseEvent(QMouseEvent* event) override;

 private:
  Kind kind_;
  QLabel* title_;
  QLabel* value_ = nullptr;
  QCheckBox* switch_ = nullptr;
};

class SettingsSection : public QWidget {
  Q_OBJECT
 public:
  explicit SettingsSection(const QString& title, QWidget* parent = nullptr);

  SettingsTile* addNavigation(const QIcon& icon, const QString& title, std::function<void()> onTap);
  SettingsTile* addSwitch(const QIcon& icon, const QString& title, bool on, std::function<void(bool)> onChange);
  SettingsTile* addPlain(const QString& title, std::function<void()> onTap);
  QString title() const { return title_ ? title_->text() : QString(); }

 private:
  SettingsTile* add(SettingsTile* tile);
  QLabel* title_ = nullptr;
  QVBoxLayout* tiles_;
};

/// A scrolling column of sections, notes and headings.
class SettingsList : public QWidget {
  Q_OBJECT
 public:
  explicit SettingsList(QWidget* parent = nullptr);

  SettingsSection* addSection(const QString& title);
  QLabel* addNote(const QString& text);
  QLabel* addHeading(const QString& text);
  void addWidget(QWidget* widget);

  /// Every tile, in order.
  QList<SettingsTile*> tiles() const;
  /// The tile with this title, or null.
  SettingsTile* tile(const QString& title) const;

 private:
  QVBoxLayout* column_;
};

}  // namespace kx::app
