#include "gpu_capture/x11_capture_source.hpp"

#include <poll.h>
#include <sys/eventfd.h>
#include <sys/ipc.h>
#include <sys/shm.h>
#include <unistd.h>

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XShm.h>
#include <X11/extensions/Xcomposite.h>
#include <X11/extensions/Xdamage.h>
#include <X11/extensions/Xfixes.h>
#include <X11/extensions/Xrandr.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <climits>
#include <cstring>
#include <memory>
#include <optional>
#include <vector>

#include <fmt/format.h>

#include "platform_monitors/monitors.hpp"
#include "platform_x11/display.hpp"
#include "platform_x11/error_trap.hpp"

namespace kx::tarvel::gpu_capture {

namespace {
using Clock = std::chrono::steady_clock;
using platform::x11::ErrorTrap;

/// How often the pointer is looked at while the cursor is drawn.
constexpr std::chrono::milliseconds kPointerPoll{16};
/// A pointer this far outside the captured area may still show part of
/// the cursor.
constexpr int kCursorMargin = 64;
/// A monitor frame is read in this many bands, so that the server's copy of
/// one band and the reading of the band before run at the same time.
constexpr unsigned kMonitorBands = 8;
/// Images a monitor is read into through their shared pixmaps: one being
/// read, and those whose frames are kept downstream (the newest and the one
/// being uploaded); one more for a frame on its way between them.
constexpr std::size_t kMaxKeptImages = 4;

std::string x_error(const char* what, int code) {
  return fmt::format("{}: {}", what, platform::x11::error_name(code));
}

/// A RandR 1.5 monitor that a client defines or deletes (a virtual display)
/// brings none of RandR's events: the server announces it as a new
/// configuration of the root window, which this asks for.
void watch_monitor_definitions(Display* dpy, Window root) { XSelectInput(dpy, root, StructureNotifyMask); }

bool is_monitor_definition_change(const XEvent& ev, Window root) {
  return ev.type == ConfigureNotify && ev.xconfigure.window == root;
}

/// An XImage whose pixels live in memory shared with the server.
class ShmImage {
 public:
  ShmImage() = default;
  ~ShmImage() { reset(); }
  ShmImage(const ShmImage&) = delete;
  ShmImage& operator=(const ShmImage&) = delete;

  bool matches(unsigned width, unsigned height, int depth) const {
    return image_ && static_cast<unsigned>(image_->width) == width &&
           static_cast<unsigned>(image_->height) == height && depth_ == depth;
  }
  XImage* image() const { return image_; }
  /// The memory the pixels lie in: who keeps it keeps them (this image is
  /// not read into again until nobody else does).
  std::shared_ptr<const void> memory() const { return mapping_; }
  bool kept_elsewhere() const {
    if (mapping_.use_count() > 1) return true;
    // Whoever let go of it has finished reading it.
    std::atomic_thread_fence(std::memory_order_acquire);
    return false;
  }
  /// A pixmap over the same memory (none unless asked for and the server
  /// shares pixmaps), and a GC for copying into it that includes what
  /// child windows show.
  Pixmap pixmap() const { return pixmap_; }
  GC gc() const { return gc_; }

