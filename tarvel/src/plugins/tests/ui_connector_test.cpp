#include "plugins/ui_connector.hpp"

#include <poll.h>

#include <cstdlib>
#include <filesystem>
#include <thread>

#include <gtest/gtest.h>

#include "base/wait_until.hpp"

#include "common_qor/socket_name.hpp"
#include "common_qor/storage_manager.hpp"
#include "platform_socket/unix_socket.hpp"
#include "plugins/ui_triggers.hpp"

using namespace tarvel::plugins;
using namespace kx::engine;
using namespace std::chrono_literals;
namespace sm = kx::ipc::server_message;
namespace cm = kx::ipc::client_message;
namespace ev = kx::ar_driver_utils::events;

namespace {

kx::ipc::GlassesSettingsUpdate update(std::optional<float> fov, std::optional<float> all = std::nullopt,
                                      std::optional<float> yaw = std::nullopt) {
  kx::ipc::GlassesSettingsUpdate u;
  u.camera_fov = fov;
  u.glasses_sensitivity = all;
  u.yaw_sensitivity = yaw;
  return u;
}

/// handle_events on a world with the settings values in a temp storage folder.
struct Fixture {
  std::filesystem::path dir;
  App app;
  std::vector<float> fov_triggers;

  explicit Fixture(bool with_glasses) {
    std::string templ = (std::filesystem::temp_directory_path() / "tarvel-ui-XXXXXX").string();
    dir = mkdtemp(templ.data());
    setenv("XDG_CONFIG_HOME", dir.c_str(), 1);
    app.add_message<ServerMessage>();
    app.add_message<ClientMessage>();
    app.add_message<ev::FusionCommand>();
    app.add_message<HotKeyEvent>();
    app.insert_resource(RemoteCameraInput{});
    app.insert_resource(RemoteKeyboardInput{});
    app.insert_resource(kx::storage_manager::create_persistent("glasses_imu_config", kx::common_qor::ImuConfig{}));
    app.insert_resource(kx::storage_manager::create_persistent("app_settings", kx::tarvel::data::AppSettings{}));
    if (with_glasses)
      app.insert_resource(kx::storage_manager::create_persistent(
          "glasses_state_test", kx::tarvel::data::GlassState::with_key("test")));
    app.add_observer([this](On<UpdateCameraFovTrigger> t) { fov_triggers.push_back(t->fov); });
    app.add_systems(Schedule::Update, handle_events);
  }
  ~Fixture() {
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
  }
  void frame(std::vector<ServerMessage> messages) {
    for (auto& m : messages) app.world().write_message(std::move(m));
    app.update();
  }
  template <class T>
  std::vector<T> all() {
    auto& q = app.world().resource<Messages<T>>();
    std::vector<T> out;
    MessageCursor c = q.unregistered_cursor();
    for (const auto& m : read_messages(q, c)) out.push_back(m);
    return out;
  }
  kx::tarvel::data::GlassState glasses() { return app.world().resource<GlassStateValue>().get(); }
};

using kx::wait_until;

/// The renderer's end of the UI link on its socket thread, connected to a
/// control application served here over a real socket.
struct Link {
  std::filesystem::path dir;
  std::optional<kx::platform::UnixListener> listener;
  std::optional<kx::platform::UnixStream> app;
  kx::Sender<ClientMessage> outgoing;
  std::shared_ptr<SharedList<ServerMessage>> received = std::make_shared<SharedList<ServerMessage>>();
  std::shared_ptr<SharedList<ClientMessage>> pending = std::make_shared<SharedList<ClientMessage>>();
  Waker waker;
  std::jthread thread;

