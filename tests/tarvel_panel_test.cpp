// End-to-end: the settings window "⚙" of the real `tarvel` binary in
// workspace mode, on the test's X server. The window is read back from the
// X server: it shows collapsed near the top-left corner; a click on its
// collapse arrow through XTest opens it; opening "Input Key Bindings" and
// its "Sensitivity" group and dragging the first slider through XTest
// changes the sensitivity in the persisted settings file.

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "base/wait_until.hpp"
#include "tarvel_net_client.hpp"
#include "tarvel_process.hpp"

// Last: Xlib's macros (None, Bool, ...) would break the headers above.
#include "x11_probe.hpp"

using namespace std::chrono_literals;
using namespace tarvel::test;
using kx::engine::test::X11Probe;

namespace {

constexpr const char* kTitle = "KelmoXR ZiVivaz";
// Where the window opens on a fresh store, and its least width (points,
// which are pixels here; it opens wide enough for its widest row).
constexpr int kMenuX = 50, kMenuY = 50, kMenuWidth = 340;
// The expanded window's default height.
constexpr int kMenuHeight = 420;

template <class F>
bool eventually(F done, std::chrono::seconds limit = 60s) { return kx::wait_until(std::move(done), limit, 20ms); }

unsigned red(unsigned long p) { return (p >> 16) & 0xFF; }
unsigned green(unsigned long p) { return (p >> 8) & 0xFF; }
unsigned blue(unsigned long p) { return p & 0xFF; }
// The GUI's text and arrows (white).
bool bright(unsigned long p) { return red(p) > 0xB0 && green(p) > 0xB0 && blue(p) > 0xB0; }
// The GUI's headers, frames and sliders (blue on the dark window).
bool bluish(unsigned long p) { return blue(p) > red(p) + 30 && blue(p) > 0x40; }

/// The renderer's window and the settings window inside it.
class Workspace {
 public:
  explicit Workspace(X11Probe& x) : x_(x) {}

  bool find() { return (window_ = x_.find(kTitle)) != 0; }
  ::Window window() const { return window_; }

  /// Spans [first, last] of rows along column `col` (from `top` to
  /// `bottom`) whose pixels satisfy `pred`.
  template <class Pred>
  std::vector<std::pair<int, int>> runs(int col, int top, int bottom, Pred pred) {
    const auto px = x_.pixels(window_, col, top, 1, static_cast<unsigned>(bottom - top));
    std::vector<std::pair<int, int>> out;
    for (int i = 0; i < static_cast<int>(px.size()); ++i) {
      if (!pred(px[static_cast<std::size_t>(i)])) continue;
      if (!out.empty() && out.back().second == top + i - 1) {
        out.back().second = top + i;
      } else {
        out.emplace_back(top + i, top + i);
      }
    }
    return out;
  }
  /// Bright pixels in a rectangle.
  int bright_pixels(int x, int y, unsigned w, unsigned h) {
    int n = 0;
    for (unsigned long p : x_.pixels(window_, x, y, w, h)) n += bright(p) ? 1 : 0;
    return n;
  }
  /// Header rows of the expanded window: blue spans near its right edge,
  /// where neither labels nor sliders reach.
  std::vector<std::pair<int, int>> headers() {
    auto all = runs(kMenuX + width_ - 40, kMenuY + 20, kMenuY + kMenuHeight, bluish);
    std::erase_if(all, [](const auto& r) { return r.second - r.first < 10; });
    return all;
  }
  /// Takes the window's width from a header row (headers span it).
  void measure_width(const std::pair<int, int>& header) {
    const int y = (header.first + header.second) / 2;
    const auto row = x_.pixels(window_, kMenuX, y, x_.geometry(window_).width - kMenuX, 1);
    int x = kMenuWidth - 40;  // right of the header's text
    while (x < static_cast<int>(row.size()) && bluish(row[static_cast<std::size_t>(x)])) ++x;
    width_ = std::max(kMenuWidth, x);
  }

  /// A press at a point of the window, moves to `to` and a release, as a user.
  void drag(int fx, int fy, int tx, int ty) {
    const auto g = x_.geometry(window_);
    // Each step waits a few frames, so the renderer sees them one by one.
    x_.move_pointer(g.x + fx, g.y + fy);
    std::this_thread::sleep_for(300ms);
    x_.button(1, true);
    std::this_thread::sleep_for(300ms);
    for (int i = 1; i <= 4; ++i) {
      x_.move_pointer(g.x + fx + (tx - fx) * i / 4, g.y + fy + (ty - fy) * i / 4);
      std::this_thread::sleep_for(100ms);
    }
    x_.button(1, false);
    std::this_thread::sleep_for(100ms);
  }
  void click(int x, int y) { drag(x, y, x, y); }
  /// Clicks until `done` holds (a busy renderer may miss a click, as a
  /// user's click is sometimes missed); false when it never does.
  template <class F>
  bool click_until(int x, int y, F done) {
    for (int attempt = 0; attempt < 5; ++attempt) {
      click(x, y);
      if (eventually(done, 10s)) return true;
    }
    return false;
  }

  /// The settings window's corner as a character map, for failure messages:
  /// '#' bright, 'b' blue, '.' anything else.
  std::string map() {
    std::ostringstream os;
    const int w = kMenuX + kMenuWidth + 20, h = kMenuY + kMenuHeight + 20;
    const auto px = x_.pixels(window_, 0, 0, static_cast<unsigned>(w), static_cast<unsigned>(h));
    if (px.empty()) return "(unreadable)";
    for (int y = 0; y < h; y += 4) {
      for (int x = 0; x < w; x += 4) {
        const unsigned long p = px[static_cast<std::size_t>(y * w + x)];
        os << (bright(p) ? '#' : bluish(p) ? 'b' : '.');
      }
      os << "\n";
    }
    return os.str();
  }

