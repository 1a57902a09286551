#include "settings/hand_gesture_settings_view.hpp"

#include <QHBoxLayout>
#include <QLabel>
#include <QStyle>

namespace kx::app {

GestureDocTile::GestureDocTile(const QString& icon, const QString& title, const QString& description, QWidget* parent)
    : QFrame(parent), title_(title) {
  setObjectName("gestureDocTile");
  auto* row = new QHBoxLayout(this);
  auto* iconLabel = new QLabel(icon, this);
  QFont big = iconLabel->font();
  big.setPointSizeF(big.pointSizeF() * 1.8);
  iconLabel->setFont(big);
  row->addWidget(iconLabel, 0, Qt::AlignTop);
  auto* texts = new QVBoxLayout();
  auto* titleLabel = new QLabel(title, this);
  QFont semiBold = titleLabel->font();
  semiBold.setWeight(QFont::DemiBold);
  titleLabel->setFont(semiBold);
  texts->addWidget(titleLabel);
  auto* descriptionLabel = new QLabel(description, this);
  descriptionLabel->setWordWrap(true);
  texts->addWidget(descriptionLabel);
  row->addLayout(texts, 1);
}

HandGestureSettingsView::HandGestureSettingsView(ScreenContext& context, QWidget* parent)
    : ScaffoldPage("Hand Gestures", new SettingsList(), parent), context_(context) {
  setObjectName("HandGestureSettingsView");
  auto* list = static_cast<SettingsList*>(body());
  auto* section = list->addSection("Hand Tracking");
  tile_ = section->addSwitch(style()->standardIcon(QStyle::SP_DialogYesButton), "Enable hand tracking",
                             context_.services.storage.useHandTracking(), [this](bool on) { enableHandTracking(on); });
  list->addNote(
      "This is a super early feature and might not be stable. Hand tracking will be used on supported glasses with a "
      "camera in ZiVivaz.");
  list->addHeading("Gestures");
  const std::tuple<const char*, const char*, const char*> gestures[] = {
      {"\U0001F44D", "Thumbs up", "Hold to recenter ZiVivaz."},
      {"\U0001F90F", "Pinch",
       "Pinch on a display to select and control it. Pinch outside a display to return control to ZiVivaz."},
      {"\u2195", "Victory / peace sign", "Show a V sign and move your hand up or down to scroll."},
      {"\U0001F446", "Point", "Point with your index finger to move the cursor and hover over a display."},
  };
  for (const auto& [icon, title, description] : gestures)
    list->addWidget(new GestureDocTile(QString::fromUtf8(icon), title, description, list));
}

void HandGestureSettingsView::enableHandTracking(bool on) {
  context_.services.storage.setUseHandTracking(on);
  tile_->setChecked(context_.services.storage.useHandTracking());
}

QList<GestureDocTile*> HandGestureSettingsView::gestures() const { return findChildren<GestureDocTile*>(); }

}  // namespace kx::app