  tl::expected<void, std::string> create(Display* dpy, Visual* visual, int depth, unsigned width, unsigned height,
                                         Drawable pixmap_for = 0) {
    reset();
    dpy_ = dpy;
    depth_ = depth;
    image_ = XShmCreateImage(dpy, visual, static_cast<unsigned>(depth), ZPixmap, nullptr, &info_, width, height);
    if (!image_) return tl::unexpected(std::string("XShmCreateImage failed"));
    // Frames are handed on as BGRA bytes: 32-bit little-endian words with
    // red in bits 16-23.
    if (image_->bits_per_pixel != 32 || image_->byte_order != LSBFirst || image_->red_mask != 0xFF0000 ||
        image_->green_mask != 0xFF00 || image_->blue_mask != 0xFF) {
      auto error = fmt::format("unsupported pixel format (depth {}, {} bits per pixel)", depth,
                               image_->bits_per_pixel);
      reset();
      return tl::unexpected(error);
    }
    const std::size_t size = static_cast<std::size_t>(image_->bytes_per_line) * height;
    info_.shmid = shmget(IPC_PRIVATE, size, IPC_CREAT | 0600);
    if (info_.shmid < 0) {
      auto error = fmt::format("shmget: {}", std::strerror(errno));
      reset();
      return tl::unexpected(error);
    }
    void* addr = shmat(info_.shmid, nullptr, 0);
    if (addr == reinterpret_cast<void*>(-1)) {
      auto error = fmt::format("shmat: {}", std::strerror(errno));
      shmctl(info_.shmid, IPC_RMID, nullptr);
      reset();
      return tl::unexpected(error);
    }
    info_.shmaddr = image_->data = static_cast<char*>(addr);
    mapping_ = std::shared_ptr<void>(addr, [](void* p) { shmdt(p); });
    info_.readOnly = False;
    ErrorTrap trap(dpy);
    XShmAttach(dpy, &info_);
    const int error = trap.sync();
    // The segment goes away once both sides have detached.
    shmctl(info_.shmid, IPC_RMID, nullptr);
    if (error) {
      reset();
      return tl::unexpected(x_error("XShmAttach", error));
    }
    attached_ = true;
    if (pixmap_for) {
      ErrorTrap pixmap_trap(dpy);
      pixmap_ = XShmCreatePixmap(dpy, pixmap_for, info_.shmaddr, &info_, width, height, static_cast<unsigned>(depth));
      XGCValues values{};
      values.subwindow_mode = IncludeInferiors;
      if (pixmap_) gc_ = XCreateGC(dpy, pixmap_, GCSubwindowMode, &values);
      // Without it frames are read in one piece.
      if (pixmap_trap.sync()) free_pixmap();
    }
    return {};
  }

  void reset() {
    free_pixmap();
    if (image_) {
      if (attached_) {
        XShmDetach(dpy_, &info_);
        XSync(dpy_, False);
      }
      // The shared-memory image's destroy frees the structure only.
      XDestroyImage(image_);
      image_ = nullptr;
    }
    // The pixels stay mapped while a frame read into them is kept.
    mapping_.reset();
    info_ = XShmSegmentInfo{};
    attached_ = false;
  }

 private:
  void free_pixmap() {
    if (gc_) XFreeGC(dpy_, gc_);
    if (pixmap_) XFreePixmap(dpy_, pixmap_);
    gc_ = nullptr;
    pixmap_ = 0;
  }

  Display* dpy_ = nullptr;
  XImage* image_ = nullptr;
  std::shared_ptr<void> mapping_;  // shmdt once the last holder lets go
  Pixmap pixmap_ = 0;
  GC gc_ = nullptr;
  XShmSegmentInfo info_{};
  int depth_ = 0;
  bool attached_ = false;
};

/// Draws a premultiplied ARGB cursor image over the BGRA pixels of rows
/// `first_row` up to `end_row` of `image`.
void draw_cursor(const XFixesCursorImage& cursor, int left, int top, XImage& image, int first_row, int end_row) {
  for (int cy = 0; cy < cursor.height; ++cy) {
    const int y = top + cy;
    if (y < std::max(first_row, 0) || y >= std::min(end_row, image.height)) continue;
    auto* row = reinterpret_cast<std::uint8_t*>(image.data) + static_cast<std::size_t>(y) * image.bytes_per_line;
    for (int cx = 0; cx < cursor.width; ++cx) {
      const int x = left + cx;
      if (x < 0 || x >= image.width) continue;
      // XFixes hands each 32-bit pixel in a long.
      const auto argb = static_cast<std::uint32_t>(cursor.pixels[static_cast<std::size_t>(cy) * cursor.width + cx]);
      const std::uint32_t a = argb >> 24;
      if (a == 0) continue;
      std::uint8_t* px = row + static_cast<std::size_t>(x) * 4;
      for (int c = 0; c < 3; ++c) {
        const std::uint32_t src = (argb >> (8 * c)) & 0xFF;
        px[c] = static_cast<std::uint8_t>(std::min<std::uint32_t>(255, src + px[c] * (255 - a) / 255));
      }
    }
  }
}

/// The pixels of an image, all in.
SourceFrame frame_of(const XImage& img) {
  return SourceFrame{reinterpret_cast<const std::uint8_t*>(img.data), static_cast<std::uint32_t>(img.width),
                     static_cast<std::uint32_t>(img.height), static_cast<std::size_t>(img.bytes_per_line), {}};
}

struct Rect {
  int x = 0, y = 0;
  unsigned width = 0, height = 0;
  bool operator==(const Rect&) const = default;
};

class X11CaptureSource final : public CaptureSource {
 public:
  static tl::expected<std::unique_ptr<CaptureSource>, std::string> open(const CaptureSessionOptions& options);
  ~X11CaptureSource() override;

