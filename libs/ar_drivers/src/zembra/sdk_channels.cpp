#include "sdk_channels.hpp"

#include <algorithm>
#include <array>
#include <chrono>
#include <limits>
#include <mutex>
#include <utility>

#include "base/log.hpp"

namespace kx::ar_drivers::zembra {
namespace {

constexpr const char* kTarget = "ar_drivers::zembra";

struct Slot {
  bool busy = false;
  std::shared_ptr<ZembraSink> sink;
};

std::mutex g_slots_mutex;
std::array<Slot, kZembraCallbackSlots> g_slots;  // guarded by g_slots_mutex

std::shared_ptr<ZembraSink> sink_of(std::size_t slot) {
  std::lock_guard lock(g_slots_mutex);
  return g_slots[slot].sink;
}

/// Microseconds since the Unix epoch by the system clock; 0 before it.
std::uint64_t now_micros() {
  const auto since = std::chrono::system_clock::now().time_since_epoch();
  const auto us = std::chrono::duration_cast<std::chrono::microseconds>(since).count();
  return us > 0 ? static_cast<std::uint64_t>(us) : 0;
}

/// Sends an `ImuSample` stamped with the current time.
void push_zembra_sample(std::size_t slot, glm::vec3 accelerometer, glm::vec3 gyroscope, glm::vec3 magnetometer) {
  auto sink = sink_of(slot);
  if (!sink) return;
  glasses_event::ImuSample sample;
  sample.timestamp = now_micros();
  sample.accelerometer = accelerometer;
  sample.gyroscope = gyroscope;
  // NaN compares unequal to zero, so it counts as a reading.
  if (magnetometer.x != 0.0f || magnetometer.y != 0.0f || magnetometer.z != 0.0f) sample.magnetometer = magnetometer;
  push_zembra_event(*sink, sample);
}

/// The library's time stamp in whole units, saturating; NaN gives 0.
std::uint64_t saturate_u64(double value) {
  if (!(value > 0.0)) return 0;
  if (value >= 18446744073709551615.0) return std::numeric_limits<std::uint64_t>::max();
  return static_cast<std::uint64_t>(value);
}

template <std::size_t S>
void imu_raw(const float* d, std::uint64_t, std::uint64_t, std::uint64_t) noexcept {
  if (!d) return;
  push_zembra_sample(S, {d[3], d[4], d[5]}, {d[1], -d[0], d[2]}, {d[6], d[7], d[8]});
}

template <std::size_t S>
void gen2_imu(const float* d, std::uint64_t, std::uint64_t, std::uint64_t) noexcept {
  if (!d) return;
  push_zembra_sample(S, {d[3], d[4], d[5]}, {-d[0], -d[2], -d[1]}, {d[6], d[7], d[8]});
}

template <std::size_t S>
void imu_pose(const float* d, std::uint64_t) noexcept {
  if (!d) return;
  auto sink = sink_of(S);
  if (!sink) return;
  // d0..d2 are Euler angles of the same orientation; the quaternion is used.
  push_zembra_event(*sink, glasses_event::AbsolutePose{std::nullopt, glm::quat(d[3], -d[5], d[6], -d[4])});
}

template <std::size_t S>
void vessa_imu(const float* f, double) noexcept {
  if (!f) return;
  push_zembra_sample(S, {f[0], f[1], f[2]}, {f[3], f[4], f[5]}, glm::vec3(0.0f));
}

template <std::size_t S>
void vessa_camera(const std::uint8_t* left, const std::uint8_t* right, double timestamp, int width,
                  int height) noexcept {
  if (!left || width <= 0 || height <= 0) return;
  auto sink = sink_of(S);
  if (!sink || sink->retired.load()) return;
  const std::size_t w = static_cast<std::size_t>(std::max(width / 3, 1));
  const std::size_t h = static_cast<std::size_t>(std::max(height / 3, 1));
  const std::size_t n = w * 3 * h;
  camera_image::Stereo image;
  image.left.assign(left, left + n);
  if (right) image.right.assign(right, right + n);
  CameraFrame frame{std::move(image), static_cast<std::uint32_t>(w), static_cast<std::uint32_t>(h),
                    saturate_u64(timestamp)};
  auto sent = sink->camera.send(std::move(frame));
  if (!sent && !sink->retired.load())
    KX_ERROR(kTarget, "Error sending camera data: {}", kx::to_string(sent.error().kind));
}

template <std::size_t S>
ZembraCallbacks callbacks_for() {
  return ZembraCallbacks{&imu_raw<S>, &gen2_imu<S>, &imu_pose<S>, reinterpret_cast<void*>(&vessa_imu<S>),
                         reinterpret_cast<void*>(&vessa_camera<S>)};
}

template <std::size_t... S>
std::array<ZembraCallbacks, sizeof...(S)> make_callback_table(std::index_sequence<S...>) {
  return {callbacks_for<S>()...};
}

const std::array<ZembraCallbacks, kZembraCallbackSlots> kCallbacks =
    make_callback_table(std::make_index_sequence<kZembraCallbackSlots>{});

}  // namespace

std::optional<std::size_t> acquire_callback_slot() {
  std::lock_guard lock(g_slots_mutex);
  for (std::size_t i = 0; i < g_slots.size(); ++i) {
    if (g_slots[i].busy) continue;
    g_slots[i].busy = true;
    g_slots[i].sink.reset();
    return i;
  }
  return std::nullopt;
}

void release_callback_slot(std::size_t slot) {
  std::lock_guard lock(g_slots_mutex);
  g_slots[slot].busy = false;
  g_slots[slot].sink.reset();
}

const ZembraCallbacks& callbacks_of(std::size_t slot) { return kCallbacks[slot]; }

ZembraChannels open_zembra_channels(std::size_t slot) {
  auto [event_tx, event_rx] = kx::bounded<GlassesEvent>(kZembraChannelCapacity);
  auto [camera_tx, camera_rx] = kx::bounded<CameraFrame>(kZembraChannelCapacity);
  auto sink = std::make_shared<ZembraSink>();
  sink->events = std::move(event_tx);
  sink->camera = std::move(camera_tx);
  {
    std::lock_guard lock(g_slots_mutex);
    g_slots[slot].sink = sink;
  }
  return ZembraChannels{slot, std::move(sink), std::move(event_rx), std::move(camera_rx)};
}

void retire_zembra_channels(ZembraChannels& channels) {
  if (!channels.sink) return;
  channels.sink->retired.store(true);
  {
    std::lock_guard lock(g_slots_mutex);
    if (g_slots[channels.slot].sink == channels.sink) g_slots[channels.slot].sink.reset();
  }
  // Closing the receivers wakes every sender waiting on a full channel.
  channels.events = kx::Receiver<GlassesEvent>();
  channels.camera = kx::Receiver<CameraFrame>();
  channels.sink.reset();
}

void push_zembra_event(ZembraSink& sink, GlassesEvent event) {
  if (sink.retired.load()) return;
  auto sent = sink.events.send(std::move(event));
  if (!sent && !sink.retired.load()) KX_ERROR(kTarget, "Error sending event: {}", kx::to_string(sent.error().kind));
}

}  // namespace kx::ar_drivers::zembra
