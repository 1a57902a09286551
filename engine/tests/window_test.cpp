// Windows, monitors and input against a real X server (Xvfb).
#include <gtest/gtest.h>

#include "engine/default_plugins.hpp"
#include "render_fixture.hpp"
#include "x11_probe.hpp"

#include <X11/extensions/Xrandr.h>

namespace kx::engine {
namespace {

using namespace std::chrono_literals;
using test::X11Probe;
using test::frames_until;

struct InputLog {
  std::vector<WindowResized> resized;
  std::vector<MouseWheel> wheel;
  glm::vec2 motion{0.0f};
  std::vector<KeyCode> pressed;
};

struct WindowFixture {
  App app;
  Entity window;
  X11Probe x;

  explicit WindowFixture(Window w, WindowPlugin plugin = {}, std::optional<RenderBackendKind> backend = {}) {
    plugin.primary_window = std::move(w);
    app.add_plugins(DefaultPlugins{}.set(plugin).set(RenderPlugin{.backend = backend}));
    app.init_resource<InputLog>();
    app.add_systems(Schedule::Update, [](MessageReader<MouseWheel> wheel, MessageReader<MouseMotion> motion,
                                         MessageReader<WindowResized> resized, Res<ButtonInput<KeyCode>> keys,
                                         ResMut<InputLog> log) {
      for (const auto& r : resized.read()) log->resized.push_back(r);
      for (const auto& w : wheel.read()) log->wheel.push_back(w);
      for (const auto& m : motion.read()) log->motion += m.delta;
      for (KeyCode k : keys->get_just_pressed()) log->pressed.push_back(k);
    });
    window = *primary_window(app.world());
    EXPECT_TRUE(frames_until(app, [&] { return xid() != 0 && x.geometry(xid()).viewable; }));
  }
  ::Window xid() {
    const auto* raw = app.world().get<RawWindowHandle>(window);
    return raw != nullptr ? x11_window_of(*raw) : 0;
  }
  Window& component() { return *app.world().get<Window>(window); }
  InputLog& log() { return app.world().resource<InputLog>(); }
};

Window windowed(glm::ivec2 at, std::uint32_t w, std::uint32_t h) {
  Window win;
  win.title = "KelmoXR ZiVivaz";
  win.position = WindowPosition::at(at);
  win.resolution = WindowResolution{w, h, 1.0f};
  win.resizable = false;
  return win;
}

TEST(Windows, PositionSizeAndTitleFollowTheComponent) {
  WindowFixture f(windowed({100, 150}, 320, 240));
  EXPECT_EQ(f.x.title(f.xid()), "KelmoXR ZiVivaz");
  EXPECT_TRUE(frames_until(f.app, [&] { return f.x.geometry(f.xid()) == X11Probe::Geometry{100, 150, 320, 240, true}; }))
      << f.x.geometry(f.xid()).x << "," << f.x.geometry(f.xid()).y;
  f.component().position = WindowPosition::at({200, 50});
  f.component().resolution.physical_width = 400;
  f.component().resolution.physical_height = 300;
  f.component().title = "renamed";
  EXPECT_TRUE(frames_until(f.app, [&] { return f.x.geometry(f.xid()) == X11Probe::Geometry{200, 50, 400, 300, true}; }));
  EXPECT_EQ(f.x.title(f.xid()), "renamed");
  EXPECT_TRUE(frames_until(f.app, [&] {
    return !f.log().resized.empty() && f.log().resized.back().width == 400 && f.log().resized.back().height == 300;
  }));
  // Centred on the 1920 x 1080 screen.
  f.component().position = WindowPosition::centered(MonitorSelection::primary());
  EXPECT_TRUE(frames_until(f.app, [&] { return f.x.geometry(f.xid()) == X11Probe::Geometry{760, 390, 400, 300, true}; }));
}

TEST(Windows, AlwaysOnTopIsTheAboveState) {
  Window w = windowed({0, 0}, 200, 100);
  w.window_level = WindowLevel::AlwaysOnTop;
  WindowFixture f(w);
  EXPECT_TRUE(f.x.has_state(f.xid(), "_NET_WM_STATE_ABOVE"));
  f.component().window_level = WindowLevel::Normal;
  EXPECT_TRUE(frames_until(f.app, [&] { return !f.x.has_state(f.xid(), "_NET_WM_STATE_ABOVE"); }));
  f.component().window_level = WindowLevel::AlwaysOnTop;
  EXPECT_TRUE(frames_until(f.app, [&] { return f.x.has_state(f.xid(), "_NET_WM_STATE_ABOVE"); }));
}

TEST(Windows, BorderlessFullScreenCoversTheChosenMonitorWithoutDecorations) {
  WindowFixture f(windowed({100, 100}, 320, 240));
  // The monitor as the back end reports it.
  std::optional<Entity> monitor;
  auto* monitors = f.app.world().storage<Monitor>();
  ASSERT_NE(monitors, nullptr);
  ASSERT_EQ(monitors->size(), 1u);
  monitor = monitors->entity_at(0);
  EXPECT_TRUE(f.app.world().has<PrimaryMonitor>(*monitor));
  EXPECT_EQ(monitors->at(0).physical_width, 1920u);
  EXPECT_EQ(monitors->at(0).physical_height, 1080u);
  EXPECT_TRUE(f.x.decorated(f.xid()));

  f.component().mode = WindowMode::BorderlessFullscreen;
  f.component().mode_monitor = MonitorSelection::of(*monitor);
  EXPECT_TRUE(frames_until(f.app, [&] { return f.x.geometry(f.xid()) == X11Probe::Geometry{0, 0, 1920, 1080, true}; }));
  EXPECT_FALSE(f.x.decorated(f.xid()));
  EXPECT_TRUE(f.x.has_state(f.xid(), "_NET_WM_STATE_FULLSCREEN"));
  EXPECT_TRUE(frames_until(f.app, [&] { return f.component().resolution.physical_width == 1920; }));

  f.component().mode = WindowMode::Windowed;
  f.component().resolution = WindowResolution{320, 240, 1.0f};
  EXPECT_TRUE(frames_until(f.app, [&] { return f.x.geometry(f.xid()) == X11Probe::Geometry{100, 100, 320, 240, true}; }));
  EXPECT_TRUE(f.x.decorated(f.xid()));
  EXPECT_FALSE(f.x.has_state(f.xid(), "_NET_WM_STATE_FULLSCREEN"));
}

/// A monitor defined over screen area (as `xrandr --setmonitor` or a virtual
/// display does), removed again at the end of the test.
class ClientMonitor {
 public:
  ClientMonitor(::Display* dpy, const char* name, int x, int y, int w, int h)
      : dpy_(dpy), name_(XInternAtom(dpy, name, False)) {
    XRRMonitorInfo* m = XRRAllocateMonitor(dpy, 0);
    m->name = name_;
    m->x = x;
    m->y = y;
    m->width = w;
    m->height = h;
    m->mwidth = w / 4;
    m->mheight = h / 4;
    XRRSetMonitor(dpy, DefaultRootWindow(dpy), m);
    XRRFreeMonitors(m);
    XSync(dpy, False);
  }
  ~ClientMonitor() {
    XRRDeleteMonitor(dpy_, DefaultRootWindow(dpy_), name_);
    XSync(dpy_, False);
  }

