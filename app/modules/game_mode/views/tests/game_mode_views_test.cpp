// Game mode's screens as the user meets them: the widgets over their states,
// with the services faked, in a root navigator of their own.

#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>
#include <QUdpSocket>

#include "app_test_support.hpp"
#include "app_ui/navigator.hpp"
#include "game_mode_fakes.hpp"
#include "game_mode_views/game_mode_views.hpp"
#include "screen_testing.hpp"

namespace kx::game_mode::views {
namespace {

using namespace kx::game_mode::testing;
namespace fe = kx::bridge::fusion_event;

bool waitUntil(const std::function<bool()>& done) { return QTest::qWaitFor(done, 30000); }

/// The screens' services, faked, and a shown root navigator.
struct Screens {
  /// The application's services on the native library.
  kx::app::test::Harness h;
  bool started = h.start();
  QTemporaryDir dir;
  TestStorage store;
  FakeUi ui;
  RecordingFiles files;
  kx::app::test::RecordingDesktopLinks links;
  kx::app::test::ScriptedRunner programs;
  FixedDriverInfo info{dir.filePath("vrto3d")};
  Vrto3dJsonManager json{info};
  ReleaseServer server;
  Vrto3dReleaseSource releases{*store, {server.base(), "owner"}};
  FakeLink link;
  FakeImu imu;
  GameModeViewServices services{*store, ui,   files.service, links, programs,           info,
                                json,   releases, link,      imu,   h.services->bridge, "1.0.0"};
  QWidget window;
  kx::app::Navigator* navigator;
  kx::bridge::ArDevice device{"id", "XREAL Air 2", "XREAL", 0x3318, 0x0428, {}};