  tl::expected<SourceEvent, std::string> wait(Clock::time_point deadline) override;
  tl::expected<Grab, std::string> grab() override;
  void interrupt() override {
    const std::uint64_t one = 1;
    (void)!::write(event_fd_, &one, sizeof one);
  }

 private:
  X11CaptureSource() = default;
  tl::expected<void, std::string> open_window(std::uint64_t id);
  tl::expected<void, std::string> open_monitor(std::optional<std::uint32_t> output);
  void process_events();
  /// Takes the damage reported so far; true when any of it touches the
  /// captured area (a monitor's rectangle; a window's damage is its own).
  bool take_damage();
  /// Reads the monitor's rectangle again; closes the source when the
  /// monitor is gone. True when the rectangle changed.
  bool refresh_monitor();
  /// Where the pointer is in the captured area's coordinates; true when it
  /// moved since the last look and the cursor may show in either place.
  bool look_at_pointer();
  bool window_exists();
  tl::expected<Grab, std::string> grab_window();
  tl::expected<Grab, std::string> grab_monitor();
  /// Reads the monitor in bands through a shared pixmap: the server copies
  /// the next band while the caller reads the last one. The frame's memory
  /// is handed on (`SourceFrame::memory`). None when this cannot be done (no
  /// shared pixmaps, the monitor is not wholly on the screen, or every image
  /// is kept).
  std::optional<Grab> grab_monitor_in_bands();
  /// An image of the monitor's size with a shared pixmap that nobody keeps
  /// a frame of; null when there is none.
  ShmImage* free_kept_image();
  /// Waits for the bands up to `rows` and asks for the next one; the rows
  /// in (see `SourceFrame::rows_ready`).
  std::uint32_t fetch_rows(std::uint32_t rows);
  /// Waits for whatever band is still in flight.
  void drain_bands();
  /// Looks at the pointer and the cursor's image, for `draw_cursor_rows`.
  void prepare_cursor();
  void draw_cursor_rows(XImage& image, int first_row, int end_row);

  platform::x11::DisplayPtr dpy_;
  std::optional<ErrorTrap> trap_;  // catches whatever no narrower trap does
  Window root_ = 0;
  int event_fd_ = -1;
  int damage_event_ = 0;
  int xfixes_event_ = -1;
  int randr_event_ = -1;
  Damage damage_ = 0;
  /// Receives a monitor's damage so that it can be held against the
  /// monitor's rectangle (none without XFixes regions: all damage counts).
  XserverRegion damage_region_ = 0;
  bool closed_ = false;
  bool changed_ = false;
  ShmImage shm_;  // windows, and monitors read in one piece
  bool shared_pixmaps_ = false;
  std::vector<std::unique_ptr<ShmImage>> kept_;  // see kMaxKeptImages
  ShmImage* banded_ = nullptr;                   // the one of kept_ being read in bands
  // The monitor frame being read in bands: rows in, rows asked for (a band
  // in flight when more), and the errors of those requests.
  std::uint32_t band_rows_in_ = 0;
  std::uint32_t band_rows_asked_ = 0;
  std::optional<ErrorTrap> band_trap_;

  // A window.
  bool is_window_ = false;
  Window window_ = 0;
  Visual* visual_ = nullptr;
  int depth_ = 0;
  unsigned window_width_ = 0, window_height_ = 0;
  bool mapped_ = false;
  Pixmap pixmap_ = 0;
  bool pixmap_stale_ = true;

  // A monitor (none: the whole screen).
  std::optional<std::uint32_t> output_;
  Rect monitor_;
  bool geometry_stale_ = false;