 private:
  ::Display* dpy_;
  Atom name_;
};

TEST(Windows, ClientDefinedMonitorsAreMonitorsThatWindowsGoOn) {
  X11Probe x;
  ClientMonitor right(x.display(), "KX-TEST-RIGHT", 960, 0, 960, 540);
  Window w = windowed({0, 0}, 320, 240);
  w.position = WindowPosition::automatic();
  WindowFixture f(w);

  // The output first, then the monitor defined over screen area.
  auto* monitors = f.app.world().storage<Monitor>();
  ASSERT_NE(monitors, nullptr);
  ASSERT_EQ(monitors->size(), 2u);
  const Monitor& area = monitors->at(1);
  EXPECT_EQ(area.name, std::optional<std::string>("KX-TEST-RIGHT"));
  EXPECT_EQ(area.physical_position, glm::ivec2(960, 0));
  EXPECT_EQ(area.physical_width, 960u);
  EXPECT_EQ(area.physical_height, 540u);
  EXPECT_FALSE(f.app.world().has<PrimaryMonitor>(monitors->entity_at(1)));
  const Entity monitor = monitors->entity_at(1);

  f.component().position = WindowPosition::centered(MonitorSelection::of(monitor));
  EXPECT_TRUE(frames_until(f.app, [&] { return f.x.geometry(f.xid()) == X11Probe::Geometry{1280, 150, 320, 240, true}; }))
      << f.x.geometry(f.xid()).x << "," << f.x.geometry(f.xid()).y;
  f.component().mode = WindowMode::BorderlessFullscreen;
  f.component().mode_monitor = MonitorSelection::of(monitor);
  EXPECT_TRUE(frames_until(f.app, [&] { return f.x.geometry(f.xid()) == X11Probe::Geometry{960, 0, 960, 540, true}; }));
  EXPECT_TRUE(f.x.has_state(f.xid(), "_NET_WM_STATE_FULLSCREEN"));
}

TEST(Windows, SettingFocusedAsksForTheFocusAndThePointerMovesEitherWay) {
  WindowFixture f(windowed({0, 0}, 200, 100));
  f.x.focus(f.xid());
  ASSERT_TRUE(frames_until(f.app, [&] { return f.component().focused; }));
  f.x.focus(DefaultRootWindow(f.x.display()));
  ASSERT_TRUE(frames_until(f.app, [&] { return !f.component().focused; }));

  // The pointer moves over a window without the focus too.
  f.component().set_cursor_position(glm::vec2(40, 30));
  EXPECT_TRUE(frames_until(f.app, [&] { return f.x.pointer_in(f.xid()) == std::pair{40, 30}; }));

  f.component().focused = true;
  EXPECT_TRUE(frames_until(f.app, [&] {
    ::Window focus = 0;
    int revert = 0;
    XGetInputFocus(f.x.display(), &focus, &revert);
    return focus == f.xid();
  }));
  EXPECT_TRUE(f.component().focused);
}

TEST(Windows, CloseRequestEndsTheAppWithItsExitStatus) {
  {
    // Default policy: the window closes, and with the primary window gone
    // the app ends with success.
    WindowFixture f(windowed({0, 0}, 200, 100));
    f.x.request_close(f.xid());
    EXPECT_TRUE(frames_until(f.app, [&] { return f.app.should_exit().has_value(); }));
    EXPECT_EQ(f.app.should_exit()->code(), 0);
    EXPECT_FALSE(f.app.world().is_alive(f.window));
  }
  {
    // The app decides: a close request becomes exit status 7, through the
    // real runner.
    WindowFixture f(windowed({0, 0}, 200, 100),
                    WindowPlugin{.exit_condition = ExitCondition::DontExit, .close_when_requested = false});
    f.app.add_systems(Schedule::Update, [](MessageReader<WindowCloseRequested> r, MessageWriter<AppExit> exit) {
      if (!r.read().empty()) exit.write(AppExit::error(7));
    });
    f.x.request_close(f.xid());
    EXPECT_EQ(f.app.run().code(), 7);
    EXPECT_TRUE(f.app.world().is_alive(f.window));
  }
}

TEST(Windows, XTestKeyboardAndMouseReachTheInputResources) {
  WindowFixture f(windowed({0, 0}, 320, 240));
  f.x.move_pointer(50, 60);
  f.x.focus(f.xid());
  ASSERT_TRUE(frames_until(f.app, [&] { return f.component().cursor_position() == glm::vec2(50, 60); }));
  EXPECT_TRUE(frames_until(f.app, [&] { return f.component().focused; }));

  struct Case {
    KeySym sym;
    KeyCode code;
  };
  for (const Case c : {Case{XK_a, KeyCode::KeyA}, Case{XK_Shift_L, KeyCode::ShiftLeft}, Case{XK_1, KeyCode::Digit1},
                       Case{XK_Up, KeyCode::ArrowUp}, Case{XK_F5, KeyCode::F5}, Case{XK_space, KeyCode::Space},
                       Case{XK_KP_Add, KeyCode::NumpadAdd}}) {
    SCOPED_TRACE(std::string(key_code_name(c.code)));
    f.x.key(c.sym, true);
    EXPECT_TRUE(frames_until(f.app, [&] { return f.app.world().resource<ButtonInput<KeyCode>>().pressed(c.code); }));
    f.x.key(c.sym, false);
    EXPECT_TRUE(frames_until(f.app, [&] { return !f.app.world().resource<ButtonInput<KeyCode>>().pressed(c.code); }));
  }

  for (const auto& [xbutton, button] : {std::pair{1u, MouseButton::Left}, std::pair{3u, MouseButton::Right},
                                       std::pair{2u, MouseButton::Middle}}) {
    f.x.button(xbutton, true);
    EXPECT_TRUE(frames_until(f.app, [&] { return f.app.world().resource<ButtonInput<MouseButton>>().pressed(button); }));
    f.x.button(xbutton, false);
    EXPECT_TRUE(frames_until(f.app, [&] { return !f.app.world().resource<ButtonInput<MouseButton>>().pressed(button); }));
  }

  // Wheel: X buttons 4 (up) and 5 (down), one line each.
  f.x.button(4, true);
  f.x.button(4, false);
  f.x.button(5, true);
  f.x.button(5, false);
  ASSERT_TRUE(frames_until(f.app, [&] { return f.log().wheel.size() >= 2; }));
  EXPECT_EQ(f.log().wheel[0].unit, MouseScrollUnit::Line);
  EXPECT_FLOAT_EQ(f.log().wheel[0].y, 1.0f);
  EXPECT_FLOAT_EQ(f.log().wheel[1].y, -1.0f);

  f.log().motion = glm::vec2(0.0f);
  f.x.move_pointer(80, 100);
  EXPECT_TRUE(frames_until(f.app, [&] { return f.component().cursor_position() == glm::vec2(80, 100); }));
  EXPECT_EQ(f.log().motion, glm::vec2(30, 40));

  // Warp: the engine moves the pointer.
  f.component().set_cursor_position(glm::vec2(150, 120));
  EXPECT_TRUE(frames_until(f.app, [&] { return f.x.pointer_in(f.xid()) == std::pair{150, 120}; }));
}

TEST(Windows, XTestClickOnAQuadReachesItsObserverThroughTheRealWindow) {
  WindowFixture f(windowed({0, 0}, 200, 200));
  auto& meshes = f.app.world().resource<Assets<Mesh>>();
  f.app.world().spawn(Camera{}, PerspectiveProjection{.fov = 1.5707964f}, Transform::from_xyz(0, 0, 1));
  // Covers pixels 50..150 of the 200 x 200 window.
  const Entity quad = f.app.world().spawn(Mesh3d{meshes.add(Mesh::rectangle(1, 1))}, Transform{});
  struct Clicks {
    std::vector<Duration> durations;
  };
  f.app.init_resource<Clicks>();
  f.app.world().observe_entity(quad, [](On<Pointer<Click>> c, ResMut<Clicks> clicks) {
    clicks->durations.push_back(c->event.duration);
  });
  auto click_at = [&](int x, int y) {
    f.x.move_pointer(x, y);
    EXPECT_TRUE(frames_until(f.app, [&] { return f.component().cursor_position() == glm::vec2(x, y); }));
    f.x.button(1, true);
    EXPECT_TRUE(frames_until(f.app, [&] { return f.app.world().resource<ButtonInput<MouseButton>>().pressed(MouseButton::Left); }));
    f.x.button(1, false);
    EXPECT_TRUE(frames_until(f.app, [&] { return !f.app.world().resource<ButtonInput<MouseButton>>().pressed(MouseButton::Left); }));
  };
  click_at(20, 20);
  EXPECT_TRUE(f.app.world().resource<Clicks>().durations.empty());
  click_at(100, 120);
  ASSERT_EQ(f.app.world().resource<Clicks>().durations.size(), 1u);
  EXPECT_GT(f.app.world().resource<Clicks>().durations[0], Duration::zero());
}

class WindowPresentation : public test::BackendTest {};
INSTANTIATE_TEST_SUITE_P(Backends, WindowPresentation, ::testing::ValuesIn(test::kBackends), test::backend_name);

TEST_P(WindowPresentation, ResizedWindowIsDrawnWholeAtItsNewSize) {
  Window w = windowed({0, 0}, 320, 240);
  w.resizable = true;
  WindowFixture f(w, {}, GetParam());
  f.app.world().spawn(Camera{.clear_color = ClearColorConfig::custom(Color::srgb_u8(255, 0, 0))}, IsDefaultUiCamera{},
                      PerspectiveProjection{}, Transform::from_xyz(0, 0, 5));
  // A green square in the bottom right corner: shows the rows the right
  // way up and the picture filling the window, not stretched from before.
  // (Laid out by alignment: Xlib's macros take the name `Absolute`.)
  const Entity root = f.app.world().spawn(Node{.width = Val::percent(100),
                                               .height = Val::percent(100),
                                               .justify_content = JustifyContent::End,
                                               .align_items = AlignItems::End});
  f.app.world().add_child(root, f.app.world().spawn(Node{.width = Val::px(20), .height = Val::px(20)},
                                                    BackgroundColor{Color::srgb_u8(0, 255, 0)}));
  auto shows = [&](std::uint32_t width, std::uint32_t height) {
    return frames_until(f.app, [&] {
      auto slot = request_readback(f.app.world(), window_target(f.window));
      run_glfw_frame(f.app);
      const auto img = slot->take();
      return img && img->width == width && img->height == height &&
             test::near_rgba(img->at(5, 5), {255, 0, 0, 255}) &&
             test::near_rgba(img->at(width - 5, height - 5), {0, 255, 0, 255}) &&
             test::near_rgba(img->at(width - 25, height - 25), {255, 0, 0, 255});
    });
  };
  EXPECT_TRUE(shows(320, 240));
  f.component().resolution.physical_width = 400;
  f.component().resolution.physical_height = 300;
  EXPECT_TRUE(shows(400, 300));
  f.component().resolution.physical_width = 200;
  f.component().resolution.physical_height = 120;
  EXPECT_TRUE(shows(200, 120));
}

// A window mapped again (Xvfb keeps no picture of an unmapped window) is
// drawn again though nothing in it changed.
TEST_P(WindowPresentation, AnExposedWindowIsDrawnAgain) {
  WindowFixture f(windowed({0, 0}, 160, 120), {}, GetParam());
  f.app.world().spawn(Camera{.clear_color = ClearColorConfig::custom(Color::srgb_u8(255, 0, 0))},
                      PerspectiveProjection{}, Transform{});
  auto red = [&] { return f.x.pixel(f.xid(), 10, 10) == std::optional<unsigned long>(0xFF0000); };
  EXPECT_TRUE(frames_until(f.app, red));
  f.component().visible = false;
  EXPECT_TRUE(frames_until(f.app, [&] { return !f.x.geometry(f.xid()).viewable; }));
  f.component().visible = true;
  EXPECT_TRUE(frames_until(f.app, [&] { return f.x.geometry(f.xid()).viewable && red(); }))
      << std::hex << f.x.pixel(f.xid(), 10, 10).value_or(0);
}

// The windowed loop: a still window is not drawn again and the loop waits
// between fixed steps; a moving picture is followed at no more than the
// display's refresh rate (Xvfb's mode gives none: 60 Hz).
TEST_P(WindowPresentation, StillWindowIsNotDrawnAgainAndAMovingOneKeepsToTheRefreshRate) {
  struct Spin {};
  struct Probe {
    bool moving = false;
    std::optional<Duration> start;
    std::uint64_t drawn_at_start = 0;
    std::uint64_t drawn = 0;
    int updates = 0;
  };
  for (bool moving : {false, true}) {
    SCOPED_TRACE(moving ? "moving" : "still");
    App app;
    app.add_plugins(DefaultPlugins{}
                        .set(WindowPlugin{.primary_window = windowed({0, 0}, 320, 240)})
                        .set(RenderPlugin{.backend = GetParam()}));
    Probe probe;
    probe.moving = moving;
    app.insert_resource(probe);
    const auto mesh = app.world().resource<Assets<Mesh>>().add(Mesh::rectangle(1, 1));
    const auto material = app.world().resource<Assets<StandardMaterial>>().add(
        StandardMaterial{.base_color = Color::white(), .unlit = true});
    app.world().spawn(Camera{}, PerspectiveProjection{}, Transform::from_xyz(0, 0, 3));
    app.world().spawn(Spin{}, Mesh3d{mesh}, MeshMaterial3d{material}, Transform{});
    app.add_systems(Schedule::Update, [](Res<Time> time, Res<FramesDrawn> drawn, ResMut<Probe> p,
                                         Query<Transform, With<Spin>> spinning, MessageWriter<AppExit> exit) {
      constexpr Duration kSettle = 1s, kMeasure = 2s;
      if (p->moving) {
        for (Transform& t : spinning) t.rotate(quat_from_axis_angle(Vec3(0, 0, 1), 0.01f));
      }
      const Duration now = time->elapsed();
      if (!p->start && now >= kSettle) {
        p->start = now;
        p->drawn_at_start = drawn->count;
      }
      if (!p->start) return;
      ++p->updates;
      if (now - *p->start >= kMeasure) {
        p->drawn = drawn->count - p->drawn_at_start;
        exit.write(AppExit::success());
      }
    });
    EXPECT_EQ(app.run(), AppExit::success());
    const Probe& p = app.world().resource<Probe>();
    // A fixed step every 15.6 ms gives 128 frames in 2 s; a loop that spins
    // runs thousands.
    EXPECT_LE(p.updates, 2 * 128) << p.drawn << " drawn";
    if (moving) {
      EXPECT_GE(p.drawn, 2u);
      EXPECT_LE(p.drawn, 2u * 60u + 2u) << p.updates << " updates";
    } else {
      EXPECT_LE(p.drawn, 1u) << p.updates << " updates";
    }
  }
}

// The windowed loop draws on its render thread: a second window opened
// and closed while it runs is drawn, read back and dropped cleanly, and the
// primary window's read-back comes through as well.
TEST_P(WindowPresentation, WindowsOpenAndCloseWhileTheRenderThreadDraws) {
  struct Run {
    int frame = 0;
    std::optional<Entity> second;
    std::shared_ptr<ReadbackSlot> first_pixels, second_pixels;
    bool second_closed = false;
  };
  App app;
  app.add_plugins(DefaultPlugins{}
                      .set(WindowPlugin{.primary_window = windowed({0, 0}, 160, 120)})
                      .set(RenderPlugin{.backend = GetParam()}));
  app.init_resource<Run>();
  app.world().spawn(Camera{.clear_color = ClearColorConfig::custom(Color::srgb_u8(255, 0, 0))},
                    PerspectiveProjection{}, Transform{});
  app.add_systems(Schedule::Update, [](World& world) {
    Run& run = world.resource<Run>();
    ++run.frame;
    if (!run.second && run.frame == 5) {
      run.second = world.spawn(windowed({200, 0}, 120, 80));
      world.spawn(Camera{.target = RenderTarget::window(*run.second),
                         .clear_color = ClearColorConfig::custom(Color::srgb_u8(0, 255, 0))},
                  PerspectiveProjection{}, Transform{});
    }
    // Once the second window is open, both are read back from a frame
    // drawn on the render thread.
    if (run.second && !run.second_pixels && world.has<RawWindowHandle>(*run.second) && run.frame > 20) {
      run.first_pixels = request_readback(world, window_target(*primary_window(world)));
      run.second_pixels = request_readback(world, window_target(*run.second));
    }
    if (run.second_pixels && run.second_pixels->done() && !run.second_closed) {
      world.despawn(*run.second);
      run.second_closed = true;
      run.frame = 100;
    }
    if (run.frame == 110 || run.frame > 2000) world.write_message(AppExit::success());
  });
  EXPECT_EQ(app.run(), AppExit::success());
  Run& run = app.world().resource<Run>();
  ASSERT_TRUE(run.second_closed) << "no read-back of the second window by frame " << run.frame;
  const auto first = run.first_pixels->take();
  const auto second = run.second_pixels->take();
  ASSERT_TRUE(first && second);
  EXPECT_EQ(second->width, 120u);
  EXPECT_TRUE(test::near_rgba(first->at(10, 10), {255, 0, 0, 255}));
  EXPECT_TRUE(test::near_rgba(second->at(10, 10), {0, 255, 0, 255}));
}

// A window the Vulkan back end cannot draw into (made for OpenGL here)
// ends the program with a report instead of a crash.
void run_vulkan_app_with_an_opengl_window() {
  App app;
  app.add_plugins(DefaultPlugins{}
                      .set(WindowPlugin{.primary_window = windowed({0, 0}, 200, 100)})
                      .set(RenderPlugin{.backend = RenderBackendKind::Vulkan}));
  app.world().insert_resource(RenderSurfaceRequirements{SurfaceRequirements{true, nullptr}});
  for (int i = 0; i < 100; ++i) run_glfw_frame(app);
  std::exit(0);
}

TEST(VulkanWindow, WindowWithoutASurfaceEndsTheProgramWithAReport) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(run_vulkan_app_with_an_opengl_window(), ::testing::ExitedWithCode(101),
              "the window cannot be drawn with Vulkan: the window's Vulkan surface");
}

}  // namespace
}  // namespace kx::engine