  Screens() {
    EXPECT_TRUE(started);
    // Nothing of the native library still to answer.
    EXPECT_TRUE(h.settle([] { return kx::app::ExternalWaits::count() == 0; }));
    server.serveList("[]", "\"e1\"");
    EXPECT_TRUE(json.init());
    auto* layout = new QVBoxLayout(&window);
    navigator = new kx::app::Navigator(&window);
    layout->addWidget(navigator);
    window.resize(600, 900);
    window.show();
  }
  template <class W>
  W* show(W* page) {
    navigator->go(page, false);
    return page;
  }
  template <class W>
  W* push(W* page) {
    (void)navigator->push(page, false);
    return page;
  }
};

/// The open dialog of a type, if any.
template <class D>
D* openDialog() {
  for (auto* w : QApplication::topLevelWidgets())
    if (auto* d = qobject_cast<D*>(w); d && d->isVisible()) return d;
  return nullptr;
}

/// Widgets added to a shown page appear on the next turn of the event loop:
/// these wait (within the patience) for what they look for.
QPushButton* buttonLabelled(QWidget* root, const QString& text) {
  QPushButton* found = nullptr;
  waitUntil([&] {
    for (auto* b : root->findChildren<QPushButton*>())
      if (b->isVisibleTo(root) && b->text() == text) found = b;
    return found != nullptr;
  });
  return found;
}

bool shows(QWidget* root, const QString& text) {
  return waitUntil([&] {
    for (auto* l : root->findChildren<QLabel*>())
      if (l->isVisibleTo(root) && l->text() == text) return true;
    return false;
  });
}

void typeInto(QLineEdit* field, const QString& text) {
  field->selectAll();
  QTest::keyClick(field, Qt::Key_Backspace);
  QTest::keyClicks(field, text);
}

TEST(GamingModeViewWidgets, CardsEditorsAndTheOpenTrackStart) {
  Screens s;
  auto* view = s.show(new GamingModeView(s.services, s.device));
  QStringList titles;
  for (auto* c : view->findChildren<QFrame*>("handlerCard"))
    if (c->isVisible()) titles << c->accessibleName();
  EXPECT_EQ(titles, (QStringList{"SteamVR", "Mouse Handler", "OpenTrack", "WebXR Server"}));
  EXPECT_EQ(view->cardSubtitle("SteamVR"), "127.0.0.1:4242");
  EXPECT_EQ(view->cardSubtitle("Mouse Handler"), "Sensitivity: 2000.0");
  EXPECT_EQ(view->cardSubtitle("OpenTrack"), "127.0.0.1:4242");
  EXPECT_EQ(view->cardSubtitle("WebXR Server"), "ws://127.0.0.1:4242");
  // Only the SteamVR and WebXR cards link to their documentation.
  EXPECT_EQ(view->card("SteamVR")->findChildren<QToolButton*>("documentationButton").size(), 1);
  EXPECT_TRUE(view->card("OpenTrack")->findChildren<QToolButton*>("documentationButton").isEmpty());
  view->card("SteamVR")->findChild<QToolButton*>("documentationButton")->click();
  ASSERT_EQ(s.links.urls.size(), 1u);
  EXPECT_EQ(s.links.urls[0].toString(), "https://kelmoxr.com/docs/features/steamvr");

  // The OpenTrack editor refuses bad input and stays open with the messages.
  view->tapEdit("OpenTrack");
  auto* dialog = openDialog<NetworkProtocolConfigEditorDialog>();
  ASSERT_TRUE(dialog);
  EXPECT_EQ(dialog->windowTitle(), "OpenTrack Configuration");
  auto* editor = dialog->editor();
  typeInto(editor->hostField(), "my-pc");
  typeInto(editor->portField(), "80a");
  editor->saveButton()->click();
  EXPECT_TRUE(dialog->isVisible());
  EXPECT_EQ(editor->hostError()->text(), network_editor_text::kHostInvalid);
  EXPECT_EQ(editor->portError()->text(), network_editor_text::kPortInvalid);
  EXPECT_TRUE(editor->hostError()->isVisible());
  EXPECT_FALSE(s.store.string("openTrackConfig"));

  typeInto(editor->hostField(), "localhost");
  typeInto(editor->portField(), " 9000 ");
  editor->saveButton()->click();
  EXPECT_TRUE(waitUntil([&] { return !openDialog<NetworkProtocolConfigEditorDialog>(); }));
  EXPECT_EQ(view->cardSubtitle("OpenTrack"), "localhost:9000");
  EXPECT_EQ(s.store.string("openTrackConfig"), QString(R"({"host":"localhost","port":9000})"));
  EXPECT_EQ(view->cardSubtitle("SteamVR"), "127.0.0.1:4242");  // its own value

  // Tapping the card opens the connection view, which starts the renderer
  // with the loopback address for "localhost".
  QWidget* card = view->card("OpenTrack");
  QTest::mouseClick(card, Qt::LeftButton, {}, QPoint(10, 10));
  ASSERT_TRUE(waitUntil([&] { return s.link.starts.size() == 1; }));
  EXPECT_EQ(s.link.starts[0], (QStringList{"udp", "--host", "127.0.0.1", "--port", "9000"}));
  auto* connection = qobject_cast<GameModeConnectionView*>(s.navigator->currentPage());
  ASSERT_TRUE(connection);
  EXPECT_EQ(connection->state().request().title, "OpenTrack");

  // "Stop Handler" ends the renderer and returns to the game mode screen.
  const int stopsBefore = s.link.stops;
  ASSERT_TRUE(buttonLabelled(connection, "Stop Handler"));
  buttonLabelled(connection, "Stop Handler")->click();
  EXPECT_TRUE(waitUntil([&] { return s.navigator->currentPage() == view; }));
  EXPECT_GT(s.link.stops, stopsBefore);
}

TEST(GamingModeViewWidgets, MouseHandlerDialogValidatesOnSave) {
  Screens s;
  auto* view = s.show(new GamingModeView(s.services, s.device));
  view->tapEdit("Mouse Handler");
  auto* dialog = openDialog<MouseEventHandlerConfigEditDialog>();
  ASSERT_TRUE(dialog);
  EXPECT_EQ(dialog->sensitivityField()->text(), "2000.0");
  const std::pair<QString, QString> refused[] = {
      {"", mouse_editor_text::kRequired},        {"abc", mouse_editor_text::kInvalid},
      {"0", mouse_editor_text::kNotPositive},    {"-5", mouse_editor_text::kNotPositive},
      {"10000.5", mouse_editor_text::kTooLarge},
  };
  for (const auto& [text, message] : refused) {
    typeInto(dialog->sensitivityField(), text);
    dialog->saveButton()->click();
    EXPECT_TRUE(dialog->isVisible()) << text.toStdString();
    EXPECT_EQ(dialog->sensitivityError()->text(), message) << text.toStdString();
  }
  typeInto(dialog->sensitivityField(), " 1500.5 ");
  dialog->invertSwitch()->click();
  dialog->saveButton()->click();
  EXPECT_TRUE(waitUntil([&] { return !openDialog<MouseEventHandlerConfigEditDialog>(); }));
  EXPECT_EQ(view->cardSubtitle("Mouse Handler"), "Sensitivity: 1500.5");
  EXPECT_EQ(s.store.string("mouseEventHandlerConfig"), QString(R"({"sensitivity":1500.5,"invert":true})"));
}

TEST(GamingModeViewWidgets, ConnectionViewFollowsTheGlassesAndBackStopsTheRenderer) {
  Screens s;
  s.show(new QWidget());
  auto* view = s.push(new GameModeConnectionView(
      s.services, s.device,
      ConnectionRequest{AppFeatures::opentrack, "network_check", "OpenTrack", NetworkProtocolConfig{}, ArServerType::udp}));
  ASSERT_TRUE(waitUntil([&] { return s.link.starts.size() == 1; }));
  EXPECT_TRUE(shows(view, "Connecting"));
  EXPECT_TRUE(shows(view, connection_text::kWaitingForGlasses));

  s.link.setConnected(true);
  emit s.link.fusionEvent(fe::GlassConnected{"XREAL Air 2"});
  ASSERT_TRUE(waitUntil([&] { return shows(view, "Connected"); }));
  EXPECT_TRUE(shows(view, "Not Calibrated"));
  EXPECT_TRUE(shows(view, "Ready to Calibrate"));
  // The IMU rows, loaded when the view opened.
  QStringList rows;
  waitUntil([&] {
    rows.clear();
    for (auto* r : view->findChildren<QFrame*>("imuAxisRow"))
      if (r->isVisibleTo(view)) rows << r->accessibleName();
    return rows.size() == 3;
  });
  EXPECT_EQ(rows, (QStringList{"Yaw", "Pitch", "Roll"}));

  ASSERT_TRUE(buttonLabelled(view, "Recenter"));
  buttonLabelled(view, "Recenter")->click();
  ASSERT_EQ(s.link.sent.size(), 1u);
  emit s.link.fusionEvent(fe::CalibrationStarted{true});
  emit s.link.fusionEvent(fe::CalibrationProgress{0.999});
  ASSERT_TRUE(waitUntil([&] { return shows(view, "99%"); }));
  ASSERT_TRUE(buttonLabelled(view, "Stop Calibration"));
  buttonLabelled(view, "Stop Calibration")->click();
  EXPECT_EQ(s.link.sent.size(), 2u);
  emit s.link.fusionEvent(fe::CalibrationStarted{false});
  emit s.link.fusionEvent(fe::Calibrated{true});
  ASSERT_TRUE(waitUntil([&] { return shows(view, "Calibration Complete"); }));
  EXPECT_TRUE(buttonLabelled(view, "Reset Calibration"));

  // The app bar's back button: the view leaves and the renderer stops.
  QToolButton* back = nullptr;
  waitUntil([&] { return (back = view->findChild<QToolButton*>("backButton")) != nullptr; });
  QPointer<QWidget> alive(view);
  ASSERT_TRUE(back);
  back->click();
  EXPECT_TRUE(waitUntil([&] { return !alive; }));
  EXPECT_GE(s.link.stops, 1);
}

TEST(GamepadViewWidgets, ServesDatagramsOnLoopbackAndTheFieldsTakeOnlyWhatTheyShould) {
  FakePad pad;
  FakeGamepadDriver driver;
  driver.version = std::optional<QString>("uinput");
  FakeUi messages;
  QWidget window;
  auto* layout = new QVBoxLayout(&window);
  auto* view = new GamepadView(pad, driver, messages, "1.0.0", [] { return QList<QHostAddress>{}; });
  layout->addWidget(view);
  window.show();
  ASSERT_TRUE(waitUntil([&] { return view->server().gate() == GamepadServer::Gate::ready; }));
  EXPECT_EQ(view->subtitleLabel()->text(), "Start the UDP gamepad server to plug in the virtual controller.");
  ASSERT_TRUE(view->hostField()->isVisible());
  EXPECT_EQ(view->hostField()->text(), "127.0.0.1");

  view->portField()->clear();
  QTest::keyClicks(view->portField(), "5a0");
  EXPECT_EQ(view->portField()->text(), "50");  // digits only

  QUdpSocket probe;
  probe.bind(QHostAddress::LocalHost, 0);
  const auto port = probe.localPort();
  probe.close();
  typeInto(view->portField(), QString::number(port));
  buttonLabelled(view, "Start UDP gamepad server")->click();
  ASSERT_TRUE(waitUntil([&] { return view->server().serving(); })) << messages.texts("error").size();
  EXPECT_EQ(view->subtitleLabel()->text(), "UDP server is running; virtual controller is plugged in.");

  QUdpSocket phone;
  const char press[12] = {0x01, 0x00, char(0xFF), 0x00, 0x00, char(0x80), char(0xFF), 0x7F, 0, 0, 0, 0};
  phone.writeDatagram(press, 11, QHostAddress::LocalHost, port);  // too short
  phone.writeDatagram(press, 12, QHostAddress::LocalHost, port);
  ASSERT_TRUE(waitUntil([&] { return pad.states.size() == 1; }));
  EXPECT_EQ(pad.states[0], (kx::bridge::VigemXboxGamepadState{1, 255, 0, -32768, 32767, 0, 0}));

  buttonLabelled(view, "Stop UDP gamepad server")->click();
  EXPECT_TRUE(waitUntil([&] { return !view->server().serving() && !pad.plugged; }));
  EXPECT_TRUE(buttonLabelled(view, "Start UDP gamepad server"));
  // Closing the screen unplugs the pad once more; its answer never comes.
  pad.hold = true;
  const int disconnects = pad.disconnects;
  delete view;
  EXPECT_EQ(pad.disconnects, disconnects + 1);
}

TEST(VrTo3dConfigPageWidgets, ClosingThePageLeavesNothingBehind) {
  Screens s;
  FakeNavigator pages;
  std::vector<NetworkProtocolConfig> saved;
  QPointer<VrTo3dConfigManager> page = s.show(new VrTo3dConfigManager(
      s.services, pages, s.device, NetworkProtocolConfig{}, [&](const NetworkProtocolConfig& c) { saved.push_back(c); }));
  ASSERT_TRUE(waitUntil([&] { return !page->state().loading; }));
  // The embedded form is bound to the page's state until the page goes.
  page->saveButton()->click();
  ASSERT_EQ(saved.size(), 1u);
  // Another page takes its place: the first one goes.
  auto* again = s.show(new VrTo3dConfigManager(s.services, pages, s.device, NetworkProtocolConfig{"10.0.0.2", 9000},
                                               [&](const NetworkProtocolConfig& c) { saved.push_back(c); }));
  EXPECT_TRUE(waitUntil([&] { return page.isNull(); }));
  ASSERT_TRUE(waitUntil([&] { return !again->state().loading; }));
  again->saveButton()->click();
  ASSERT_EQ(saved.size(), 2u);
  EXPECT_EQ(saved[1], (NetworkProtocolConfig{"10.0.0.2", 9000}));
}

/// A button's text as it is drawn: "&&" shows as "&", a single "&" marks the
/// next letter as the shortcut and is not shown.
QString drawnText(const QAbstractButton* button) {
  const QString text = button->text();
  QString out;
  for (qsizetype i = 0; i < text.size(); ++i) {
    if (text[i] == QLatin1Char('&') && i + 1 < text.size()) ++i;
    out += text[i];
  }
  return out;
}

TEST(VrTo3dConfigPageWidgets, SectionHeadingsReadAsWritten) {
  Screens s;
  FakeNavigator pages;
  auto* page = s.show(new VrTo3dConfigManager(s.services, pages, s.device, NetworkProtocolConfig{},
                                              [](const NetworkProtocolConfig&) {}));
  ASSERT_TRUE(waitUntil([&] { return !page->state().loading; }));
  QStringList headings;
  for (auto* head : page->findChildren<QToolButton*>("sectionHeader")) headings << drawnText(head);
  EXPECT_EQ(headings, (QStringList{"SteamVR Settings", "Window & Render Settings", "Display Settings",
                                   "Feature Toggles", "Controller Settings", "User Settings"}));
}

TEST(VrTo3dConfigPageWidgets, LoadsEditsAndSavesTheFile) {
  Screens s;
  {
    QFile f(s.json.filePath());
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(R"({"render_width": 2560, "pose_reset_key": "VK_F5", "extra": 1})");
  }
  std::vector<NetworkProtocolConfig> saved;
  FakeNavigator pages;
  auto* page = s.show(new VrTo3dConfigManager(s.services, pages, s.device, NetworkProtocolConfig{},
                                              [&](const NetworkProtocolConfig& c) { saved.push_back(c); }));
  ASSERT_TRUE(waitUntil([&] { return !page->state().loading; }));
  EXPECT_EQ(page->field("Render Width")->text(), "2560");
  EXPECT_EQ(page->field("Render Height")->text(), "1080");
  EXPECT_EQ(page->field("FOV")->text(), "90.0");
  EXPECT_EQ(page->field("Render Height")->placeholderText(), "1080");
  EXPECT_TRUE(page->switchOf("Auto Focus")->isChecked());
  EXPECT_FALSE(page->switchOf("Dash Enable")->isChecked());
  EXPECT_EQ(page->dropdown("Pose Reset Key")->currentText(), "F5");
  EXPECT_EQ(page->dropdown("Ctrl Toggle Type")->itemText(1), "Hold");

  // The display card follows the monitor list.
  EXPECT_TRUE(shows(page, "Tap to select display for launching SteamVR"));
  kx::bridge::RenderingWindow glasses;
  glasses.id = 7;
  glasses.friendlyName = "XREAL Air 2";
  glasses.width = 1920;
  glasses.height = 1080;
  s.store->setSelectedDisplayId(0x0428, 7);
  s.h.services->bridge.availableMonitors.set({glasses});
  EXPECT_TRUE(shows(page, "XREAL Air 2 (1920x1080) (Index:0)"));

  // Edits: an emptied field keeps the file's value, letters never get in,
  // None keeps the file's key, a switch flips.
  typeInto(page->field("Render Width"), "");
  typeInto(page->field("Render Height"), "7x5");
  EXPECT_EQ(page->field("Render Height")->text(), "75");
  typeInto(page->field("Depth"), "-0.5e");
  EXPECT_EQ(page->field("Depth")->text(), "0.5");
  page->dropdown("Pose Reset Key")->setCurrentIndex(0);
  emit page->dropdown("Pose Reset Key")->activated(0);
  page->switchOf("Dash Enable")->click();
  // A bad port in the embedded form: its message shows, the file is still saved.
  typeInto(page->networkEditor()->portField(), "0");
  page->saveButton()->click();
  EXPECT_TRUE(page->networkEditor()->portError()->isVisible());
  EXPECT_TRUE(saved.empty());
  EXPECT_EQ(s.ui.texts("success").back(), "Configuration saved successfully");
  auto config = s.json.loadCompleteConfigFromJson();
  ASSERT_TRUE(config);
  EXPECT_EQ(config->render_width, 2560);
  EXPECT_EQ(config->render_height, 75);
  EXPECT_EQ(config->depth, 0.5);
  EXPECT_EQ(config->pose_reset_key, QString("VK_F5"));
  EXPECT_TRUE(config->dash_enable);

  // A valid port goes to the screen's callback and into the file.
  typeInto(page->networkEditor()->portField(), "5555");
  page->saveButton()->click();
  ASSERT_EQ(saved.size(), 1u);
  EXPECT_EQ(saved[0].port, 5555);
  EXPECT_EQ(s.json.loadCompleteConfigFromJson()->open_track_port, 5555);

  // User-setting cards: added, numbered, removed.
  buttonLabelled(page, "Add User Setting")->click();
  buttonLabelled(page, "Add User Setting")->click();
  auto titles = [&] {
    QStringList out;
    for (auto* l : page->findChildren<QLabel*>("userSettingTitle"))
      if (l->isVisibleTo(page)) out << l->text();
    return out;
  };
  ASSERT_TRUE(waitUntil([&] { return titles() == QStringList({"User Setting 1", "User Setting 2"}); }));
  for (auto* b : page->findChildren<QToolButton*>())
    if (b->isVisibleTo(page) && b->toolTip() == "Remove") {
      b->click();
      break;
    }
  EXPECT_TRUE(waitUntil([&] { return titles() == QStringList({"User Setting 1"}); }));
  EXPECT_EQ(page->state().userSettings.size(), 1u);

  // The drawer's entries: reload drops the unsaved card.
  ASSERT_FALSE(page->drawer()->isVisible());
  for (auto* b : page->findChildren<QToolButton*>("menuButton")) b->click();
  ASSERT_TRUE(page->drawer()->isVisible());
  buttonLabelled(page->drawer(), "Reload Configuration")->click();
  EXPECT_FALSE(page->drawer()->isVisible());
  EXPECT_TRUE(waitUntil([&] { return titles().isEmpty(); }));
}

}  // namespace
}  // namespace kx::game_mode::views