  // The cursor.
  bool cursor_ = false;
  XFixesCursorImage* cursor_image_ = nullptr;
  bool cursor_stale_ = true;
  int pointer_x_ = INT_MIN, pointer_y_ = INT_MIN;  // in the captured area
};

tl::expected<std::unique_ptr<CaptureSource>, std::string> X11CaptureSource::open(
    const CaptureSessionOptions& options) {
  std::unique_ptr<X11CaptureSource> s(new X11CaptureSource());
  s->dpy_ = platform::x11::open_display();
  if (!s->dpy_) return tl::unexpected(std::string("cannot open the X display"));
  Display* dpy = s->dpy_.get();
  s->trap_.emplace(dpy);
  s->root_ = DefaultRootWindow(dpy);
  if (!XShmQueryExtension(dpy)) return tl::unexpected(std::string("the X server has no MIT-SHM extension"));
  int shm_major = 0, shm_minor = 0;
  Bool pixmaps = False;
  s->shared_pixmaps_ =
      XShmQueryVersion(dpy, &shm_major, &shm_minor, &pixmaps) && pixmaps && XShmPixmapFormat(dpy) == ZPixmap;
  int error_base = 0;
  if (!XDamageQueryExtension(dpy, &s->damage_event_, &error_base))
    return tl::unexpected(std::string("the X server has no DAMAGE extension"));
  s->event_fd_ = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
  if (s->event_fd_ < 0) return tl::unexpected(fmt::format("eventfd: {}", std::strerror(errno)));

  if (options.target && options.target->is_window()) {
    if (auto opened = s->open_window(options.target->handle); !opened) return tl::unexpected(opened.error());
  } else {
    std::optional<std::uint32_t> output;
    if (options.target) output = options.target->id;
    if (auto opened = s->open_monitor(output); !opened) return tl::unexpected(opened.error());
  }

  // Without XFixes the frames simply have no cursor.
  if (options.cursor_visible && XFixesQueryExtension(dpy, &s->xfixes_event_, &error_base)) {
    s->cursor_ = true;
    XFixesSelectCursorInput(dpy, s->root_, XFixesDisplayCursorNotifyMask);
  }
  XSync(dpy, False);
  return std::unique_ptr<CaptureSource>(std::move(s));
}

tl::expected<void, std::string> X11CaptureSource::open_window(std::uint64_t id) {
  Display* dpy = dpy_.get();
  is_window_ = true;
  window_ = static_cast<Window>(id);
  int event_base = 0, error_base = 0;
  if (!XCompositeQueryExtension(dpy, &event_base, &error_base))
    return tl::unexpected(std::string("the X server has no Composite extension"));
  ErrorTrap trap(dpy);
  XWindowAttributes attrs{};
  if (!XGetWindowAttributes(dpy, window_, &attrs) || trap.sync())
    return tl::unexpected(fmt::format("window {:#x} not found", id));
  XSelectInput(dpy, window_, StructureNotifyMask);
  XCompositeRedirectWindow(dpy, window_, CompositeRedirectAutomatic);
  damage_ = XDamageCreate(dpy, window_, XDamageReportNonEmpty);
  if (const int error = trap.sync()) return tl::unexpected(x_error("capturing the window", error));
  visual_ = attrs.visual;
  depth_ = attrs.depth;
  window_width_ = static_cast<unsigned>(attrs.width);
  window_height_ = static_cast<unsigned>(attrs.height);
  mapped_ = attrs.map_state == IsViewable;
  return {};
}

tl::expected<void, std::string> X11CaptureSource::open_monitor(std::optional<std::uint32_t> output) {
  Display* dpy = dpy_.get();
  output_ = output;
  int error_base = 0;
  if (XRRQueryExtension(dpy, &randr_event_, &error_base)) {
    XRRSelectInput(dpy, root_, RRScreenChangeNotifyMask | RRCrtcChangeNotifyMask | RROutputChangeNotifyMask);
    watch_monitor_definitions(dpy, root_);
  } else {
    randr_event_ = -1;
  }
  refresh_monitor();
  if (closed_) return tl::unexpected(fmt::format("monitor {} not found", output.value_or(0)));
  // Damage is watched on the whole screen; only what falls on the monitor
  // makes it read again.
  damage_ = XDamageCreate(dpy, root_, XDamageReportNonEmpty);
  int fixes_event = 0, fixes_major = 0, fixes_minor = 0;
  if (XFixesQueryExtension(dpy, &fixes_event, &error_base) && XFixesQueryVersion(dpy, &fixes_major, &fixes_minor) &&
      fixes_major >= 2)
    damage_region_ = XFixesCreateRegion(dpy, nullptr, 0);
  // A new damage object reports the whole screen once; the first frame is
  // read at once anyway.
  XDamageSubtract(dpy, damage_, 0, 0);
  return {};
}

X11CaptureSource::~X11CaptureSource() {
  if (dpy_) {
    Display* dpy = dpy_.get();
    if (damage_) XDamageDestroy(dpy, damage_);
    if (damage_region_) XFixesDestroyRegion(dpy, damage_region_);
    if (is_window_) {
      if (pixmap_) XFreePixmap(dpy, pixmap_);
      // Errors here (the window is gone) end in the source's trap.
      XCompositeUnredirectWindow(dpy, window_, CompositeRedirectAutomatic);
    }
    drain_bands();
    shm_.reset();
    kept_.clear();
    if (cursor_image_) XFree(cursor_image_);
    trap_.reset();
  }
  if (event_fd_ >= 0) ::close(event_fd_);
}

bool X11CaptureSource::refresh_monitor() {
  Rect rect;
  if (output_) {
    const auto monitors = platform::RandrMonitors().list();
    auto it = std::find_if(monitors.begin(), monitors.end(), [&](const auto& m) { return m.id == *output_; });
    if (it == monitors.end()) {
      closed_ = true;
      return false;
    }
    rect = Rect{it->x, it->y, it->width, it->height};
  } else {
    Display* dpy = dpy_.get();
    rect = Rect{0, 0, static_cast<unsigned>(DisplayWidth(dpy, DefaultScreen(dpy))),
                static_cast<unsigned>(DisplayHeight(dpy, DefaultScreen(dpy)))};
  }
  const bool changed = rect != monitor_;
  monitor_ = rect;
  return changed;
}

void X11CaptureSource::process_events() {
  Display* dpy = dpy_.get();
  bool damaged = false;
  while (XPending(dpy)) {
    XEvent ev;
    XNextEvent(dpy, &ev);
    if (ev.type == damage_event_ + XDamageNotify) {
      damaged = true;
    } else if (cursor_ && ev.type == xfixes_event_ + XFixesCursorNotify) {
      cursor_stale_ = true;
      changed_ = true;
    } else if (!is_window_ && randr_event_ >= 0 &&
               (ev.type == randr_event_ + RRScreenChangeNotify || ev.type == randr_event_ + RRNotify)) {
      XRRUpdateConfiguration(&ev);
      geometry_stale_ = true;
    } else if (!is_window_ && is_monitor_definition_change(ev, root_)) {
      geometry_stale_ = true;
    } else if (is_window_) {
      switch (ev.type) {
        case DestroyNotify:
          if (ev.xdestroywindow.window == window_) closed_ = true;
          break;
        case ConfigureNotify:
          if (ev.xconfigure.window == window_ && (static_cast<unsigned>(ev.xconfigure.width) != window_width_ ||
                                                  static_cast<unsigned>(ev.xconfigure.height) != window_height_)) {
            window_width_ = static_cast<unsigned>(ev.xconfigure.width);
            window_height_ = static_cast<unsigned>(ev.xconfigure.height);
            pixmap_stale_ = true;
            changed_ = true;
          }
          break;
        case MapNotify:
          if (ev.xmap.window == window_) {
            mapped_ = true;
            pixmap_stale_ = true;
            changed_ = true;
          }
          break;
        case UnmapNotify:
          if (ev.xunmap.window == window_) {
            mapped_ = false;
            pixmap_stale_ = true;
          }
          break;
        default: break;
      }
    }
  }
  if (damaged && take_damage()) changed_ = true;
  if (geometry_stale_) {
    geometry_stale_ = false;
    if (refresh_monitor()) changed_ = true;
  }
}

bool X11CaptureSource::take_damage() {
  Display* dpy = dpy_.get();
  // Empties the damage so that the next drawing reports again.
  if (!damage_region_) {
    XDamageSubtract(dpy, damage_, 0, 0);
    return true;
  }
  XDamageSubtract(dpy, damage_, 0, damage_region_);
  int count = 0;
  XRectangle* rects = XFixesFetchRegion(dpy, damage_region_, &count);
  const long left = monitor_.x, top = monitor_.y;
  const long right = left + static_cast<long>(monitor_.width), bottom = top + static_cast<long>(monitor_.height);
  bool touches = false;
  for (int i = 0; i < count && !touches; ++i) {
    const XRectangle& r = rects[i];
    touches = r.x < right && r.x + static_cast<long>(r.width) > left && r.y < bottom &&
              r.y + static_cast<long>(r.height) > top;
  }
  if (rects) XFree(rects);
  return touches;
}

bool X11CaptureSource::look_at_pointer() {
  Display* dpy = dpy_.get();
  Window root_ret = 0, child = 0;
  int root_x = 0, root_y = 0, win_x = 0, win_y = 0;
  unsigned mask = 0;
  ErrorTrap trap(dpy);
  if (!XQueryPointer(dpy, is_window_ ? window_ : root_, &root_ret, &child, &root_x, &root_y, &win_x, &win_y,
                     &mask) ||
      trap.error())
    return false;
  const int x = is_window_ ? win_x : root_x - monitor_.x;
  const int y = is_window_ ? win_y : root_y - monitor_.y;
  if (x == pointer_x_ && y == pointer_y_) return false;
  const int w = static_cast<int>(is_window_ ? window_width_ : monitor_.width);
  const int h = static_cast<int>(is_window_ ? window_height_ : monitor_.height);
  auto near = [&](int px, int py) {
    return px > -kCursorMargin && py > -kCursorMargin && px < w + kCursorMargin && py < h + kCursorMargin;
  };
  const bool relevant = near(x, y) || near(pointer_x_, pointer_y_);
  pointer_x_ = x;
  pointer_y_ = y;
  return relevant;
}

tl::expected<SourceEvent, std::string> X11CaptureSource::wait(Clock::time_point deadline) {
  Display* dpy = dpy_.get();
  for (;;) {
    process_events();
    if (closed_) return SourceEvent::Closed;
    if (cursor_ && look_at_pointer()) changed_ = true;
    if (changed_) {
      changed_ = false;
      return SourceEvent::Changed;
    }
    const auto now = Clock::now();
    if (now >= deadline) return SourceEvent::Timeout;
    auto timeout = std::chrono::ceil<std::chrono::milliseconds>(deadline - now);
    if (cursor_) timeout = std::min(timeout, kPointerPoll);
    // Flushing also reads what has arrived into Xlib's queue, where the
    // descriptor no longer shows it: wait only while that queue is empty.
    XFlush(dpy);
    if (XEventsQueued(dpy, QueuedAlready) > 0) continue;
    pollfd fds[2] = {{ConnectionNumber(dpy), POLLIN, 0}, {event_fd_, POLLIN, 0}};
    const int ready = ::poll(fds, 2, static_cast<int>(timeout.count()));
    if (ready < 0 && errno != EINTR) return tl::unexpected(fmt::format("poll: {}", std::strerror(errno)));
    if (fds[1].revents & POLLIN) {
      std::uint64_t count = 0;
      (void)!::read(event_fd_, &count, sizeof count);
      return SourceEvent::Timeout;
    }
    if (fds[0].revents & (POLLHUP | POLLERR)) return tl::unexpected(std::string("connection to the X server lost"));
  }
}

bool X11CaptureSource::window_exists() {
  ErrorTrap trap(dpy_.get());
  XWindowAttributes attrs{};
  return XGetWindowAttributes(dpy_.get(), window_, &attrs) && !trap.error();
}

tl::expected<Grab, std::string> X11CaptureSource::grab() {
  drain_bands();
  process_events();
  if (closed_) return Grab{GrabStatus::Closed, {}};
  return is_window_ ? grab_window() : grab_monitor();
}

tl::expected<Grab, std::string> X11CaptureSource::grab_window() {
  Display* dpy = dpy_.get();
  if (!mapped_) return Grab{GrabStatus::Skipped, {}};
  if (pixmap_stale_) {
    if (pixmap_) XFreePixmap(dpy, pixmap_);
    pixmap_ = 0;
    ErrorTrap trap(dpy);
    Pixmap named = XCompositeNameWindowPixmap(dpy, window_);
    Window root_ret = 0;
    int x = 0, y = 0;
    unsigned width = 0, height = 0, border = 0, depth = 0;
    const bool ok = XGetGeometry(dpy, named, &root_ret, &x, &y, &width, &height, &border, &depth);
    if (trap.sync() || !ok) {
      // Not viewable (yet), or gone.
      if (!window_exists()) return Grab{GrabStatus::Closed, {}};
      return Grab{GrabStatus::Skipped, {}};
    }
    pixmap_ = named;
    pixmap_stale_ = false;
    window_width_ = width;
    window_height_ = height;
  }
  if (!shm_.matches(window_width_, window_height_, depth_)) {
    if (auto made = shm_.create(dpy, visual_, depth_, window_width_, window_height_); !made)
      return tl::unexpected(made.error());
  }
  {
    ErrorTrap trap(dpy);
    const bool ok = XShmGetImage(dpy, pixmap_, shm_.image(), 0, 0, AllPlanes);
    if (trap.error() || !ok) {
      if (!window_exists()) return Grab{GrabStatus::Closed, {}};
      pixmap_stale_ = true;
      return Grab{GrabStatus::Skipped, {}};
    }
  }
  prepare_cursor();
  XImage* img = shm_.image();
  draw_cursor_rows(*img, 0, img->height);
  return Grab{GrabStatus::Frame, frame_of(*img)};
}

ShmImage* X11CaptureSource::free_kept_image() {
  Display* dpy = dpy_.get();
  const int screen = DefaultScreen(dpy);
  const int depth = DefaultDepth(dpy, screen);
  ShmImage* free = nullptr;
  for (auto& image : kept_) {
    if (image->kept_elsewhere()) continue;
    free = image.get();
    if (free->matches(monitor_.width, monitor_.height, depth) && free->pixmap()) return free;
  }
  if (!free) {
    if (kept_.size() >= kMaxKeptImages) return nullptr;
    free = kept_.emplace_back(std::make_unique<ShmImage>()).get();
  }
  if (!free->create(dpy, DefaultVisual(dpy, screen), depth, monitor_.width, monitor_.height, root_)) return nullptr;
  if (!free->pixmap()) {
    shared_pixmaps_ = false;
    return nullptr;
  }
  return free;
}

std::optional<Grab> X11CaptureSource::grab_monitor_in_bands() {
  Display* dpy = dpy_.get();
  const int screen = DefaultScreen(dpy);
  if (!shared_pixmaps_ || monitor_.width == 0 || monitor_.height == 0) return std::nullopt;
  // Copying from beyond the screen is no error, it leaves old pixels: such
  // a monitor takes the path that notices.
  if (monitor_.x < 0 || monitor_.y < 0 ||
      static_cast<long>(monitor_.x) + monitor_.width > static_cast<long>(DisplayWidth(dpy, screen)) ||
      static_cast<long>(monitor_.y) + monitor_.height > static_cast<long>(DisplayHeight(dpy, screen)))
    return std::nullopt;
  banded_ = free_kept_image();
  if (!banded_) return std::nullopt;
  prepare_cursor();
  band_trap_.emplace(dpy);
  band_rows_in_ = band_rows_asked_ = 0;
  if (fetch_rows(1) == 0) return std::nullopt;  // read again in one piece, which reports what failed
  XImage* img = banded_->image();
  Grab grab{GrabStatus::Frame, frame_of(*img)};
  grab.frame.rows_ready = [this](std::uint32_t rows) { return fetch_rows(rows); };
  grab.frame.memory = banded_->memory();
  return grab;
}

std::uint32_t X11CaptureSource::fetch_rows(std::uint32_t rows) {
  if (!band_trap_) return band_rows_in_;  // done, or failed (then 0)
  Display* dpy = dpy_.get();
  XImage* img = banded_->image();
  const auto height = static_cast<std::uint32_t>(img->height);
  const std::uint32_t band = (height + kMonitorBands - 1) / kMonitorBands;
  auto ask = [&] {
    const std::uint32_t n = std::min(band, height - band_rows_asked_);
    XCopyArea(dpy, root_, banded_->pixmap(), banded_->gc(), monitor_.x,
              monitor_.y + static_cast<int>(band_rows_asked_), monitor_.width, n, 0,
              static_cast<int>(band_rows_asked_));
    band_rows_asked_ += n;
  };
  while (band_rows_in_ < std::min(rows, height)) {
    // Every band the caller waits for is asked for at once.
    while (band_rows_asked_ < std::min(rows, height)) ask();
    if (band_trap_->sync()) {
      // Frames are read in one piece from now on; that path reports what fails.
      shared_pixmaps_ = false;
      band_trap_.reset();
      band_rows_in_ = band_rows_asked_ = 0;
      return 0;
    }
    const std::uint32_t first = band_rows_in_;
    band_rows_in_ = band_rows_asked_;
    // The next band is on its way while the caller reads this one.
    if (band_rows_in_ < height) {
      ask();
      XFlush(dpy);
    }
    draw_cursor_rows(*img, static_cast<int>(first), static_cast<int>(band_rows_in_));
  }
  if (band_rows_in_ >= height) band_trap_.reset();
  return band_rows_in_;
}

void X11CaptureSource::drain_bands() {
  // The trap's end waits for the band in flight.
  band_trap_.reset();
  band_rows_in_ = band_rows_asked_ = 0;
}

tl::expected<Grab, std::string> X11CaptureSource::grab_monitor() {
  if (auto banded = grab_monitor_in_bands()) return std::move(*banded);
  Display* dpy = dpy_.get();
  const int screen = DefaultScreen(dpy);
  for (int attempt = 0;; ++attempt) {
    if (monitor_.width == 0 || monitor_.height == 0) return Grab{GrabStatus::Skipped, {}};
    if (!shm_.matches(monitor_.width, monitor_.height, DefaultDepth(dpy, screen))) {
      if (auto made =
              shm_.create(dpy, DefaultVisual(dpy, screen), DefaultDepth(dpy, screen), monitor_.width, monitor_.height);
          !made)
        return tl::unexpected(made.error());
    }
    ErrorTrap trap(dpy);
    const bool ok = XShmGetImage(dpy, root_, shm_.image(), monitor_.x, monitor_.y, AllPlanes);
    const int error = trap.error();
    if (ok && !error) break;
    // The monitor may have moved or changed size meanwhile: look again once.
    const bool moved = refresh_monitor();
    if (closed_) return Grab{GrabStatus::Closed, {}};
    if (!moved || attempt > 0) return tl::unexpected(x_error("XShmGetImage", error ? error : BadImplementation));
  }
  prepare_cursor();
  XImage* img = shm_.image();
  draw_cursor_rows(*img, 0, img->height);
  return Grab{GrabStatus::Frame, frame_of(*img)};
}

void X11CaptureSource::prepare_cursor() {
  if (!cursor_) return;
  look_at_pointer();
  if (cursor_stale_) {
    if (cursor_image_) XFree(cursor_image_);
    ErrorTrap trap(dpy_.get());
    cursor_image_ = XFixesGetCursorImage(dpy_.get());
    cursor_stale_ = false;
  }
}

void X11CaptureSource::draw_cursor_rows(XImage& image, int first_row, int end_row) {
  if (!cursor_ || !cursor_image_ || pointer_x_ == INT_MIN) return;
  draw_cursor(*cursor_image_, pointer_x_ - cursor_image_->xhot, pointer_y_ - cursor_image_->yhot, image, first_row,
              end_row);
}

}  // namespace

tl::expected<std::unique_ptr<CaptureSource>, std::string> open_x11_source(const CaptureSessionOptions& options) {
  return X11CaptureSource::open(options);
}

}  // namespace kx::tarvel::gpu_capture