  explicit Link(std::vector<ClientMessage> queued = {}) {
    std::string templ = (std::filesystem::temp_directory_path() / "tarvel-link-XXXXXX").string();
    dir = mkdtemp(templ.data());
    setenv("XDG_RUNTIME_DIR", dir.c_str(), 1);
    auto bound = kx::platform::UnixListener::bind(kx::common_qor::socket_name().value());
    EXPECT_TRUE(bound) << bound.error();
    if (!bound) return;
    listener = std::move(*bound);
    pending->items = std::move(queued);
    auto [tx, rx] = kx::unbounded<ClientMessage>();
    outgoing = std::move(tx);
    thread = std::jthread([rx = std::move(rx), this](std::stop_token stop) mutable {
      ui_socket_thread(std::move(rx), received, pending, waker, stop);
    });
    auto accepted = listener->accept(30s);
    EXPECT_TRUE(accepted && accepted->has_value());
    if (accepted && accepted->has_value()) app = std::move(**accepted);
  }
  ~Link() {
    if (thread.joinable()) {
      thread.request_stop();
      thread.join();
    }
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
  }
  /// Waits until `n` messages arrived from the control application.
  std::vector<ServerMessage> wait_received(std::size_t n) {
    const auto deadline = std::chrono::steady_clock::now() + 30s;
    for (;;) {
      {
        std::lock_guard lock(received->mutex);
        if (received->items.size() >= n || std::chrono::steady_clock::now() > deadline) return received->items;
      }
      waker.wait_until(std::chrono::steady_clock::now() + 100ms);
    }
  }
  /// Hands the socket thread a message and waits until it took it; false
  /// when the thread has ended instead.
  bool hand_over(ClientMessage message) {
    if (!outgoing.send(std::move(message))) return false;
    return wait_until([&] { return outgoing.len() == 0 || outgoing.is_disconnected(); }) &&
           !outgoing.is_disconnected();
  }
};

}  // namespace

TEST(UiLinkSocket, ACarriageReturnStaysPartOfTheLine) {
  testing::internal::CaptureStdout();
  Link link;
  ASSERT_TRUE(link.app);
  ASSERT_TRUE(link.app->send_all("\r\n\"Ping\"\r\n"));
  const auto got = link.wait_received(1);
  const auto printed = testing::internal::GetCapturedStdout();
  EXPECT_EQ(got, std::vector<ServerMessage>{sm::Ping{}});
  // A line of a lone 0x0D is not empty: it is a parse error.
  EXPECT_NE(printed.find("Got invalid message (parse error: "), std::string::npos) << printed;
  EXPECT_NE(printed.find("): [13]\n"), std::string::npos) << printed;
}

TEST(UiLinkSocket, AResetByTheControlApplicationDoesNotEndTheLink) {
  Link link({cm::CalibrationStarted{}});
  ASSERT_TRUE(link.app);
  // The renderer's queued message reaches the control application, which
  // sends a Ping and closes without reading: the connection is reset.
  pollfd readable{link.app->fd(), POLLIN, 0};
  ASSERT_EQ(::poll(&readable, 1, 30'000), 1);
  ASSERT_TRUE(link.app->send_all("\"Ping\"\n"));
  link.app.reset();
  EXPECT_EQ(link.wait_received(1), std::vector<ServerMessage>{sm::Ping{}});

  // The link goes on: later messages are still taken (and lost, as the
  // peer is gone), and no Exit is queued for the renderer.
  EXPECT_TRUE(link.hand_over(cm::Pong{}));
  EXPECT_TRUE(link.hand_over(cm::CalibrationComplete{}));
  std::lock_guard lock(link.received->mutex);
  EXPECT_EQ(link.received->items, std::vector<ServerMessage>{sm::Ping{}});
}

TEST(HandleEvents, PingCommandsAndExit) {
  Fixture f(false);
  f.frame({sm::Ping{}, sm::Pong{}, sm::Ping{}, sm::StartCalibration{},
           sm::GlassesCommand{ev::FusionCommand{ev::fusion_command::Recenter{}}},
           sm::HotKeyAction{kx::common_qor::HotKeyAction::Recenter}, sm::CameraMoveInput{1, 0, -1}, sm::Exit{},
           sm::Ping{}});
  EXPECT_EQ(f.all<ClientMessage>(), (std::vector<ClientMessage>{cm::Pong{}, cm::Pong{}, cm::Pong{}}));
  EXPECT_EQ(f.all<ev::FusionCommand>().size(), 2u);
  EXPECT_EQ(f.all<HotKeyEvent>().size(), 1u);
  EXPECT_EQ(f.app.world().resource<RemoteCameraInput>().direction, (std::array<float, 3>{1, 0, -1}));
  EXPECT_TRUE(f.app.should_exit());
}

TEST(HandleEvents, MoveMouseToZiVivazWarpsToTheWindowCentreAndAsksForFocus) {
  Fixture f(false);
  f.frame({sm::MoveMouseToZiVivaz{}});  // no window yet: nothing to do

  Window window;
  window.resolution = WindowResolution{1920, 1080, 1.0f};
  const Entity e = f.app.world().spawn(window, PrimaryWindow{});
  f.app.world().spawn(Window{});  // not the primary window: left alone
  f.frame({sm::MoveMouseToZiVivaz{}});
  const Window& w = *f.app.world().get<Window>(e);
  EXPECT_EQ(w.cursor_warp_, std::optional<glm::vec2>(glm::vec2(960, 540)));
  EXPECT_TRUE(w.focused);
}

TEST(HandleEvents, GlassesSettingsUpdates) {
  Fixture none(false);
  none.frame({sm::UpdateGlassesSettings{update(30.0f)},
              sm::UpdateGlassesSettings{update(std::nullopt, 2.0f)}, sm::SyncGlassesSettings{}});
  EXPECT_EQ(none.fov_triggers, std::vector<float>{30.0f});
  EXPECT_TRUE(none.all<ClientMessage>().empty());  // no glasses: no answer

  Fixture f(true);
  f.frame({sm::UpdateGlassesSettings{update(40.0f)}});
  EXPECT_EQ(f.fov_triggers, std::vector<float>{40.0f});
  f.frame({sm::UpdateGlassesSettings{update(std::nullopt, 2.0f, 3.0f)},
           sm::SyncGlassesSettings{}});
  auto g = f.glasses();
  EXPECT_EQ(g.glasses_sensitivity, 2.0f);
  EXPECT_EQ(g.yaw_sensitivity, 3.0f);
  EXPECT_EQ(g.pitch_sensitivity, 2.0f);
  EXPECT_EQ(g.roll_sensitivity, 2.0f);
  // Saved to its file.
  auto reread = kx::storage_manager::create_persistent("glasses_state_test", kx::tarvel::data::GlassState{});
  EXPECT_EQ(reread.get().yaw_sensitivity, 3.0f);
  auto sent = f.all<ClientMessage>();
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0], ClientMessage(cm::GlassesSettingsChanged{{25.0f, false, 2.0f, 3.0f, 2.0f, 2.0f}}));
}

