#include "app_ui/support_prompt.hpp"

#include <QLabel>
#include <QPointer>
#include <QVBoxLayout>

#include "app_common/licenses.hpp"
#include "app_common/logger.hpp"

namespace kx::app {

BuyMeACoffeeButton::BuyMeACoffeeButton(UrlOpener open, QUrl donationPage, std::function<void()> afterPress,
                                       QWidget* parent)
    : QPushButton(parent) {
  setObjectName("buyMeACoffee");
  setText("Buy me a Coffee");
  setIcon(QIcon(assetPath("assets/coffee.png")));
  setIconSize(QSize(30, 30));
  QFont f = font();
  f.setBold(true);
  setFont(f);
  // The donation service's yellow.
  setStyleSheet("QPushButton#buyMeACoffee { background: #FFDD00; color: #000000; padding: 6px 16px; }");
  connect(this, &QPushButton::clicked, this,
          [open = std::move(open), donationPage = std::move(donationPage), after = std::move(afterPress)] {
            if (!open || !open(donationPage)) logDebug("Error: cannot open " + donationPage.toString());
            if (after) after();
          });
}

SupportPrompt::SupportPrompt(UrlOpener open, QUrl donationPage, QWidget* parent) : QDialog(parent) {
  setObjectName("supportPrompt");
  setWindowTitle(kTitle);
  // A popup: a click anywhere outside it closes it.
  setWindowFlags(Qt::Popup);
  setAttribute(Qt::WA_DeleteOnClose);
  // A light card: the prompt's violet texts are meant to be read on it.
  setStyleSheet("QDialog#supportPrompt { background: #FAF5FF; border: 1px solid #C4B5FD; }");
  auto* layout = new QVBoxLayout(this);
  auto* title = new QLabel(kTitle, this);
  title->setObjectName("title");
  QFont f = title->font();
  f.setBold(true);
  f.setPointSizeF(f.pointSizeF() * 1.3);
  title->setFont(f);
  title->setStyleSheet("color: #4C1D95;");
  auto* text = new QLabel(kText, this);
  text->setObjectName("text");
  text->setWordWrap(true);
  text->setStyleSheet("color: #6D28D9;");
  auto* button = new BuyMeACoffeeButton(std::move(open), std::move(donationPage), [this] { close(); }, this);
  layout->addWidget(title);
  layout->addWidget(text);
  layout->addWidget(button, 0, Qt::AlignCenter);
}

void showRatingDialogIfNeeded(UserFeedbackService& feedback, QWidget* context, UrlOpener open, QUrl donationPage) {
  QPointer<QWidget> screen = context;
  feedback.showRatingDialogIfNeeded([screen] { return !screen.isNull(); },
                                    [screen, open = std::move(open), donationPage = std::move(donationPage)] {
                                      auto* prompt = new SupportPrompt(open, donationPage, screen->window());
                                      prompt->show();
                                    });
}

}  // namespace kx::app
