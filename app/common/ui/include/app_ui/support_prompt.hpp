#pragma once
// The support prompt of the review bookkeeping: "Support Our Development",
// a line of thanks and one action, the donation button "Buy me a Coffee".
// It closes with a click outside it, or after the button was pressed.
//
// Thread: the GUI thread only.

#include <QDialog>
#include <QPushButton>
#include <QUrl>

#include <functional>

#include "app_common/user_feedback.hpp"

namespace kx::app {

/// Opens an address in the user's browser; false when nothing opened it.
using UrlOpener = std::function<bool(const QUrl&)>;

/// A raised button with the coffee picture and the bold text "Buy me a
/// Coffee". A press opens the donation page (a failure only goes to the
/// log: "Error: " and the reason), then runs `afterPress`.
class BuyMeACoffeeButton : public QPushButton {
  Q_OBJECT
 public:
  BuyMeACoffeeButton(UrlOpener open, QUrl donationPage, std::function<void()> afterPress, QWidget* parent = nullptr);
};

class SupportPrompt : public QDialog {
  Q_OBJECT
 public:
  static constexpr const char* kTitle = "Support Our Development";
  static constexpr const char* kText =
      "If you're enjoying Kelmo XR, consider supporting our work. Your contribution helps us continue improving the "
      "app and adding new features.";

  SupportPrompt(UrlOpener open, QUrl donationPage, QWidget* parent = nullptr);
};

/// Shows the prompt over `context`'s window when the tracker says it is time
/// and `context` still exists by then.
void showRatingDialogIfNeeded(UserFeedbackService& feedback, QWidget* context, UrlOpener open, QUrl donationPage);

}  // namespace kx::app