 private:
  X11Probe& x_;
  ::Window window_ = 0;
  int width_ = kMenuWidth;
};

std::optional<double> stored_sensitivity(const std::filesystem::path& file) {
  std::ifstream in(file);
  std::stringstream ss;
  ss << in.rdbuf();
  const std::string text = ss.str();
  const std::string key = "\"sensitivity\":";
  const auto at = text.find(key);
  if (at == std::string::npos) return std::nullopt;
  try {
    return std::stod(text.substr(at + key.size()));
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

TEST(TarvelPanel, TheGearWindowIsDrawnOpensOnAClickAndASliderDragIsPersisted) {
  TempDir dir;
  std::filesystem::create_directories(dir.path / "cfg");
  std::filesystem::create_directories(dir.path / "run");
  std::filesystem::permissions(dir.path / "run", std::filesystem::perms::owner_all);
  auto remote = udp_socket();
  const std::uint16_t remote_port = bound_port(remote.fd());
  TarvelProcess tarvel({"--ar-device-type", R"({"Remote":"127.0.0.1:)" + std::to_string(remote_port) + R"("})"},
                       {{"XDG_CONFIG_HOME", (dir.path / "cfg").string()},
                        {"XDG_RUNTIME_DIR", (dir.path / "run").string()},
                        {"KELMOXR_LOG", "error"}});
  const auto keybindings = dir.path / "cfg" / "kelmo_xr" / "storage" / "ar_space_keybindings.json";

  X11Probe x;
  ASSERT_NE(x.display(), nullptr);
  Workspace ws(x);
  ASSERT_TRUE(eventually([&] { return ws.find(); })) << tarvel.out() << tarvel.err();
  // The window turns full screen on the server's one monitor first.
  const int screen_w = DisplayWidth(x.display(), DefaultScreen(x.display()));
  const int screen_h = DisplayHeight(x.display(), DefaultScreen(x.display()));
  ASSERT_TRUE(eventually([&] {
    const auto g = x.geometry(ws.window());
    return g.x == 0 && g.y == 0 && int(g.width) == screen_w && int(g.height) == screen_h;
  }));
  x.focus(ws.window());

  // Collapsed: the title bar's arrow and gear are drawn at the top left,
  // and nothing of the window below the title bar.
  ASSERT_TRUE(eventually([&] { return ws.bright_pixels(kMenuX, kMenuY, 48, 22) > 20; })) << ws.map() << tarvel.err();
  EXPECT_EQ(ws.headers().size(), 0u) << ws.map();

  // The collapse arrow opens it: the headers appear.
  ASSERT_TRUE(ws.click_until(kMenuX + 12, kMenuY + 11, [&] { return ws.headers().size() >= 4; }))
      << ws.map() << tarvel.err();

  // The last header is "Advanced"; the one before it "Input Key Bindings",
  // whose first row is the "Sensitivity" group.
  ws.measure_width(ws.headers().front());
  auto headers = ws.headers();
  const int input_keys = (headers.end()[-2].first + headers.end()[-2].second) / 2;
  const std::size_t count = headers.size();
  ASSERT_TRUE(ws.click_until(kMenuX + kMenuWidth / 2, input_keys, [&] { return ws.headers().size() > count; }))
      << ws.map();
  headers = ws.headers();
  const auto opened = std::find_if(headers.begin(), headers.end(), [&](const auto& r) { return r.first > input_keys + 5; });
  ASSERT_NE(opened, headers.end()) << ws.map();
  const int sensitivity_group = (opened->first + opened->second) / 2;
  // Open, the group's first row is a slider: a blue frame that ends well
  // before the window's right edge, where the next header reaches.
  const auto next_header = [&] {
    for (const auto& r : ws.headers()) {
      if (r.first > sensitivity_group + 12) return r.first;
    }
    return kMenuY + kMenuHeight;
  };
  std::vector<std::pair<int, int>> sliders;
  const auto slider_shown = [&] {
    sliders = ws.runs(kMenuX + kMenuWidth / 2, sensitivity_group + 12, next_header(), bluish);
    std::erase_if(sliders, [](const auto& r) { return r.second - r.first < 10; });
    return !sliders.empty();
  };
  ASSERT_TRUE(ws.click_until(kMenuX + kMenuWidth / 2, sensitivity_group, slider_shown)) << ws.map();
  const int slider_y = (sliders[0].first + sliders[0].second) / 2;

  ASSERT_TRUE(eventually([&] { return stored_sensitivity(keybindings).has_value(); }));
  const double before = *stored_sensitivity(keybindings);
  // From the left end of its track to the right end.
  ws.drag(kMenuX + 60, slider_y, kMenuX + kMenuWidth / 2 + 60, slider_y);
  EXPECT_TRUE(eventually([&] {
    const auto now = stored_sensitivity(keybindings);
    return now && *now > before + 0.5;
  })) << "before " << before << ", now " << stored_sensitivity(keybindings).value_or(-1) << "\n"
      << ws.map();

  x.request_close(ws.window());
  EXPECT_EQ(tarvel.finish(30s), std::optional<int>(0)) << tarvel.err();
  EXPECT_EQ(tarvel.err().find("panicked"), std::string::npos) << tarvel.err();
}

}  // namespace
