// The workspace's set-up on a headless world: monitor choice, what the
// window and camera are made of, the choice of the first screens, the
// immersive environments, and the frame counts of the borderless switch and
// the loading overlay.

#include "plugins/setup.hpp"

#include <stdlib.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <map>
#include <mutex>

#include <gtest/gtest.h>

#include "base/log.hpp"
#include "common_qor/storage_manager.hpp"
#include "engine/camera.hpp"
#include "engine/render/render_plugin.hpp"
#include "engine/sub_app.hpp"
#include "plugins/ui_triggers.hpp"

using namespace tarvel::plugins;
using namespace kx::engine;
namespace cq = kx::common_qor;

namespace {

/// A render device whose pipelines are ready when the test says so.
class ScriptedBackend final : public RenderBackend {
 public:
  bool ready = false;
  std::string_view name() const override { return "scripted"; }
  SurfaceRequirements surface_requirements() const override { return {}; }
  void write_mesh(AssetId, const Mesh&) override {}
  void remove_mesh(AssetId) override {}
  void write_image(AssetId, const Image&) override {}
  void remove_image(AssetId) override {}
  bool image_ready(AssetId) const override { return true; }
  void render(const RenderFrame&) override {}
  bool pipelines_ready() const override { return ready; }
  bool display_paced() const override { return true; }
};

/// Log lines of the test, by message.
struct LogLines {
  std::mutex mutex;
  std::vector<std::string> lines;  // guarded by mutex
  std::size_t count(std::string_view text) {
    std::lock_guard lock(mutex);
    return static_cast<std::size_t>(
        std::count_if(lines.begin(), lines.end(), [&](const auto& l) { return l.find(text) != std::string::npos; }));
  }
};

/// The first screens as they were handed over.
struct FirstScreens {
  std::vector<std::vector<cq::RenderingWindow>> activated;
  std::vector<ActivateFixedDisplaySetupTrigger> fixed;
  std::vector<ActivateZiVivazDisplaySetupTrigger> setups;
  std::size_t total() const { return activated.size() + fixed.size() + setups.size(); }
};

cq::RenderingWindow display(std::uint32_t id, std::string name, std::int32_t x) {
  cq::RenderingWindow w;
  w.id = id;
  w.name = std::move(name);
  w.x = x;
  w.width = 1920;
  w.height = 1080;
  w.window_type = cq::rendering_window_type::Display{};
  return w;
}

Monitor monitor(std::optional<std::string> name, int x) {
  Monitor m;
  m.name = std::move(name);
  m.physical_position = glm::ivec2(x, 0);
  m.physical_width = 1920;
  m.physical_height = 1080;
  return m;
}

/// The set-up on a world without a display: monitors are spawned by the
/// test, the desktop's displays are two 1920-wide ones side by side (ids 11
/// and 22, at x 0 and 1920), the settings live in a temp storage folder.
struct Fixture {
  std::filesystem::path dir;
  App app;
  ScriptedBackend* backend = nullptr;
  std::shared_ptr<LogLines> log = std::make_shared<LogLines>();
  FirstScreens screens;

  explicit Fixture(cq::CliArgs cli = {}, tarvel::data::ZiVivazArgs args = {},
                   std::function<void(const std::filesystem::path&)> prepare_storage = {}) {
    std::string templ = (std::filesystem::temp_directory_path() / "tarvel-setup-XXXXXX").string();
    dir = mkdtemp(templ.data());
    setenv("XDG_CONFIG_HOME", dir.c_str(), 1);
    if (prepare_storage) prepare_storage(kx::storage_manager::storage_dir());
    kx::log::set_filter(kx::log::Filter::parse("warn"));
    kx::log::set_sink([log = log](std::string_view line) {
      std::lock_guard lock(log->mutex);
      log->lines.emplace_back(line);
    });

    auto device = std::make_shared<ScriptedBackend>();
    backend = device.get();
    app.insert_sub_app<RenderApp>().world().insert_resource(RenderDevice{device});
    app.insert_resource(std::move(cli));
    app.insert_resource(std::move(args));
    app.insert_resource(DisplayLookup{
        [](std::int32_t x, std::int32_t y) -> std::optional<std::uint32_t> {
          if (y < 0 || y >= 1080 || x < 0 || x >= 3840) return std::nullopt;
          return x < 1920 ? 11u : 22u;
        },
        [](std::uint32_t index) -> std::optional<cq::RenderingWindow> {
          if (index == 0) return display(11, "DP-1", 0);
          if (index == 1) return display(22, "HDMI-1", 1920);
          return std::nullopt;
        }});
    app.add_plugins(InputPlugin{}, WindowPlugin{.primary_window = std::nullopt, .exit_condition = ExitCondition::DontExit},
                    TransformPlugin{}, ScenePlugin{}, ResourceRegisterPlugin{}, SetupPlugin{});
    app.add_observer([this](On<ActivateMonitorTrigger> t) { screens.activated.push_back(t->windows); });
    app.add_observer([this](On<ActivateFixedDisplaySetupTrigger> t) { screens.fixed.push_back(*t); });
    app.add_observer([this](On<ActivateZiVivazDisplaySetupTrigger> t) { screens.setups.push_back(*t); });
  }
  ~Fixture() {
    kx::log::set_sink([](std::string_view line) { std::fwrite(line.data(), 1, line.size(), stderr); });
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
  }

