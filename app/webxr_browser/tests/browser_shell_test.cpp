// The browser shell with real web views: tabs, address entry, history,
// incognito, foreign schemes and page full screen.
#include <QLineEdit>
#include <QWebEngineProfile>

#include "browser_fixture.hpp"
#include "webxr_browser/ui/webxr_browser_widgets.hpp"

namespace kx::webxr::testing {
namespace {

class BrowserShell : public BrowserFixture {
 protected:
  QStringList tabIds() const {
    QStringList ids;
    for (const auto& t : browser->tabs()) ids << t.id;
    return ids;
  }
  QString loadedUrl(const QString& tabId = QString()) {
    WebxrWebView* v = browser->webViewOf(tabId.isEmpty() ? browser->activeTabId() : tabId);
    return v ? v->url().toString() : QString();
  }
};

TEST_F(BrowserShell, TabsCloseSelectAndNeverReuseIds) {
  waitForBridge();
  EXPECT_EQ(browser->tabBar()->tabText("0"), "Home");
  browser->_addTab(server.url("/other"));
  browser->_addTab(server.url("/other"));
  EXPECT_EQ(tabIds(), (QStringList{"0", "1", "2"}));
  EXPECT_EQ(browser->tabBar()->tabText("2"), "127.0.0.1");  // added tabs read their host
  browser->_selectTab("1");
  browser->_closeTab("1");  // the active middle tab: its right neighbour takes over
  EXPECT_EQ(browser->activeTabId(), "2");
  browser->_closeTab("2");  // the active last tab: the new last one takes over
  EXPECT_EQ(browser->activeTabId(), "0");
  browser->_addTab();
  EXPECT_EQ(browser->activeTabId(), "3");
  browser->_closeTab("0");  // a background tab: the active one stays
  EXPECT_EQ(browser->activeTabId(), "3");
  browser->_selectTab("3");  // selecting the active tab again changes nothing
  EXPECT_EQ(tabIds(), QStringList{"3"});

  // The only tab is reset to the home page, not removed.
  waitForBridge("3");
  browser->_navigateToUrl(server.url("/other"));
  ASSERT_TRUE(QTest::qWaitFor([&] { return loadedUrl().endsWith("/other"); }, 20000));
  browser->_closeTab("3");
  EXPECT_EQ(tabIds(), QStringList{"3"});
  EXPECT_EQ(browser->_activeTab().title, "Home");
  EXPECT_EQ(browser->addressText(), server.url("/"));
  EXPECT_TRUE(QTest::qWaitFor([&] { return loadedUrl() == server.url("/"); }, 20000));
}

TEST(WebxrTabTitle, DisplayTitle) {
  WebxrTab t;
  t.title = "New tab";
  EXPECT_EQ(t.displayTitle(), "New tab");
  t.url = "https://www.example.com/a";
  EXPECT_EQ(t.displayTitle(), "www.example.com");
  t.url = "data:text/html,0123456789012345678901234567890";
  EXPECT_EQ(t.displayTitle(), QString("data:text/html,0123456789012") + QChar(0x2026));
  t.title = "Home";
  EXPECT_EQ(t.displayTitle(), "Home");
}

TEST_F(BrowserShell, AddressEntrySearchesWithEncodedWords) {
  server.route("/search", testPage());
  waitForBridge();
  browser->submitAddress("cats & dogs?x=1#y");
  ASSERT_TRUE(QTest::qWaitFor([&] { return loadedUrl().contains("/search"); }, 20000));
  EXPECT_EQ(QUrl(loadedUrl()).query(QUrl::FullyEncoded), "q=cats%20%26%20dogs%3Fx%3D1%23y");
  browser->submitAddress(server.url("/other"));
  EXPECT_TRUE(QTest::qWaitFor([&] { return loadedUrl() == server.url("/other"); }, 20000));
}

TEST_F(BrowserShell, HistoryRecordsPagesWithoutQueriesUnlessIncognito) {
  waitForBridge();
  ASSERT_TRUE(QTest::qWaitFor([&] { return browser->history().size() == 1; }, 20000));
  EXPECT_EQ(browser->history()[0].url, server.url("/") + "#");
  EXPECT_EQ(browser->history()[0].title, "Home");
  browser->_navigateToUrl(server.url("/other?token=secret"));
  ASSERT_TRUE(QTest::qWaitFor([&] { return browser->history().size() == 2; }, 20000));
  EXPECT_EQ(browser->history()[0].url, server.url("/other") + "#");
  EXPECT_FALSE(store.values["webxr_browser_history"].toString().contains("secret"));
  EXPECT_EQ(browser->drawer()->historySubtitle(), "2 recent pages");

  // Incognito: new pages on a private profile, nothing recorded.
  QWebEngineProfile* before = browser->profileInUse();
  browser->setIncognitoMode(true);
  ASSERT_EQ(ui.sheets.size(), 1u);
  EXPECT_EQ(ui.sheets[0].first, "Incognito mode enabled");
  EXPECT_EQ(ui.sheets[0].second, std::chrono::seconds(1));
  EXPECT_EQ(store.values["incognitoModeEnabled"], QVariant(true));
  ASSERT_TRUE(QTest::qWaitFor([&] { return browser->profileInUse() && browser->profileInUse() != before; }, 20000));
  EXPECT_TRUE(browser->profileInUse()->isOffTheRecord());
  EXPECT_EQ(browser->drawer()->historySubtitle(), "Not saved in incognito");
  browser->_navigateToUrl(server.url("/search"));
  ASSERT_TRUE(QTest::qWaitFor([&] { return server.requests("/search") > 0; }, 20000));
  QTest::qWait(300);
  EXPECT_EQ(storage->getHistory().size(), 2);
}

TEST_F(BrowserShell, ForeignSchemesGoToTheirApplication) {
  server.route("/", testPage(R"(<a id="mail" href="mailto:someone@example.com"
      style="position:absolute;left:300px;top:0;width:100px;height:40px;display:block">mail</a>)"));
  launcher.launchable = {"mailto"};
  browser->_navigateToUrl(server.url("/"));
  waitForBridge();
  clickPage(QPoint(340, 20));
  ASSERT_TRUE(QTest::qWaitFor([&] { return !launcher.launched.empty(); }, 20000));
  EXPECT_EQ(launcher.launched[0].toString(), "mailto:someone@example.com");
  EXPECT_EQ(loadedUrl(), server.url("/"));
}

TEST_F(BrowserShell, PageFullScreenHidesTheBarsAndPresents) {
  waitForBridge();
  clickPage(QPoint(100, 150));
  eval("document.addEventListener('click', function () { document.documentElement.requestFullscreen(); }); 0");
  clickPage(QPoint(400, 400));
  ASSERT_TRUE(QTest::qWaitFor([&] { return browser->pageFullscreen(); }, 20000));
  EXPECT_EQ(presentation.enters, 1);
  EXPECT_TRUE(browser->tabBar()->isHidden());
  EXPECT_TRUE(browser->toolbar()->isHidden());
  eval("document.exitFullscreen(); 0");
  ASSERT_TRUE(QTest::qWaitFor([&] { return !browser->pageFullscreen(); }, 20000));
  EXPECT_EQ(presentation.exits, 1);
  EXPECT_FALSE(browser->toolbar()->isHidden());
}

}  // namespace
}  // namespace kx::webxr::testing