TEST(HandleEvents, RemoteKeyboard) {
  Fixture f(false);
  testing::internal::CaptureStdout();
  f.frame({sm::KeyboardInput{"KeyW", true}, sm::KeyboardInput{"KeyW", true}, sm::KeyboardInput{"KeyA", false},
           sm::KeyboardInput{"KeyW", false}, sm::KeyboardInput{"Key\"W", true}, sm::KeyboardInput{"Nope", true}});
  auto printed = testing::internal::GetCapturedStdout();
  const auto& kb = f.app.world().resource<RemoteKeyboardInput>();
  ASSERT_EQ(kb.events.size(), 2u);
  EXPECT_TRUE(kb.events[0].second);
  EXPECT_FALSE(kb.events[1].second);
  EXPECT_TRUE(kb.held.empty());
  EXPECT_NE(printed.find("Unknown remote keyboard key: Nope\n"), std::string::npos);
  EXPECT_NE(printed.find("Unknown remote keyboard key: Key\"W\n"), std::string::npos);
}

TEST(UiLink, PendingListKeepsEachDistinctMessageOnce) {
  App app;
  app.add_message<ClientMessage>();
  app.insert_resource(LocalSocket{});
  app.add_systems(Schedule::Update, write_stream);
  for (auto m : {ClientMessage(cm::Pong{}), ClientMessage(cm::Pong{}), ClientMessage(cm::CalibrationStarted{})})
    app.world().write_message(m);
  app.update();
  app.world().write_message(ClientMessage(cm::Pong{}));
  app.update();
  const auto& pending = app.world().resource<LocalSocket>().pending->items;
  EXPECT_EQ(pending, (std::vector<ClientMessage>{cm::Pong{}, cm::CalibrationStarted{}}));
}

TEST(UiLink, LineParsing) {
  testing::internal::CaptureStdout();
  auto messages = parse_ui_lines({"\"Ping\"", "", "\r", "{\"ShowPopup\":\"hi\"} \r", "[1,", "\"Exit\""});
  auto printed = testing::internal::GetCapturedStdout();
  ASSERT_EQ(messages.size(), 3u);
  EXPECT_EQ(messages[1], ServerMessage(sm::ShowPopup{"hi"}));
  EXPECT_NE(printed.find("Got invalid message (parse error: "), std::string::npos);
  EXPECT_NE(printed.find("): [13]\n"), std::string::npos);  // a lone carriage return
  EXPECT_NE(printed.find("): [91, 49, 44]\n"), std::string::npos);
  EXPECT_NE(printed.find("Got message: ShowPopup(\"hi\")"), std::string::npos);
}
