// The support prompt on widgets: shown at the start the tracker picks, its
// donation button opens the page and closes it, its texts can be read, and
// it needs its screen.

#include <QApplication>
#include <QLabel>
#include <QTest>

#include <gtest/gtest.h>

#include "app_common/logger.hpp"
#include "app_testing.hpp"
#include "app_ui/support_prompt.hpp"
#include "app_ui/theme.hpp"

namespace kx::app {
namespace {

using test::MemoryPreferences;

SupportPrompt* shownPrompt() {
  for (auto* w : QApplication::topLevelWidgets())
    if (auto* p = qobject_cast<SupportPrompt*>(w); p && p->isVisible()) return p;
  return nullptr;
}

TEST(SupportPromptView, AtTheEighthStartTheDonationButtonOpensThePageAndCloses) {
  test::ensureTestLog();
  MemoryPreferences prefs;
  FakeClock clock;
  QWidget screen;
  screen.show();
  std::vector<QUrl> opened;
  bool opens = true;
  UrlOpener opener = [&](const QUrl& url) {
    opened.push_back(url);
    return opens;
  };
  const QUrl donation("https://donate.example/kelmoxr");
  for (int start = 1; start <= 7; ++start) {
    UserFeedbackService feedback(prefs, clock);
    feedback.init();
    showRatingDialogIfNeeded(feedback, &screen, opener, donation);
    EXPECT_EQ(shownPrompt(), nullptr) << start;
  }
  UserFeedbackService feedback(prefs, clock);
  feedback.init();
  showRatingDialogIfNeeded(feedback, &screen, opener, donation);
  QPointer<SupportPrompt> prompt = shownPrompt();
  ASSERT_TRUE(prompt);
  EXPECT_EQ(prompt->findChild<QLabel*>("title")->text(), "Support Our Development");
  EXPECT_TRUE(prompt->findChild<QLabel*>("text")->text().startsWith("If you're enjoying Kelmo XR"));
  auto* button = prompt->findChild<BuyMeACoffeeButton*>();
  ASSERT_TRUE(button);
  EXPECT_EQ(button->text(), "Buy me a Coffee");
  EXPECT_FALSE(button->icon().isNull());
  QTest::mouseClick(button, Qt::LeftButton);
  EXPECT_EQ(opened, std::vector<QUrl>{donation});
  QTRY_VERIFY_WITH_TIMEOUT(prompt.isNull(), 30000);
}

TEST(SupportPromptView, ItsTextsCanBeReadInTheApplicationsTheme) {
  applyAppTheme(*qApp);
  SupportPrompt prompt([](const QUrl&) { return true; }, QUrl("https://donate.example"));
  prompt.setAttribute(Qt::WA_DeleteOnClose, false);
  prompt.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&prompt));
  const QImage drawn = prompt.grab().toImage();
  const QColor surface = drawn.pixelColor(drawn.width() - 4, drawn.height() / 2);
  for (const char* name : {"title", "text"}) {
    auto* label = prompt.findChild<QLabel*>(name);
    const QColor ink = label->palette().color(label->foregroundRole());
    EXPECT_GE(test::contrastRatio(ink, surface), 4.5) << name << ": " << ink.name().toStdString() << " on "
                                            << surface.name().toStdString();
  }
}

TEST(SupportPromptView, AFailedOpeningIsLoggedAndTheButtonStillCloses) {
  test::ensureTestLog();
  int after = 0;
  BuyMeACoffeeButton button([](const QUrl&) { return false; }, QUrl("https://donate.example"), [&] { ++after; });
  test::LogTail log;
  QTest::mouseClick(&button, Qt::LeftButton);
  EXPECT_EQ(after, 1);
  EXPECT_TRUE(log.contains("Error: cannot open https://donate.example"));
}

TEST(SupportPromptView, NoScreenNoPrompt) {
  MemoryPreferences prefs;
  prefs.setInt(AppReviewTracker::kTimesLaunched, 7);
  FakeClock clock;
  UserFeedbackService feedback(prefs, clock);
  feedback.init();
  showRatingDialogIfNeeded(feedback, nullptr, [](const QUrl&) { return true; }, QUrl("https://donate.example"));
  EXPECT_EQ(shownPrompt(), nullptr);
}

}  // namespace
}  // namespace kx::app