  Entity spawn_monitor(std::optional<std::string> name, int x) { return app.world().spawn(monitor(std::move(name), x)); }
  /// Runs one frame and returns what it printed.
  std::string frame() {
    testing::internal::CaptureStdout();
    app.update();
    return testing::internal::GetCapturedStdout();
  }
  template <class C>
  std::vector<Entity> with() {
    std::vector<Entity> out;
    if (auto* s = app.world().storage<C>()) {
      for (std::size_t i = 0; i < s->size(); ++i) out.push_back(s->entity_at(i));
    }
    return out;
  }
  std::optional<Entity> window() {
    auto w = with<PrimaryWindow>();
    return w.size() == 1 ? std::optional(w[0]) : std::nullopt;
  }
  AppState& state() { return app.world().resource<AppState>(); }
};

std::size_t occurrences(const std::string& text, std::string_view what) {
  std::size_t n = 0;
  for (auto at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

TEST(SetupMonitors, WithoutARequestTheFirstMonitorGetsTheWorkspaceWindowCameraAndOverlays) {
  Fixture f;
  const Entity first = f.spawn_monitor("DP-1", 0);
  f.spawn_monitor("HDMI-1", 1920);
  const std::string out = f.frame();
  EXPECT_EQ(occurrences(out, "No monitor from arg, using first monitor\n"), 1u) << out;
  EXPECT_NE(out.find("Selected Monitor: DP-1\n"), std::string::npos) << out;
  EXPECT_TRUE(f.state().window_requested);

  ASSERT_TRUE(f.window());
  const Window& w = *f.app.world().get<Window>(*f.window());
  EXPECT_EQ(w.title, "KelmoXR ZiVivaz");
  EXPECT_EQ(w.position, WindowPosition::centered(MonitorSelection::of(first)));
  EXPECT_FALSE(w.resizable);
  EXPECT_EQ(w.window_level, WindowLevel::AlwaysOnTop);
  EXPECT_EQ(w.mode, WindowMode::Windowed);
  EXPECT_EQ(f.app.world().get<MonitorRef>(*f.window())->monitor, first);
  EXPECT_EQ(f.app.world().get<CursorIcon>(*f.window())->icon, SystemCursorIcon::Pointer);
  EXPECT_EQ(f.app.world().resource<DesiredMonitor>().selection, std::optional(MonitorSelection::of(first)));

  // The camera: 25 degrees of the default settings, five units back, no
  // rotation, drawing into the new window.
  ASSERT_TRUE(f.state().camera_entity);
  const Entity camera = *f.state().camera_entity;
  const auto& projection = *f.app.world().get<PerspectiveProjection>(camera);
  EXPECT_FLOAT_EQ(projection.fov, 25.0f * 0.017453292f);
  EXPECT_FLOAT_EQ(projection.near, 0.1f);
  EXPECT_FLOAT_EQ(projection.far, 1000.0f);
  const Transform& t = *f.app.world().get<Transform>(camera);
  EXPECT_EQ(t.translation, Vec3(0, 0, 5));
  EXPECT_NEAR(std::abs(t.rotation.w), 1.0f, 1e-6f);
  const Camera& c = *f.app.world().get<Camera>(camera);
  EXPECT_TRUE(c.hdr);
  ASSERT_TRUE(std::holds_alternative<RenderTarget::Window>(c.target.value));
  EXPECT_EQ(std::get<RenderTarget::Window>(c.target.value).entity, *f.window());
  EXPECT_TRUE(f.app.world().has<IsDefaultUiCamera>(camera));
  EXPECT_TRUE(f.app.world().has<WorkspaceCamera>(camera));
  const auto& controllable = *f.app.world().get<InputControllableEntity>(camera);
  EXPECT_EQ(controllable.damping, 0.5f);
  EXPECT_EQ(controllable.velocity, glm::vec3(0.0f));

  // The overlays: loading shown, the recenter hint hidden until asked for.
  ASSERT_EQ(f.with<LoadingScreen>().size(), 1u);
  ASSERT_EQ(f.with<RecenterOverlay>().size(), 1u);
  const Entity hint = f.with<RecenterOverlay>()[0];
  EXPECT_EQ(f.app.world().get<Node>(hint)->display, Display::None);
  f.state().recenter_overlay_visible = true;
  f.frame();
  EXPECT_EQ(f.app.world().get<Node>(hint)->display, Display::Flex);
  f.state().recenter_overlay_visible = false;
  f.frame();
  EXPECT_EQ(f.app.world().get<Node>(hint)->display, Display::None);

  // Monitors reported later change nothing.
  f.spawn_monitor("DP-2", 3840);
  EXPECT_EQ(f.frame().find("Selected Monitor"), std::string::npos);
  EXPECT_EQ(f.with<Window>().size(), 1u);
}

TEST(SetupMonitors, TheRequestedMonitorIsTheOneWhoseCornerLiesOnTheRequestedDisplay) {
  cq::CliArgs cli;
  cli.monitor = display(22, "HDMI-1", 1920);
  Fixture f(cli);
  f.spawn_monitor("DP-1", 0);
  const Entity second = f.spawn_monitor(std::nullopt, 1920);
  const std::string out = f.frame();
  EXPECT_NE(out.find("Selected Monitor: <no name>\n"), std::string::npos) << out;
  EXPECT_EQ(out.find("No monitor from arg"), std::string::npos);
  ASSERT_TRUE(f.window());
  EXPECT_EQ(f.app.world().get<Window>(*f.window())->position, WindowPosition::centered(MonitorSelection::of(second)));
}

TEST(SetupMonitors, ARequestedDisplayFoundAtNoMonitorLogsEveryFrameUntilOneComes) {
  cq::CliArgs cli;
  cli.monitor = display(22, "HDMI-1", 1920);
  Fixture f(cli);
  f.spawn_monitor("DP-1", 0);
  f.frame();
  f.frame();
  f.frame();
  EXPECT_EQ(f.log->count("No monitor found"), 3u);
  EXPECT_FALSE(f.state().window_requested);
  EXPECT_TRUE(f.with<Window>().empty());
  EXPECT_FALSE(f.state().camera_entity);
  EXPECT_TRUE(f.screens.total() == 0);

  // A monitor added later is still considered.
  const Entity late = f.spawn_monitor("HDMI-1", 1920);
  EXPECT_NE(f.frame().find("Selected Monitor: HDMI-1\n"), std::string::npos);
  ASSERT_TRUE(f.window());
  EXPECT_EQ(f.app.world().get<MonitorRef>(*f.window())->monitor, late);
  EXPECT_EQ(f.log->count("No monitor found"), 3u);
}

TEST(SetupMonitors, AnExistingPrimaryWindowTakesTheDescription) {
  Fixture f;
  Window old;
  old.title = "old";
  const Entity existing = f.app.world().spawn(old, PrimaryWindow{});
  f.spawn_monitor("DP-1", 0);
  f.frame();
  EXPECT_EQ(f.with<Window>().size(), 1u);
  EXPECT_EQ(f.app.world().get<Window>(existing)->title, "KelmoXR ZiVivaz");
  const Camera& c = *f.app.world().get<Camera>(*f.state().camera_entity);
  EXPECT_TRUE(std::holds_alternative<RenderTarget::PrimaryWindow>(c.target.value));
}

// --- the first screens ------------------------------------------------------

cq::ArDisplaySetupState state_of(std::uint32_t id) {
  cq::ArDisplaySetupState s;
  s.rendering_window = display(id, "saved", 0);
  return s;
}

/// Writes the saved display setups "two" (two screens) and "three".
void save_setups(const std::filesystem::path&) {
  cq::ZiVivazDisplaySetup setups;
  setups.setups["two"] = {state_of(1), state_of(2)};
  setups.setups["three"] = {state_of(1), state_of(2), state_of(3)};
  auto value = kx::storage_manager::create_persistent("ar_space_display_setups", cq::ZiVivazDisplaySetup{});
  ASSERT_TRUE(value.update([&](auto& v) { v = setups; }));
}

TEST(SetupFirstScreens, PrecedenceSavedSetupThenFixedGridThenStartMonitorsThenMonitorIndex) {
  const std::vector<cq::RenderingWindow> two{display(11, "DP-1", 0), display(22, "HDMI-1", 1920)};
  enum class Opens { Setup, Fixed, Monitors, Index, Nothing };
  struct Case {
    const char* name;
    std::optional<std::string> setup;
    std::optional<std::pair<std::int32_t, std::int32_t>> fixed;
    std::vector<cq::RenderingWindow> monitors;
    std::uint32_t monitor_index;
    Opens opens;
    const char* printed;  // a line the choice prints, or empty
    const char* logged;   // an error it logs, or empty
  };
  const Case cases[] = {
      {"all four", "two", std::pair{2, 1}, two, 1, Opens::Setup, "Activated Zi Vivaz Display Setup: two\n", ""},
      {"grid, monitors, index", std::nullopt, std::pair{2, 3}, two, 1, Opens::Fixed, "Fixed Row Column: (2, 3)\n", ""},
      {"monitors, index", std::nullopt, std::nullopt, two, 1, Opens::Monitors, "", ""},
      {"index", std::nullopt, std::nullopt, {}, 1, Opens::Index, "", ""},
      {"index without display", std::nullopt, std::nullopt, {}, 2, Opens::Nothing, "", ""},
      {"unknown setup", "nope", std::pair{2, 1}, two, 1, Opens::Nothing, "Zi Vivaz Display Setup: nope\n",
       "Zi Vivaz Display Setup not found: nope"},
      {"three saved, two monitors", "three", std::nullopt, two, 1, Opens::Nothing,
       "Zi Vivaz Display Setup: three\n", "Monitor count is less than transforms count"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    cq::CliArgs cli;
    cli.ar_space_display_setup = c.setup;
    cli.fixed_row_column = c.fixed;
    cli.initial_rendering_monitors = c.monitors;
    tarvel::data::ZiVivazArgs args;
    args.monitor_index = c.monitor_index;
    Fixture f(cli, args, save_setups);
    f.spawn_monitor("DP-1", 0);
    const std::string out = f.frame();
    if (*c.printed) {
      EXPECT_NE(out.find(c.printed), std::string::npos) << out;
    }
    if (*c.logged) {
      EXPECT_EQ(f.log->count(c.logged), 1u);
    }
    EXPECT_EQ(f.screens.total(), c.opens == Opens::Nothing ? 0u : 1u);
    switch (c.opens) {
      case Opens::Setup:
        ASSERT_EQ(f.screens.setups.size(), 1u);
        EXPECT_EQ(f.screens.setups[0].name, "two");
        EXPECT_EQ(f.screens.setups[0].states, (std::vector{state_of(1), state_of(2)}));
        EXPECT_EQ(f.screens.setups[0].windows, two);
        EXPECT_EQ(f.app.world().resource<UiState>().layout_setup_name, "two");
        break;
      case Opens::Fixed:
        ASSERT_EQ(f.screens.fixed.size(), 1u);
        EXPECT_EQ(f.screens.fixed[0].windows, two);
        EXPECT_EQ(f.screens.fixed[0].row_column, (std::pair{2, 3}));
        break;
      case Opens::Monitors:
        ASSERT_EQ(f.screens.activated.size(), 1u);
        EXPECT_EQ(f.screens.activated[0], two);
        break;
      case Opens::Index:
        ASSERT_EQ(f.screens.activated.size(), 1u);
        EXPECT_EQ(f.screens.activated[0], std::vector{display(22, "HDMI-1", 1920)});
        break;
      case Opens::Nothing:
        EXPECT_EQ(f.app.world().resource<UiState>().layout_setup_name, "");
        break;
    }
  }
}

// --- immersive environments ----------------------------------------------------

TEST(SetupImmersiveAssets, ANewAssetIsStoredAtScaleTenAndASavedOneKeepsItsPlacement) {
  cq::CliArgs cli;
  cli.immersive_assets = {
      {"room", TARVEL_TEST_SCENE}, {"missing", "/nonexistent/garden.gltf"}, {"broken", TARVEL_TEST_BROKEN_SCENE}};
  cq::Transform saved;
  saved.translation = {1, 2, 3};
  saved.scale = {4, 4, 4};
  Fixture f(cli, {}, [&](const std::filesystem::path&) {
    auto scene = kx::storage_manager::create_persistent("immersive_scene", kx::tarvel::data::ImmersiveScenePersistent{});
    ASSERT_TRUE(scene.update([&](auto& m) { m["missing"] = saved; }));
  });
  f.spawn_monitor("DP-1", 0);
  const std::string out = f.frame();
  EXPECT_NE(out.find("Adding immersive asset: ImmersiveAsset { name: \"room\", path: \"" TARVEL_TEST_SCENE "\" }\n"),
            std::string::npos)
      << out;
  EXPECT_NE(out.find("Adding immersive asset: ImmersiveAsset { name: \"missing\""), std::string::npos);

  const auto roots = f.with<SceneComponent>();
  ASSERT_EQ(roots.size(), 3u);
  std::map<std::string, Entity> by_name;
  for (Entity e : roots) by_name[f.app.world().get<SceneComponent>(e)->name] = e;
  // First seen: at the origin, ten times its size, and saved so.
  EXPECT_EQ(f.app.world().get<Transform>(by_name["room"])->scale, Vec3(10.0f));
  EXPECT_EQ(f.app.world().get<Transform>(by_name["room"])->translation, Vec3(0.0f));
  auto reread = kx::storage_manager::create_persistent("immersive_scene", kx::tarvel::data::ImmersiveScenePersistent{});
  ASSERT_EQ(reread.get().count("room"), 1u);
  EXPECT_EQ(reread.get().at("room").scale, (std::array<float, 3>{10, 10, 10}));
  EXPECT_EQ(reread.get().at("missing"), saved);
  // Stored before: its own placement.
  EXPECT_EQ(f.app.world().get<Transform>(by_name["missing"])->translation, Vec3(1, 2, 3));
  EXPECT_EQ(f.app.world().get<Transform>(by_name["missing"])->scale, Vec3(4.0f));

  // The loadable scene shows its nodes; a missing file is logged and its
  // root shows nothing; a file with broken parts is logged and the rest of
  // the run goes on.
  f.frame();
  const auto* room = f.app.world().get<SceneInstance>(by_name["room"]);
  ASSERT_NE(room, nullptr);
  EXPECT_FALSE(room->entities.empty());
  const auto* missing = f.app.world().get<SceneInstance>(by_name["missing"]);
  EXPECT_TRUE(missing == nullptr || missing->entities.empty());
  EXPECT_GE(f.log->count("garden.gltf"), 1u);
  EXPECT_GE(f.log->count("bad_index.gltf"), 1u);
}

// --- frame counts ---------------------------------------------------------------

TEST(SetupBorderless, NotBeforeTheFifthCountedFrameNorBeforeThePipelinesAreReady) {
  struct Case {
    int ready_from_frame;  // the frame (1 = the one that opens the window) from which pipelines are ready
    int borderless_at;     // the frame on which the window turns borderless
  };
  for (const Case c : {Case{1, 5}, Case{3, 5}, Case{5, 5}, Case{9, 9}}) {
    SCOPED_TRACE(c.ready_from_frame);
    Fixture f;
    const Entity monitor = f.spawn_monitor("DP-1", 0);
    std::string out;
    for (int frame = 1; frame <= 12; ++frame) {
      // The render side reads the device after the frame's systems ran, so
      // the systems see it from the next frame on.
      f.backend->ready = frame + 1 >= c.ready_from_frame;
      out = f.frame();
      ASSERT_TRUE(f.window());
      const Window& w = *f.app.world().get<Window>(*f.window());
      if (frame < c.borderless_at) {
        EXPECT_EQ(w.mode, WindowMode::Windowed) << "frame " << frame;
        EXPECT_TRUE(f.app.world().resource<DesiredMonitor>().selection);
      } else if (frame == c.borderless_at) {
        EXPECT_EQ(w.mode, WindowMode::BorderlessFullscreen);
        EXPECT_EQ(w.mode_monitor, MonitorSelection::of(monitor));
        EXPECT_FALSE(f.app.world().resource<DesiredMonitor>().selection);
        EXPECT_NE(out.find("Setting borderless (frame: " + std::to_string(c.borderless_at) +
                           ", pipelines ready: true)\n"),
                  std::string::npos)
            << out;
      } else {
        EXPECT_EQ(out.find("Setting borderless"), std::string::npos) << "frame " << frame;
      }
    }
  }
}

TEST(SetupBorderless, WithoutExactlyOnePrimaryWindowNothingIsCounted) {
  Fixture f;
  f.backend->ready = true;
  f.app.world().resource<DesiredMonitor>().selection = MonitorSelection::primary();
  for (int i = 0; i < 8; ++i) EXPECT_EQ(f.frame().find("Setting borderless"), std::string::npos);
  // The window comes: five frames from now on.
  f.spawn_monitor("DP-1", 0);
  for (int frame = 1; frame <= 5; ++frame) {
    const std::string out = f.frame();
    EXPECT_EQ(out.find("Setting borderless (frame: 5, pipelines ready: true)") != std::string::npos, frame == 5)
        << frame;
  }
}

TEST(SetupLoading, TheOverlayGoesOnTheThirtiethFrameWithReadyPipelines) {
  Fixture f;
  f.spawn_monitor("DP-1", 0);
  f.frame();
  ASSERT_EQ(f.with<LoadingScreen>().size(), 1u);
  const Entity overlay = f.with<LoadingScreen>()[0];
  // Frames without ready pipelines do not count.
  for (int i = 0; i < 40; ++i) f.frame();
  EXPECT_TRUE(f.app.world().is_alive(overlay));
  f.backend->ready = true;
  f.frame();  // the render side sees it now; the systems from the next frame
  std::size_t printed_at = 0;
  for (int frame = 1; frame <= 40 && printed_at == 0; ++frame) {
    if (f.frame().find("Pipelines is ready\n") != std::string::npos) printed_at = static_cast<std::size_t>(frame);
  }
  EXPECT_EQ(printed_at, 30u);
  EXPECT_FALSE(f.app.world().is_alive(overlay));
  EXPECT_EQ(f.with<RecenterOverlay>().size(), 1u);
  for (int i = 0; i < 5; ++i) EXPECT_EQ(f.frame().find("Pipelines is ready"), std::string::npos);
}

// --- cursor, close ------------------------------------------------------------------

TEST(SetupInput, MouseButtonsSetTheCursorIconUnlessThePanelHasTheInput) {
  Fixture f;
  f.spawn_monitor("DP-1", 0);
  f.frame();
  const Entity window = *f.window();
  auto icon = [&] { return f.app.world().get<CursorIcon>(window)->icon; };
  auto press = [&](MouseButton b, bool down) {
    f.app.world().write_message(MouseButtonInput{b, down ? ButtonState::Pressed : ButtonState::Released});
    f.frame();
  };
  press(MouseButton::Right, true);
  EXPECT_EQ(icon(), SystemCursorIcon::Move);
  press(MouseButton::Right, false);
  EXPECT_EQ(icon(), SystemCursorIcon::Pointer);
  press(MouseButton::Back, true);  // not one of the three
  EXPECT_EQ(icon(), SystemCursorIcon::Pointer);
  press(MouseButton::Back, false);

  f.app.world().insert_resource(GuiWants{.pointer_over_area = true});
  press(MouseButton::Left, true);
  EXPECT_EQ(icon(), SystemCursorIcon::Pointer);
  f.app.world().insert_resource(GuiWants{});
  press(MouseButton::Left, false);
  EXPECT_EQ(icon(), SystemCursorIcon::Pointer);
  press(MouseButton::Middle, true);
  EXPECT_EQ(icon(), SystemCursorIcon::Move);
}

TEST(SetupInput, AFocusRequestPutsTheCursorInTheMiddleOfTheWindowAndAsksForFocus) {
  Fixture f;
  f.app.world().write_message(FocusPrimaryWindow{});
  f.frame();  // no window yet: nothing to do
  f.spawn_monitor("DP-1", 0);
  f.frame();
  Window& w = *f.app.world().get<Window>(*f.window());
  w.resolution = WindowResolution{1920, 1080, 1.0f};
  EXPECT_FALSE(w.cursor_warp_);
  f.app.world().write_message(FocusPrimaryWindow{});
  f.frame();
  EXPECT_EQ(w.cursor_warp_, std::optional<glm::vec2>(glm::vec2(960, 540)));
  EXPECT_TRUE(w.focused);
}

TEST(SetupInput, ACloseRequestEndsTheAppWithSuccess) {
  Fixture f;
  f.spawn_monitor("DP-1", 0);
  f.frame();
  EXPECT_FALSE(f.app.should_exit());
  f.app.world().write_message(WindowCloseRequested{*f.window()});
  f.frame();
  ASSERT_TRUE(f.app.should_exit());
  EXPECT_TRUE(f.app.should_exit()->is_success());
}

}  // namespace
