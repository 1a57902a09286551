// The history sheet: rows, visited texts, delete and clear.
#include <gtest/gtest.h>

#include <QLabel>
#include <QPushButton>
#include <QTest>

#include "webxr_browser/ui/webxr_history_sheet.hpp"
#include "webxr_browser/webxr_clock.hpp"

namespace kx::webxr {
namespace {

using namespace std::chrono_literals;

TEST(HistorySheet, VisitedTexts) {
  const QDateTime now(QDate(2024, 5, 10), QTime(12, 0));
  const std::pair<qint64, const char*> cases[] = {
      {59, "Just now"},           {-30, "Just now"},       {60, "1m ago"},      {59 * 60, "59m ago"},
      {61 * 60, "1h ago"},        {23 * 3600 + 3599, "23h ago"}, {30 * 3600, "1d ago"},
      {6 * 86400 + 86399, "6d ago"}, {8 * 86400, "2024-05-02"},
  };
  for (const auto& [ago, text] : cases)
    EXPECT_EQ(WebxrHistorySheet::_formatVisitedAt(now.addSecs(-ago), now), text) << ago;
}

TEST(HistorySheet, DeleteClearAndEmptyTexts) {
  FakeWebxrClock clock;
  QList<WebxrHistoryEntry> entries{{"https://a.example/x#", "A page", clock.now()},
                                   {"https://b.example/#", "New tab", clock.now().addDays(-1)}};
  QStringList removed;
  int clears = 0;
  WebxrHistorySheet sheet(entries, false, clock,
                          WebxrHistorySheet::Actions{.open = {},
                                                     .clear = [&] { ++clears; },
                                                     .remove =
                                                         [&](const QString& url) {
                                                           removed << url;
                                                           return QList<WebxrHistoryEntry>{entries[1]};
                                                         }});
  ASSERT_TRUE(sheet.row(1));
  auto texts = [](QWidget* row) {
    QStringList out;
    for (auto* l : row->findChildren<QLabel*>()) out << l->text();
    return out;
  };
  EXPECT_EQ(texts(sheet.row(0)), (QStringList{"A", "A page", "a.example/x · Just now"}));
  EXPECT_EQ(texts(sheet.row(1)), (QStringList{"B", "b.example", "b.example · 1d ago"}));
  EXPECT_TRUE(sheet.clearButton()->isVisibleTo(&sheet));
  sheet.deleteButton(0)->click();
  EXPECT_EQ(removed, QStringList{"https://a.example/x#"});
  EXPECT_EQ(sheet.entries().size(), 1);
  sheet.clearButton()->click();
  EXPECT_EQ(clears, 1);
  EXPECT_TRUE(sheet.entries().isEmpty());
  EXPECT_EQ(sheet.emptyText(), "No browsing history yet");
  EXPECT_FALSE(sheet.clearButton()->isVisibleTo(&sheet));

  WebxrHistorySheet incognito({}, true, clock, {});
  EXPECT_EQ(incognito.emptyText(), "No saved history in incognito");
  EXPECT_FALSE(incognito.clearButton()->isVisibleTo(&incognito));
}

TEST(HistorySheet, TappingARowClosesAndOpensIt) {
  FakeWebxrClock clock;
  QWidget host;
  QStringList opened;
  auto* sheet = new WebxrHistorySheet({{"https://a.example/#", "A", clock.now()}}, false, clock,
                                      WebxrHistorySheet::Actions{.open = [&](const QString& u) { opened << u; },
                                                                 .clear = {},
                                                                 .remove = {}},
                                      &host);
  sheet->show();
  QTest::mouseClick(sheet->row(0), Qt::LeftButton);
  EXPECT_FALSE(sheet->isVisible());
  EXPECT_TRUE(QTest::qWaitFor([&] { return !opened.isEmpty(); }, 10000));
  EXPECT_EQ(opened, QStringList{"https://a.example/#"});
}

}  // namespace
}  // namespace kx::webxr
