#include "hand_detection/camera.hpp"

#include <algorithm>
#include <array>
#include <limits>
#include <optional>
#include <thread>

#include "base/log.hpp"

namespace kx::hand_detection::camera {

namespace {

constexpr const char* kLogTarget = "hand_detection::camera";

struct FrameSize {
  std::uint32_t width, height;
};
constexpr std::array<FrameSize, 3> kFrameSizes{{{1920, 1080}, {1280, 720}, {640, 480}}};

std::string ascii_lower(std::string_view s) {
  std::string out(s);
  for (auto& ch : out) {
    if (ch >= 'A' && ch <= 'Z') ch = static_cast<char>(ch - 'A' + 'a');
  }
  return out;
}

bool contains_any(const std::string& s, std::initializer_list<std::string_view> words) {
  return std::any_of(words.begin(), words.end(), [&](std::string_view w) { return s.find(w) != std::string::npos; });
}

/// An unsigned 32-bit decimal number with at most one leading '+'.
std::optional<std::uint32_t> parse_index(std::string_view s) {
  if (!s.empty() && s.front() == '+') s.remove_prefix(1);
  if (s.empty()) return std::nullopt;
  std::uint64_t v = 0;
  for (char ch : s) {
    if (ch < '0' || ch > '9') return std::nullopt;
    v = v * 10 + static_cast<std::uint64_t>(ch - '0');
    if (v > std::numeric_limits<std::uint32_t>::max()) return std::nullopt;
  }
  return static_cast<std::uint32_t>(v);
}

std::uint32_t saturating_area(std::uint32_t w, std::uint32_t h) {
  const std::uint64_t a = static_cast<std::uint64_t>(w) * h;
  return a > std::numeric_limits<std::uint32_t>::max() ? std::numeric_limits<std::uint32_t>::max()
                                                       : static_cast<std::uint32_t>(a);
}

}  // namespace

void CameraSystem::sleep(std::chrono::milliseconds duration) { std::this_thread::sleep_for(duration); }

bool is_builtin_camera_name(std::string_view name) {
  return contains_any(ascii_lower(name), {"integrated", "facetime", "built-in", "builtin", "built in", "infrared",
                                          "ir camera", "windows hello"});
}

bool is_external_camera_name(std::string_view name) {
  if (is_builtin_camera_name(name)) return false;
  const std::string n = ascii_lower(name);
  return contains_any(n, {"usb", "uvc", "external"}) || n.starts_with("logitech") || n.starts_with("elgato") ||
         contains_any(n, {"xreal", "zembra", "rokid", "brilliant labs"});
}

std::vector<CameraEntry> list_cameras(CameraSystem& cameras) {
  auto devices = cameras.list_devices();
  if (!devices) return {};
  std::stable_sort(devices->begin(), devices->end(), [](const DeviceInfo& a, const DeviceInfo& b) { return a.id < b.id; });
  std::vector<CameraEntry> out;
  for (std::size_t k = 0; k < devices->size(); ++k) {
    const auto& name = (*devices)[k].name;
    out.push_back({name, static_cast<std::uint32_t>(k), is_external_camera_name(name)});
  }
  return out;
}

std::vector<std::uint32_t> candidate_indices(CameraSystem& cameras, std::string_view device) {
  if (auto n = parse_index(device)) return {*n};
  for (std::string_view prefix : {std::string_view("/dev/video"), std::string_view("video")}) {
    if (device.starts_with(prefix)) {
      if (auto n = parse_index(device.substr(prefix.size()))) return {*n};
    }
  }
  if (ascii_lower(device) != "usb") return {0};

  const auto list = list_cameras(cameras);
  std::vector<std::uint32_t> out;
  if (list.empty()) {
    for (std::uint32_t i = 1; i < 16; ++i) out.push_back(i);
    out.push_back(0);
    return out;
  }
  const bool any_external = std::any_of(list.begin(), list.end(), [](const CameraEntry& e) { return e.external; });
  if (any_external) {
    for (const auto& e : list)
      if (e.external) out.push_back(e.index);
    for (const auto& e : list)
      if (!e.external) out.push_back(e.index);
    return out;
  }
  bool index0_plain = false;
  for (const auto& e : list) {
    if (is_builtin_camera_name(e.name)) continue;
    if (e.index == 0) {
      index0_plain = true;
      continue;
    }
    out.push_back(e.index);
  }
  if (index0_plain) out.push_back(0);
  for (const auto& e : list)
    if (is_builtin_camera_name(e.name)) out.push_back(e.index);
  return out;
}

tl::expected<HandCamera, HandDetectionError> open_hand_camera(CameraSystem& cameras, std::string_view device) {
  using std::chrono::milliseconds;
  for (std::uint32_t index : candidate_indices(cameras, device)) {
    auto handle = cameras.open(index);
    if (!handle) continue;
    CameraHandle& cam = **handle;
    std::uint32_t best_w = 0, best_h = 0;
    FrameSize best_size{0, 0};
    for (const auto& size : kFrameSizes) {
      if (!cam.set_resolution(size.width, size.height)) continue;
      cameras.sleep(milliseconds(150));
      Mat image;
      bool got = false;
      for (int attempt = 0; attempt < 8; ++attempt) {
        auto r = cam.read_frame(image);
        if (!r) break;
        if (*r && !image.data.empty() && image.rows > 0 && image.cols >= 1) {
          got = true;
          break;
        }
        cameras.sleep(milliseconds(40));
      }
      if (!got) continue;
      const auto c = static_cast<std::uint32_t>(image.cols), r = static_cast<std::uint32_t>(image.rows);
      if (saturating_area(c, r) > saturating_area(best_w, best_h)) {
        best_w = c;
        best_h = r;
        best_size = size;
      }
      if (size.width >= 1280 && c >= 1280) break;
    }
    if (best_w != 0) {
      (void)cam.set_resolution(best_size.width, best_size.height);
      cameras.sleep(milliseconds(100));
    }
    KX_INFO(kLogTarget, "Camera opened on index {} at {}x{}", index, best_w, best_h);
    return HandCamera{std::move(*handle), best_w, best_h, index};
  }
  return tl::unexpected(HandDetectionError::message("no camera opened for device " + std::string(device) +
                                                    "; try another index or `usb`"));
}

tl::expected<bool, HandDetectionError> read_frame(HandCamera& camera, Mat& image) {
  if (!camera.camera) return tl::unexpected(HandDetectionError::vision("Camera not opened"));
  auto r = camera.camera->read_frame(image);
  if (!r) return tl::unexpected(HandDetectionError::vision(r.error()));
  return *r;
}

std::vector<std::uint8_t> bgr_to_rgba(const Mat& image) {
  std::vector<std::uint8_t> out;
  if (image.rows < 1 || image.cols < 1) return out;
  const auto rows = static_cast<std::size_t>(image.rows), cols = static_cast<std::size_t>(image.cols);
  out.reserve(4 * rows * cols);
  for (std::size_t y = 0; y < rows; ++y) {
    const std::size_t start = y * image.step;
    if (start > image.data.size() || image.data.size() - start < cols * 3) break;
    const std::uint8_t* p = image.data.data() + start;
    for (std::size_t x = 0; x < cols; ++x, p += 3) {
      out.push_back(p[2]);
      out.push_back(p[1]);
      out.push_back(p[0]);
      out.push_back(255);
    }
  }
  return out;
}

}  // namespace kx::hand_detection::camera
