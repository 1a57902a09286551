#include "capture_targets/capture_targets.hpp"

#include <algorithm>

namespace kx::capture_targets {

namespace {
bool contains_origin(const platform::MonitorInfo& m) {
  return m.x <= 0 && m.y <= 0 && 0 < static_cast<std::int64_t>(m.x) + m.width &&
         0 < static_cast<std::int64_t>(m.y) + m.height;
}
}  // namespace

CaptureTarget display_target(const platform::MonitorInfo& monitor) {
  CaptureTarget t;
  t.kind = CaptureTargetKind::Display;
  t.id = monitor.id;
  t.title = monitor.name;
  t.handle = monitor.id;
  t.size = Size{monitor.width, monitor.height};
  return t;
}

CaptureTargets::CaptureTargets(std::shared_ptr<platform::MonitorSource> monitors,
                               std::shared_ptr<platform::WindowSource> windows)
    : monitors_(std::move(monitors)), windows_(std::move(windows)) {}

CaptureTargets CaptureTargets::x11() {
  return CaptureTargets(std::make_shared<platform::RandrMonitors>(), std::make_shared<platform::X11Windows>());
}

std::vector<CaptureTarget> CaptureTargets::list_capture_targets() const {
  std::vector<CaptureTarget> out;
  for (const auto& m : monitors_->list()) out.push_back(display_target(m));
  for (const auto& w : windows_->list()) {
    CaptureTarget t;
    t.kind = CaptureTargetKind::Window;
    t.id = w.id;
    t.title = w.title;
    t.handle = w.id;
    t.size = Size{w.width, w.height};
    out.push_back(std::move(t));
  }
  return out;
}

std::optional<CaptureTarget> CaptureTargets::primary_display() const {
  const auto monitors = monitors_->list();
  auto it = std::find_if(monitors.begin(), monitors.end(), contains_origin);
  if (it == monitors.end()) it = std::find_if(monitors.begin(), monitors.end(), [](const auto& m) { return m.is_primary; });
  if (it == monitors.end()) it = monitors.begin();
  if (it == monitors.end()) return std::nullopt;
  return display_target(*it);
}

Size CaptureTargets::target_size(const CaptureTarget& target) const {
  if (target.is_window()) {
    if (auto s = windows_->size_of(target.id)) return Size{s->first, s->second};
    return Size{};
  }
  for (const auto& m : monitors_->list())
    if (m.id == target.id) return Size{m.width, m.height};
  return Size{};
}

Area CaptureTargets::target_area(const CaptureRequest& request) const {
  std::optional<CaptureTarget> target = request.target ? request.target : primary_display();
  return capture_targets::target_area(request, target ? target_size(*target) : Size{});
}

Size CaptureTargets::output_frame_size(const CaptureRequest& request) const {
  return capture_targets::output_frame_size(request.output_resolution, target_area(request));
}

}  // namespace kx::capture_targets
