// The USB device list: cards with their identifiers, loading and failures,
// and saving the list as JSON.

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>

#include <gtest/gtest.h>

#include "screen_testing.hpp"
#include "settings/detect_usb_view.hpp"

namespace kx::app {
namespace {

using namespace test;

const UsbDevice kHub{0x0BDA, 0x5411, "USB Hub", "Realtek", "123", {{0, "Hub"}, {1, ""}}};
const UsbDevice kBare{0x0001, 0x0002, "", "", "", {}};

class UsbDevices : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(s.start()); }
  DetectUsbView* open() { return s.show(new DetectUsbView(*s.context)); }
  bool loaded(DetectUsbView* view) {
    return s.settle([&] { return !view->loading(); });
  }

  ScreenHarness s;
};

TEST(UsbIds, FourHexDigitsAtLeast) {
  EXPECT_EQ(DetectUsbView::formatId(1), "0x0001");
  EXPECT_EQ(DetectUsbView::formatId(0x0BDA), "0x0BDA");
  EXPECT_EQ(DetectUsbView::formatId(0xFFFF), "0xFFFF");
}

TEST_F(UsbDevices, CardsShowWhatTheDevicesReport) {
  s.usb.answers = {std::vector<UsbDevice>{kHub, kBare}};
  auto* view = open();
  ASSERT_TRUE(loaded(view));
  auto cards = view->cards();
  ASSERT_EQ(cards.size(), 2);

  EXPECT_EQ(cards[0]->title(), "USB Hub");
  EXPECT_EQ(cards[0]->subtitle(), QString::fromUtf8("0x0BDA:0x5411 \u00B7 Realtek"));
  using Rows = std::vector<std::pair<QString, QString>>;
  const QString dash = QString::fromUtf8("\u2014");
  EXPECT_EQ(cards[0]->rows(), (Rows{{"Vendor ID", "0x0BDA"},
                                    {"Product ID", "0x5411"},
                                    {"Product", "USB Hub"},
                                    {"Manufacturer", "Realtek"},
                                    {"Serial number", "123"},
                                    {"Interfaces", ""},
                                    {"Interface 0", "Hub"},
                                    {"Interface 1", dash}}));

  // Nothing reported: "Unknown device", dashes, and no interfaces part.
  EXPECT_EQ(cards[1]->title(), "Unknown device");
  EXPECT_EQ(cards[1]->subtitle(), "0x0001:0x0002 " + QString::fromUtf8("\u00B7 ") + dash);
  EXPECT_EQ(cards[1]->rows(), (Rows{{"Vendor ID", "0x0001"},
                                    {"Product ID", "0x0002"},
                                    {"Product", "Unknown device"},
                                    {"Manufacturer", dash},
                                    {"Serial number", dash}}));
  EXPECT_FALSE(visibleTexts(cards[1]).contains("Interfaces"));

  EXPECT_FALSE(cards[0]->expanded());
  EXPECT_FALSE(visibleTexts(cards[0]).contains("Vendor ID"));
  cards[0]->expandButton()->click();
  EXPECT_TRUE(cards[0]->expanded());
  EXPECT_TRUE(visibleTexts(cards[0]).contains("Vendor ID"));
  EXPECT_EQ(cards[0]->expandButton()->arrowType(), Qt::UpArrow);
}

TEST_F(UsbDevices, LoadingEmptyListAndAFailedRefresh) {
  s.usb.hold = true;
  s.usb.answers = {std::vector<UsbDevice>{}};
  auto* view = open();
  EXPECT_TRUE(view->loading());
  ASSERT_TRUE(s.settle([&] { return s.usb.listings == 1; }));
  EXPECT_TRUE(view->findChild<QWidget*>("spinner"));
  EXPECT_FALSE(view->refreshAction()->isEnabled());  // no second listing while one runs
  view->refreshAction()->click();
  EXPECT_EQ(s.usb.listings, 1);
  s.usb.release();
  ASSERT_TRUE(loaded(view));
  EXPECT_TRUE(view->refreshAction()->isEnabled());
  EXPECT_EQ(view->bodyText(), "No USB devices found");

  s.usb.answers = {std::vector<UsbDevice>{kHub}, Result<std::vector<UsbDevice>>(fail("udev is gone"))};
  view->refreshAction()->click();
  ASSERT_TRUE(loaded(view));
  ASSERT_EQ(view->cards().size(), 1);
  view->refreshAction()->click();
  ASSERT_TRUE(loaded(view));
  ASSERT_EQ(view->cards().size(), 1);  // the earlier list stays
  EXPECT_EQ(view->cards()[0]->title(), "USB Hub");
  EXPECT_EQ(s.h.ui.bottomSheets, QStringList{"Failed to list USB devices: udev is gone"});
}

TEST_F(UsbDevices, SavingTheListOrOneDevice) {
  s.usb.answers = {std::vector<UsbDevice>{kHub, kBare}};
  auto* view = open();
  ASSERT_TRUE(loaded(view));
  QString path = s.h.dir.path() + "/saved.json";
  s.saveLocations.answer = path;
  auto read = [&] {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
  };

  view->shareAction()->click();
  ASSERT_TRUE(s.settle([&] { return QFile::exists(path); }));
  ASSERT_EQ(s.saveLocations.asked.size(), 1u);
  EXPECT_EQ(s.saveLocations.asked[0].second, "kelmoxr_usb_devices.json");
  QByteArray all = read();
  EXPECT_TRUE(all.startsWith("[\n  {\n    \"")) << all.left(40).toStdString();  // two spaces per level
  EXPECT_EQ(QJsonDocument::fromJson(all).array().size(), 2);

  QFile::remove(path);
  view->cards()[1]->shareButton()->click();
  ASSERT_TRUE(s.settle([&] { return QFile::exists(path); }));
  EXPECT_EQ(s.saveLocations.asked.back().second, "kelmoxr_usb_devices.json");
  EXPECT_EQ(QJsonDocument::fromJson(read()).array().size(), 1);

  // Cancelled: nothing written.
  QFile::remove(path);
  s.saveLocations.answer.reset();
  view->shareAction()->click();
  ASSERT_TRUE(s.settle([&] { return s.saveLocations.asked.size() == 3; }));
  EXPECT_FALSE(QFile::exists(path));
}

}  // namespace
}  // namespace kx::app
