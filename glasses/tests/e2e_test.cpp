// End-to-end: libglasses.so loaded with dlopen and driven only through its C
// exports, against simulated glasses of each device type.
#include <gtest/gtest.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "glasses_api.hpp"
#include "imu_bytes.hpp"
#include "sim_hidapi_control.h"
#include "vessa_vio/vessa_vio_test.h"

namespace {

using namespace std::chrono_literals;
using glasses_test::GlassesApi;
using Bytes = std::vector<std::uint8_t>;

GlassesApi& api() {
  static GlassesApi instance(GLASSES_SIM_LIBRARY);
  return instance;
}

// What the callbacks saw; they run on library threads.
struct Seen {
  std::mutex mutex;
  std::vector<std::vector<float>> raw;
  std::vector<std::vector<std::uint64_t>> raw_times;
  std::vector<std::vector<float>> poses;
  std::vector<std::uint64_t> pose_times;
  std::vector<std::pair<int, int>> states;
  std::vector<std::vector<float>> vessa_imu;
  int raw_thread = 0;
  std::vector<std::string> logs;
  void clear() {
    logs.clear();
    std::lock_guard lock(mutex);
    raw.clear();
    raw_times.clear();
    poses.clear();
    pose_times.clear();
    states.clear();
    vessa_imu.clear();
    raw_thread = 0;
  }
};
Seen g_seen;

int thread_id() { return static_cast<int>(syscall(SYS_gettid)); }

void on_raw(const float* block, std::uint64_t t0, std::uint64_t t1, std::uint64_t t2) {
  std::lock_guard lock(g_seen.mutex);
  if (g_seen.raw.size() >= 64) return;
  g_seen.raw.emplace_back(block, block + 10);
  g_seen.raw_times.push_back({t0, t1, t2});
  g_seen.raw_thread = thread_id();
}
void on_pose(const float* block, std::uint64_t t) {
  std::lock_guard lock(g_seen.mutex);
  if (g_seen.poses.size() >= 64) return;
  g_seen.poses.emplace_back(block, block + 7);
  g_seen.pose_times.push_back(t);
}
void on_state(int kind, int value) {
  std::lock_guard lock(g_seen.mutex);
  g_seen.states.emplace_back(kind, value);
}
void on_log(int level, const char* tag, const char* message) {
  std::lock_guard lock(g_seen.mutex);
  g_seen.logs.push_back(std::to_string(level) + " " + tag + " " + message);
}
void on_vessa_imu(const float* imu6, double) {
  std::lock_guard lock(g_seen.mutex);
  g_seen.vessa_imu.emplace_back(imu6, imu6 + 6);
}

template <class F>
bool eventually(F&& condition, std::chrono::milliseconds limit = 20s) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < deadline) {
    {
      std::lock_guard lock(g_seen.mutex);
      if (condition()) return true;
    }
    std::this_thread::sleep_for(2ms);
  }
  return false;
}

struct Sent {
  std::uint16_t id;
  Bytes payload;
  bool operator==(const Sent&) const = default;
};

std::ostream& operator<<(std::ostream& os, const Sent& s) {
  os << "0x" << std::hex << s.id << " [";
  for (auto b : s.payload) os << " " << static_cast<int>(b);
  return os << " ]" << std::dec;
}

std::vector<Sent> commands(int device, int from = 0) {
  std::vector<Sent> out;
  const int n = sim_hid_command_count(device);
  for (int i = from; i < n; ++i) {
    Sent s{};
    std::uint8_t payload[64];
    int length = sizeof payload;
    sim_hid_command(device, i, &s.id, payload, &length);
    s.payload.assign(payload, payload + std::min(length, 64));
    out.push_back(s);
  }
  return out;
}

Bytes packet(int device, int index) {
  Bytes out(64);
  const int n = sim_hid_command_packet(device, index, out.data(), 64);
  out.resize(static_cast<std::size_t>(std::max(n, 0)));
  return out;
}

class GlassesEndToEnd : public ::testing::Test {
 protected:
  void SetUp() override {
    api().xr_device_provider_set_log_level(0);
    sim_hid_reset();
    vessa_vio_test_reset();
    g_seen.clear();
  }
  void TearDown() override {
    if (handle) api().xr_device_provider_destroy(handle);
    api().xr_device_provider_set_log_level(2);
  }
  // Runs one call and returns the commands it sent.
  template <class F>
  std::vector<Sent> sent_by(int device, F&& call) {
    const int before = sim_hid_command_count(device);
    call();
    return commands(device, before);
  }
  void* handle = nullptr;
};

TEST_F(GlassesEndToEnd, ProductTableAndVersion) {
  auto& a = api();
  EXPECT_STREQ(a.GetVersionString(), "2.3.1");
  const std::pair<int, int> types[] = {{0x1101, 2}, {0x1201, 1}, {0x1151, 0}, {0x1011, 0}, {0x1300, 1}};
  for (auto [pid, type] : types) {
    void* h = a.xr_device_provider_create(pid);
    ASSERT_NE(h, nullptr);
    EXPECT_EQ(a.xr_device_provider_get_device_type(h), type) << std::hex << pid;
    a.xr_device_provider_destroy(h);
  }
  EXPECT_EQ(a.xr_device_provider_is_product_id_valid(0x1300), 0);
  EXPECT_EQ(a.xr_device_provider_is_product_id_valid(0x101B), 1);
  EXPECT_EQ(a.xr_device_provider_is_product_support_native_dof(0x1211), 1);
  EXPECT_EQ(a.xr_device_provider_is_product_support_native_dof(0x1121), 0);

  char name[16] = "unchanged";
  int length = 6;
  EXPECT_EQ(a.xr_device_provider_get_market_name(0x101B, name, &length), 0);
  EXPECT_STREQ(name, "Brisk");
  EXPECT_EQ(length, 5);
  char small[16] = "unchanged";
  length = 5;
  a.xr_device_provider_set_log_level(1);
  ASSERT_EQ(a.xr_device_provider_set_log_hook(on_log), 0);
  EXPECT_EQ(a.xr_device_provider_get_market_name(0x101B, small, &length), -1);
  ASSERT_EQ(a.xr_device_provider_set_log_hook(nullptr), 0);
  a.xr_device_provider_set_log_level(0);
  EXPECT_STREQ(small, "unchanged");
  EXPECT_EQ(length, 5);
  {
    std::lock_guard lock(g_seen.mutex);
    ASSERT_EQ(g_seen.logs.size(), 1u);
    EXPECT_EQ(g_seen.logs[0], "1 libglasses Buffer too small. Required: 6, Provided: 5");
  }
  length = 16;
  EXPECT_EQ(a.xr_device_provider_get_market_name(0x1300, name, &length), -1);
  EXPECT_EQ(a.xr_device_provider_get_market_name(0x1151, name, &length), 0);
  EXPECT_STREQ(name, "Pema Dovin");
  EXPECT_EQ(a.xr_device_provider_set_log_level(7), 0);
  EXPECT_EQ(a.xr_device_provider_get_log_level(), 3);
}

TEST_F(GlassesEndToEnd, FirstGenerationArvo) {
  auto& a = api();
  const int dev = sim_hid_plug(0x1011, SIM_PROTOCOL_V1);
  const float values[9] = {0.25f, -1.5f, 9.75f, 0.01f, -0.02f, 0.03f, 30.0f, -40.0f, 50.5f};
  const Bytes imu = zembra::xr::testing::v1_0309(values, 10, 20, 30, 100);
  sim_hid_set_imu_report(dev, 0x0309, imu.data(), static_cast<int>(imu.size()), 1000, 2);

  handle = a.xr_device_provider_create(0x1011);
  ASSERT_NE(handle, nullptr);
  ASSERT_EQ(a.xr_device_provider_register_state_callback(handle, on_state), 0);
  ASSERT_EQ(a.xr_device_provider_register_imu_raw_callback(handle, on_raw), 0);
  ASSERT_EQ(a.xr_device_provider_initialize(handle, nullptr, "/tmp"), 0);
  ASSERT_EQ(a.xr_device_provider_start(handle), 0);

  EXPECT_EQ(sent_by(dev, [&] { EXPECT_EQ(a.xr_device_provider_open_imu(handle, true, 2), 0); }),
            (std::vector<Sent>{{0x18, {2}}, {0x15, {1}}}));
  // The raw packet of the first command, byte for byte.
  const Bytes first = packet(dev, 0);
  ASSERT_EQ(first.size(), 64u);
  const Bytes head{0xFF, 0xFE, 0, 0, 13, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x18, 0, 0, 0, 2};
  EXPECT_TRUE(std::equal(head.begin() + 4, head.end(), first.begin() + 4));
  EXPECT_EQ(first[0], 0xFF);
  EXPECT_EQ(first[1], 0xFE);

  ASSERT_TRUE(eventually([] { return g_seen.raw.size() >= 3; }));
  {
    std::lock_guard lock(g_seen.mutex);
    for (int i = 0; i < 9; ++i) EXPECT_EQ(g_seen.raw[0][static_cast<std::size_t>(i)], values[i]) << i;
    EXPECT_FLOAT_EQ(g_seen.raw[0][9], 20.0f);
    EXPECT_EQ(g_seen.raw_times[0], (std::vector<std::uint64_t>{2990000, 2970000, 2000000}));
  }
  int ids[2] = {0, 0};
  ASSERT_EQ(a.xr_device_provider_get_thread_id(handle, ids), 0);
  EXPECT_GT(ids[0], 0);
  EXPECT_EQ(ids[1], -1);
  {
    std::lock_guard lock(g_seen.mutex);
    EXPECT_EQ(g_seen.raw_thread, ids[0]);
  }

  // Settings, each with the bytes it puts on the wire.
  EXPECT_EQ(a.xr_device_provider_get_brightness_level(handle), 3);
  EXPECT_EQ(sent_by(dev, [&] { EXPECT_EQ(a.xr_device_provider_set_brightness_level(handle, 5), 0); }),
            (std::vector<Sent>{{0x05, {}}, {0x06, {5, 0}}}));
  EXPECT_EQ(a.xr_device_provider_get_brightness_level(handle), 5);
  EXPECT_EQ(sent_by(dev, [&] { EXPECT_EQ(a.xr_device_provider_set_brightness_level(handle, 7), -1); }),
            (std::vector<Sent>{{0x05, {}}}));
  EXPECT_EQ(a.xr_device_provider_get_volume_level(handle), 4);
  EXPECT_EQ(sent_by(dev, [&] { EXPECT_EQ(a.xr_device_provider_set_volume_level(handle, 8), 0); }),
            (std::vector<Sent>{{0x33, {8, 0}}}));
  EXPECT_EQ(a.xr_device_provider_set_volume_level(handle, 12), -1);
  EXPECT_EQ(sent_by(dev, [&] { EXPECT_EQ(a.xr_device_provider_set_film_mode(handle, 0.7f), 0); }),
            (std::vector<Sent>{{0x0E, {1}}}));
  float film = -1;
  EXPECT_EQ(a.xr_device_provider_get_film_mode(handle, &film), 0);
  EXPECT_EQ(film, 1.0f);
  EXPECT_EQ(a.xr_device_provider_get_duty_cycle(handle), 50);
  EXPECT_EQ(sent_by(dev, [&] { EXPECT_EQ(a.xr_device_provider_set_duty_cycle(handle, 70), 0); }),
            (std::vector<Sent>{{0x0A, {70}}}));
  EXPECT_EQ(a.xr_device_provider_set_duty_cycle(handle, 0), -1);
  EXPECT_EQ(a.xr_device_provider_get_display_mode(handle), 0x31);
  EXPECT_EQ(sent_by(dev, [&] { EXPECT_EQ(a.xr_device_provider_set_display_mode(handle, 0x33), 0); }),
            (std::vector<Sent>{{0x08, {0x33}}}));
  EXPECT_EQ(a.xr_device_provider_set_display_mode(handle, 0x46), -1);
  EXPECT_EQ(sent_by(dev, [&] { EXPECT_EQ(a.xr_device_provider_switch_dimension(handle, 1), 0); }),
            (std::vector<Sent>{{0x07, {}}, {0x08, {0x32}}}));
  EXPECT_EQ(sent_by(dev, [&] { EXPECT_EQ(a.xr_device_provider_switch_dimension(handle, 1), 0); }),
            (std::vector<Sent>{{0x07, {}}}));

  char version[16];
  int length = sizeof version;
  EXPECT_EQ(a.xr_device_provider_get_glasses_version(handle, version, &length), 0);
  EXPECT_STREQ(version, "AR1.0");
  EXPECT_EQ(length, 5);
  length = 3;
  EXPECT_EQ(a.xr_device_provider_get_glasses_version(handle, version, &length), 0);
  EXPECT_STREQ(version, "AR");
  std::uint8_t hash[32] = {};
  EXPECT_EQ(a.xr_device_provider_get_sn_hash(handle, hash), 0);
  const std::uint8_t expected_hash[32] = {0x97, 0xb7, 0x55, 0x17, 0xa2, 0x0f, 0x25, 0xe5, 0x5e, 0xb3, 0xc1,
                                          0x9f, 0xbf, 0x88, 0xef, 0x8e, 0x4f, 0x9d, 0xf4, 0x84, 0x10, 0xc0,
                                          0x09, 0x37, 0xb0, 0x76, 0x99, 0x15, 0xc5, 0xc4, 0x89, 0x6c};
  EXPECT_EQ(std::memcmp(hash, expected_hash, 32), 0);
  EXPECT_EQ(a.xr_device_provider_native_get_mode(handle), -4);
  EXPECT_EQ(a.xr_device_provider_native_set_display_size(handle, 1), -4);

  // A state report of the glasses reaches the state callback.
  const std::uint8_t mode = 3;
  sim_hid_queue_packet(dev, SIM_IF_MCU, 0x030D, &mode, 1, 0, 0);
  ASSERT_TRUE(eventually([] { return !g_seen.states.empty(); }));
  {
    std::lock_guard lock(g_seen.mutex);
    EXPECT_EQ(g_seen.states[0], std::make_pair(2, 0x34));
  }

  EXPECT_EQ(sent_by(dev, [&] { EXPECT_EQ(a.xr_device_provider_close_imu(handle, true), 0); }),
            (std::vector<Sent>{{0x15, {0}}}));
  EXPECT_EQ(sim_hid_imu_streaming(dev), 0);
  EXPECT_EQ(a.xr_device_provider_stop(handle), 0);
  EXPECT_EQ(a.xr_device_provider_get_thread_id(handle, ids), -3);
  EXPECT_EQ(a.xr_device_provider_shutdown(handle), 0);
  a.xr_device_provider_destroy(handle);
  handle = nullptr;
  EXPECT_EQ(sim_hid_open_handles(), 0);
  EXPECT_EQ(sim_hid_init_calls(), 1);
  EXPECT_EQ(sim_hid_exit_calls(), 1);
}

TEST_F(GlassesEndToEnd, FirstGenerationPemaPoseStream) {
  auto& a = api();
  const int dev = sim_hid_plug(0x1121, SIM_PROTOCOL_V1);
  Bytes pose(36, 0);
  const float euler[3] = {0.1f, 0.2f, 0.3f};
  const float quat[4] = {0.9f, 0.1f, -0.2f, 0.3f};
  for (int i = 0; i < 3; ++i) zembra::xr::testing::put_be_float(pose, 4 * static_cast<std::size_t>(i), euler[i]);
  for (int i = 0; i < 4; ++i) zembra::xr::testing::put_be_float(pose, 20 + 4 * static_cast<std::size_t>(i), quat[i]);
  sim_hid_set_imu_report(dev, 0x0308, pose.data(), 36, 0, 7);

  handle = a.xr_device_provider_create(0x1121);
  ASSERT_EQ(a.xr_device_provider_register_imu_pose_callback(handle, on_pose), 0);
  ASSERT_EQ(a.xr_device_provider_initialize(handle, nullptr, nullptr), 0);
  ASSERT_EQ(a.xr_device_provider_start(handle), 0);
  EXPECT_EQ(sent_by(dev, [&] { EXPECT_EQ(a.xr_device_provider_open_imu(handle, false, 1), 0); }),
            (std::vector<Sent>{{0x18, {1}}, {0x15, {2}}}));
  ASSERT_TRUE(eventually([] { return !g_seen.poses.empty(); }));
  {
    std::lock_guard lock(g_seen.mutex);
    EXPECT_EQ(g_seen.poses[0], (std::vector<float>{0.1f, 0.2f, 0.3f, 0.9f, 0.1f, -0.2f, 0.3f}));
    EXPECT_EQ(g_seen.pose_times[0], 7000000u);
  }
  // Pema allows brightness 7.
  EXPECT_EQ(sent_by(dev, [&] { EXPECT_EQ(a.xr_device_provider_set_brightness_level(handle, 7), 0); }),
            (std::vector<Sent>{{0x05, {}}, {0x06, {7, 0}}}));
  EXPECT_EQ(sent_by(dev, [&] { EXPECT_EQ(a.xr_device_provider_close_imu(handle, true), 0); }),
            (std::vector<Sent>{{0x15, {0}}}));
  // Destroy without stop or shutdown still ends the reader and closes the device.
  a.xr_device_provider_destroy(handle);
  handle = nullptr;
  EXPECT_EQ(sim_hid_open_handles(), 0);
  EXPECT_EQ(sim_hid_exit_calls(), 1);
}

TEST_F(GlassesEndToEnd, SecondGenerationKorr) {
  auto& a = api();
  const int dev = sim_hid_plug(0x1201, SIM_PROTOCOL_V2);
  const float values[9] = {1.5f, 2.5f, -3.5f, 0.125f, 0.25f, -0.5f, 11, 12, 13};
  const Bytes imu = zembra::xr::testing::v2_0309(1000, 3, 50, values, 10, 20);
  sim_hid_set_imu_report(dev, 0x6309, imu.data(), static_cast<int>(imu.size()), 0, 0);

  handle = a.xr_device_provider_create(0x1201);
  ASSERT_EQ(a.xr_device_provider_register_state_callback(handle, on_state), 0);
  ASSERT_EQ(a.xr_device_provider_register_imu_raw_callback(handle, on_raw), 0);
  ASSERT_EQ(a.xr_device_provider_initialize(handle, nullptr, nullptr), 0);
  ASSERT_EQ(a.xr_device_provider_start(handle), 0);
  EXPECT_EQ(sent_by(dev, [&] { EXPECT_EQ(a.xr_device_provider_open_imu(handle, true, 2), 0); }),
            (std::vector<Sent>{{0x301, {1, 2}}}));
  EXPECT_EQ(packet(dev, 0), (Bytes{0x10, 0x00, 0x01, 0x03, 0x02, 0x00, 0x03, 0x00, 0x01, 0x02}));
  ASSERT_TRUE(eventually([] { return !g_seen.raw.empty(); }));
  {
    std::lock_guard lock(g_seen.mutex);
    for (int i = 0; i < 9; ++i) EXPECT_EQ(g_seen.raw[0][static_cast<std::size_t>(i)], values[i]) << i;
    EXPECT_FLOAT_EQ(g_seen.raw[0][9], 10.0f);
    EXPECT_EQ(g_seen.raw_times[0][0], 990000u + 3000000u);
    EXPECT_EQ(g_seen.raw_times[0][1], 980000u + 3000000u);
  }
  int ids[2] = {0, 0};
  ASSERT_EQ(a.xr_device_provider_get_thread_id(handle, ids), 0);
  EXPECT_GT(ids[0], 0);
  {
    std::lock_guard lock(g_seen.mutex);
    EXPECT_EQ(g_seen.raw_thread, ids[0]);  // the monitoring thread delivers V2 samples
  }

  EXPECT_EQ(a.xr_device_provider_get_brightness_level(handle), 3);
  EXPECT_EQ(sent_by(dev, [&] { EXPECT_EQ(a.xr_device_provider_set_brightness_level(handle, 8), 0); }),
            (std::vector<Sent>{{0x3122, {}}, {0x122, {8, 0}}}));
  EXPECT_EQ(a.xr_device_provider_get_brightness_level(handle), 8);
  EXPECT_EQ(sent_by(dev, [&] { EXPECT_EQ(a.xr_device_provider_set_volume_level(handle, 12), 0); }),
            (std::vector<Sent>{{0x201, {12, 0}}}));
  EXPECT_EQ(a.xr_device_provider_set_volume_level(handle, 16), -1);
  EXPECT_EQ(a.xr_device_provider_get_volume_level(handle), 12);
  EXPECT_EQ(sent_by(dev, [&] { EXPECT_EQ(a.xr_device_provider_set_film_mode(handle, 0.5f), 0); }),
            (std::vector<Sent>{{0x330, {4}}}));
  float film = -1;
  EXPECT_EQ(a.xr_device_provider_get_film_mode(handle, &film), 0);
  EXPECT_EQ(film, 0.5f);
  EXPECT_EQ(sent_by(dev, [&] { EXPECT_EQ(a.xr_device_provider_set_film_mode(handle, 1e-7f), 0); }),
            (std::vector<Sent>{{0x330, {0}}}));
  EXPECT_EQ(a.xr_device_provider_set_film_mode(handle, 1.5f), -1);
  EXPECT_EQ(sent_by(dev, [&] { EXPECT_EQ(a.xr_device_provider_set_duty_cycle(handle, 99), 0); }),
            (std::vector<Sent>{{0x125, {99}}}));

  // Native mode off: classic display mode works, native functions do not.
  EXPECT_EQ(a.xr_device_provider_native_get_mode(handle), 0);
  EXPECT_EQ(a.xr_device_provider_native_get_dof(handle), -4);
  EXPECT_EQ(a.xr_device_provider_get_display_mode(handle), 0x31);
  EXPECT_EQ(sent_by(dev, [&] { EXPECT_EQ(a.xr_device_provider_set_display_mode(handle, 0x34), 0); }),
            (std::vector<Sent>{{0x3140, {}}, {0x141, {0x34}}}));
  // Native mode on: the reverse.
  EXPECT_EQ(sent_by(dev, [&] { EXPECT_EQ(a.xr_device_provider_native_set_mode(handle, 1), 0); }),
            (std::vector<Sent>{{0x140, {1}}}));
  EXPECT_EQ(a.xr_device_provider_get_display_mode(handle), -4);
  EXPECT_EQ(a.xr_device_provider_switch_dimension(handle, 1), -4);
  EXPECT_EQ(a.xr_device_provider_native_get_dof(handle), 0);
  EXPECT_EQ(sent_by(dev, [&] { EXPECT_EQ(a.xr_device_provider_native_set_dof(handle, 1), 0); }),
            (std::vector<Sent>{{0x3140, {}}, {0x143, {1}}}));
  EXPECT_EQ(a.xr_device_provider_native_get_dof(handle), 1);
  EXPECT_EQ(sent_by(dev, [&] { EXPECT_EQ(a.xr_device_provider_native_recenter_dof(handle), 0); }),
            (std::vector<Sent>{{0x3140, {}}, {0x130, {0}}}));
  EXPECT_EQ(sent_by(dev, [&] { EXPECT_EQ(a.xr_device_provider_native_switch_dimension(handle, 1), 0); }),
            (std::vector<Sent>{{0x3140, {}}, {0x3142, {}}, {0x3140, {}}, {0x142, {0x37}}}));
  EXPECT_EQ(a.xr_device_provider_native_get_display_mode(handle), 0x37);
  EXPECT_EQ(a.xr_device_provider_native_set_display_mode(handle, 0x43), -1);
  EXPECT_EQ(sent_by(dev, [&] { EXPECT_EQ(a.xr_device_provider_native_set_side_mode(handle, 2), 0); }),
            (std::vector<Sent>{{0x3140, {}}, {0x144, {2}}}));
  EXPECT_EQ(a.xr_device_provider_native_get_side_mode(handle), 2);
  EXPECT_EQ(a.xr_device_provider_native_get_display_distance(handle), 5);
  EXPECT_EQ(a.xr_device_provider_native_set_display_distance(handle, 11), -1);
  EXPECT_EQ(sent_by(dev, [&] { EXPECT_EQ(a.xr_device_provider_native_set_display_distance(handle, 3), 0); }),
            (std::vector<Sent>{{0x3140, {}}, {0x127, {3}}}));
  EXPECT_EQ(a.xr_device_provider_native_get_display_size(handle), 2);
  EXPECT_EQ(a.xr_device_provider_native_set_display_size(handle, 5), -1);
  EXPECT_EQ(a.xr_device_provider_native_set_display_size(handle, 4), 0);

  char version[16];
  int length = sizeof version;
  EXPECT_EQ(a.xr_device_provider_get_glasses_version(handle, version, &length), 0);
  EXPECT_STREQ(version, "KR2.0");
  std::uint8_t hash[32] = {};
  EXPECT_EQ(a.xr_device_provider_get_sn_hash(handle, hash), 0);
  EXPECT_EQ(hash[0], 0xaf);
  EXPECT_EQ(hash[31], 0x11);

  const std::uint8_t report[2] = {0x31, 0x01};
  sim_hid_queue_packet(dev, 0, 0x7124, report, 2, 0, 0);
  ASSERT_TRUE(eventually([] { return g_seen.states.size() >= 2; }));
  {
    std::lock_guard lock(g_seen.mutex);
    EXPECT_EQ(g_seen.states[0], std::make_pair(2, 0x31));
    EXPECT_EQ(g_seen.states[1], std::make_pair(4, 1));
  }
  EXPECT_EQ(sent_by(dev, [&] { EXPECT_EQ(a.xr_device_provider_close_imu(handle, true), 0); }),
            (std::vector<Sent>{{0x301, {0, 0}}}));
  EXPECT_EQ(a.xr_device_provider_stop(handle), 0);
  EXPECT_EQ(a.xr_device_provider_shutdown(handle), 0);
  EXPECT_EQ(sim_hid_open_handles(), 0);
}

TEST_F(GlassesEndToEnd, VessaThroughTheVioLibrary) {
  auto& a = api();
  handle = a.xr_device_provider_create(0x1101);
  ASSERT_EQ(a.xr_device_provider_get_device_type(handle), 2);
  EXPECT_EQ(a.xr_device_provider_register_imu_raw_callback(handle, on_raw), -4);
  ASSERT_EQ(a.xr_device_provider_set_dof_type_vessa(handle, 0), 0);
  ASSERT_EQ(a.xr_device_provider_register_callbacks_vessa(handle, nullptr, nullptr,
                                                          reinterpret_cast<void*>(&on_vessa_imu), nullptr),
            0);
  // The status-report command goes to the absent glasses and times out; initialize still succeeds.
  ASSERT_EQ(a.xr_device_provider_initialize(handle, "extra: 1", nullptr), 0);
  char config[512];
  ASSERT_GT(vessa_vio_test_config(config, sizeof config), 0);
  EXPECT_STREQ(config,
               "imu_predict_max_ts: 0.05\nlog_level_private: SILENT\nfast_parallel_lk: on\nis_6dof: false\nextra: 1\n");
  EXPECT_GE(vessa_vio_test_calls("send_custom_data"), 1);
  ASSERT_EQ(a.xr_device_provider_start(handle), 0);
  EXPECT_EQ(vessa_vio_test_calls("start"), 1);
  EXPECT_EQ(vessa_vio_test_calls("resume"), 1);
  const float sample[6] = {1, 2, 3, 4, 5, 6};
  vessa_vio_test_emit_imu(sample, 0.5);
  {
    std::lock_guard lock(g_seen.mutex);
    ASSERT_EQ(g_seen.vessa_imu.size(), 1u);
    EXPECT_EQ(g_seen.vessa_imu[0], std::vector<float>(sample, sample + 6));
  }

  glasses_pose pose{};
  int status = -1;
  EXPECT_EQ(a.xr_device_provider_get_gl_pose_vessa(handle, &pose, 0.0, &status), -3);
  EXPECT_EQ(status, 1);
  EXPECT_EQ(a.xr_device_provider_reset_pose_vessa(handle), -3);
  const float identity[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0.5f, -1, 2, 1};
  vessa_vio_test_script_pose(identity, 4, 11, 12);
  EXPECT_EQ(a.xr_device_provider_get_gl_pose_vessa(handle, &pose, 0.016, &status), 0);
  EXPECT_EQ(status, 0);  // state 4 counts as tracking in 3DoF
  EXPECT_EQ(pose.position[0], 0.5f);
  EXPECT_EQ(pose.position[1], -1.0f);
  EXPECT_EQ(pose.position[2], 2.0f);
  EXPECT_EQ(pose.orientation[0], 1.0f);
  EXPECT_GT(vessa_vio_test_last_pose_time(), 0.016);
  EXPECT_EQ(a.xr_device_provider_reset_pose_vessa(handle), 0);
  EXPECT_EQ(a.xr_device_provider_reset_origin_vessa(handle, &pose), 0);
  EXPECT_EQ(a.xr_device_provider_reset_origin_vessa(handle, nullptr), -1);
  EXPECT_EQ(a.xr_device_provider_get_gl_pose_vessa(handle, nullptr, 0.0, nullptr), -1);
  int ids[2] = {};
  EXPECT_EQ(a.xr_device_provider_get_thread_id(handle, ids), 0);
  EXPECT_EQ(ids[0], 11);
  EXPECT_EQ(ids[1], 12);
  EXPECT_EQ(a.xr_device_provider_open_imu(handle, true, 2), -4);
  EXPECT_EQ(a.xr_device_provider_close_imu(handle, true), -4);

  EXPECT_EQ(a.xr_device_provider_stop(handle), 0);
  EXPECT_EQ(vessa_vio_test_calls("pause"), 1);
  EXPECT_EQ(vessa_vio_test_calls("stop"), 1);
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(a.xr_device_provider_shutdown(handle), 0);
  EXPECT_LT(std::chrono::steady_clock::now() - start, 500ms);
  EXPECT_EQ(vessa_vio_test_calls("release"), 1);
}

TEST_F(GlassesEndToEnd, AnswersWithAnotherChecksumAreLoggedAndTaken) {
  auto& a = api();
  struct Case {
    std::uint16_t product_id;
    int protocol;
    std::uint16_t query;
    const char* logged;
  };
  // The brightness answer [0, 9]: V1 CRC-16/XMODEM 0x0316 over bytes 4..19
  // (length 14, id 0x0005), V2 byte sum 0x0009; the glasses send them inverted.
  const Case cases[] = {
      {0x1011, SIM_PROTOCOL_V1, 0x0005, "1 libglasses UsbProtocolParser: CRC mismatch - calculated: 0x0316, packet: 0xFCE9"},
      {0x1201, SIM_PROTOCOL_V2, 0x3122,
       "1 libglasses UsbProtocolParserV2: Checksum mismatch - calculated: 0x0009, packet: 0xFFF6"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.product_id);
    sim_hid_reset();
    g_seen.clear();
    const int dev = sim_hid_plug(c.product_id, c.protocol);
    const std::uint8_t nine[2] = {0, 9};
    sim_hid_set_answer(dev, c.query, nine, 2);
    handle = a.xr_device_provider_create(c.product_id);
    ASSERT_EQ(a.xr_device_provider_initialize(handle, nullptr, nullptr), 0);
    sim_hid_damage_checksums(dev, 1);
    a.xr_device_provider_set_log_level(1);
    ASSERT_EQ(a.xr_device_provider_set_log_hook(on_log), 0);
    EXPECT_EQ(a.xr_device_provider_get_brightness_level(handle), 9);
    ASSERT_EQ(a.xr_device_provider_set_log_hook(nullptr), 0);
    a.xr_device_provider_set_log_level(0);
    {
      std::lock_guard lock(g_seen.mutex);
      EXPECT_NE(std::find(g_seen.logs.begin(), g_seen.logs.end(), c.logged), g_seen.logs.end());
    }
    a.xr_device_provider_destroy(handle);
    handle = nullptr;
  }
}

// A host that shuts the glasses down from its state callback (on the
// library's monitoring thread), then destroys the handle from its own.
std::atomic<void*> g_shutdown_handle{nullptr};
std::atomic<int> g_shutdown_result{1};
void shutdown_from_state(int kind, int value) {
  g_shutdown_result = api().xr_device_provider_shutdown(g_shutdown_handle);
  on_state(kind, value);
}

TEST_F(GlassesEndToEnd, ShutdownFromTheStateCallbackThenDestroy) {
  auto& a = api();
  const int dev = sim_hid_plug(0x1201, SIM_PROTOCOL_V2);
  handle = a.xr_device_provider_create(0x1201);
  g_shutdown_handle = handle;
  ASSERT_EQ(a.xr_device_provider_register_state_callback(handle, shutdown_from_state), 0);
  ASSERT_EQ(a.xr_device_provider_initialize(handle, nullptr, nullptr), 0);
  ASSERT_EQ(a.xr_device_provider_start(handle), 0);
  const std::uint8_t level = 4;
  sim_hid_queue_packet(dev, SIM_IF_MCU, 0x7122, &level, 1, 0, 0);
  ASSERT_TRUE(eventually([] { return !g_seen.states.empty(); }));
  EXPECT_EQ(g_shutdown_result, 0);
  EXPECT_TRUE(eventually([] { return sim_hid_open_handles() == 0; })) << "shutdown closed the glasses";
  EXPECT_EQ(a.xr_device_provider_get_brightness_level(handle), -3) << "commands refused after shutdown";
  a.xr_device_provider_destroy(handle);
  handle = nullptr;
  std::lock_guard lock(g_seen.mutex);
  EXPECT_EQ(g_seen.states, (std::vector<std::pair<int, int>>{{0, 4}}));
}

// The same from a raw IMU callback, which first-generation glasses call on
// the provider's IMU reading thread.
std::atomic<int> g_imu_shutdowns{0};
void shutdown_from_imu(const float* block, std::uint64_t t0, std::uint64_t t1, std::uint64_t t2) {
  if (g_imu_shutdowns++ == 0) g_shutdown_result = api().xr_device_provider_shutdown(g_shutdown_handle);
  on_raw(block, t0, t1, t2);
}

TEST_F(GlassesEndToEnd, ShutdownFromTheImuCallbackThenDestroy) {
  auto& a = api();
  const int dev = sim_hid_plug(0x1011, SIM_PROTOCOL_V1);
  const float values[9] = {0.25f, -1.5f, 9.75f, 0.01f, -0.02f, 0.03f, 30.0f, -40.0f, 50.5f};
  const Bytes imu = zembra::xr::testing::v1_0309(values, 10, 20, 30, 100);
  sim_hid_set_imu_report(dev, 0x0309, imu.data(), static_cast<int>(imu.size()), 1000, 2);
  g_imu_shutdowns = 0;
  g_shutdown_result = 1;
  handle = a.xr_device_provider_create(0x1011);
  g_shutdown_handle = handle;
  ASSERT_EQ(a.xr_device_provider_register_imu_raw_callback(handle, shutdown_from_imu), 0);
  ASSERT_EQ(a.xr_device_provider_initialize(handle, nullptr, nullptr), 0);
  ASSERT_EQ(a.xr_device_provider_start(handle), 0);
  ASSERT_EQ(a.xr_device_provider_open_imu(handle, true, 2), 0);
  ASSERT_TRUE(eventually([] { return !g_seen.raw.empty(); }));
  EXPECT_EQ(g_shutdown_result, 0);
  EXPECT_TRUE(eventually([] { return sim_hid_open_handles() == 0; })) << "both interfaces closed";
  a.xr_device_provider_destroy(handle);
  handle = nullptr;
  EXPECT_EQ(g_imu_shutdowns, 1) << "no sample after the shutdown";
}

TEST_F(GlassesEndToEnd, NullHandlesAndWrongDeviceTypes) {
  auto& a = api();
  int ids[2];
  float film;
  char text[8];
  int length = 8;
  std::uint8_t hash[32];
  glasses_pose pose;
  const int results[] = {
      a.xr_device_provider_initialize(nullptr, nullptr, nullptr),
      a.xr_device_provider_start(nullptr),
      a.xr_device_provider_stop(nullptr),
      a.xr_device_provider_shutdown(nullptr),
      a.xr_device_provider_get_device_type(nullptr),
      a.xr_device_provider_get_thread_id(nullptr, ids),
      a.xr_device_provider_register_state_callback(nullptr, on_state),
      a.xr_device_provider_register_imu_raw_callback(nullptr, on_raw),
      a.xr_device_provider_register_imu_pose_callback(nullptr, on_pose),
      a.xr_device_provider_register_callbacks_vessa(nullptr, nullptr, nullptr, nullptr, nullptr),
      a.xr_device_provider_set_dof_type_vessa(nullptr, 1),
      a.xr_device_provider_open_imu(nullptr, true, 2),
      a.xr_device_provider_close_imu(nullptr, true),
      a.xr_device_provider_reset_pose_vessa(nullptr),
      a.xr_device_provider_get_gl_pose_vessa(nullptr, &pose, 0, nullptr),
      a.xr_device_provider_get_brightness_level(nullptr),
      a.xr_device_provider_set_volume_level(nullptr, 1),
      a.xr_device_provider_get_film_mode(nullptr, &film),
      a.xr_device_provider_set_display_mode(nullptr, 0x31),
      a.xr_device_provider_get_glasses_version(nullptr, text, &length),
      a.xr_device_provider_get_sn_hash(nullptr, hash),
      a.xr_device_provider_native_get_mode(nullptr),
      a.xr_device_provider_native_set_display_size(nullptr, 1),
  };
  for (std::size_t i = 0; i < std::size(results); ++i) EXPECT_EQ(results[i], -1) << "call " << i;
  a.xr_device_provider_destroy(nullptr);

  handle = a.xr_device_provider_create(0x1011);
  EXPECT_EQ(a.xr_device_provider_register_callbacks_vessa(handle, nullptr, nullptr, nullptr, nullptr), -1);
  EXPECT_EQ(a.xr_device_provider_set_dof_type_vessa(handle, 1), -4);
  EXPECT_EQ(a.xr_device_provider_reset_pose_vessa(handle), -4);
  EXPECT_EQ(a.xr_device_provider_get_film_mode(handle, nullptr), -1);
  EXPECT_EQ(a.xr_device_provider_get_thread_id(handle, nullptr), -1);
  void* unknown = a.xr_device_provider_create(0x1300);
  EXPECT_EQ(a.xr_device_provider_set_display_mode(unknown, 0x31), -4);
  a.xr_device_provider_destroy(unknown);
}

TEST_F(GlassesEndToEnd, CommandsBeforeInitializeFailAtOnce) {
  auto& a = api();
  const int dev = sim_hid_plug(0x1201, SIM_PROTOCOL_V2);
  handle = a.xr_device_provider_create(0x1201);
  a.xr_device_provider_set_log_level(1);
  ASSERT_EQ(a.xr_device_provider_set_log_hook(on_log), 0);
  EXPECT_EQ(a.xr_device_provider_get_brightness_level(handle), -3);
  EXPECT_EQ(a.xr_device_provider_set_duty_cycle(handle, 10), -3);
  EXPECT_EQ(a.xr_device_provider_open_imu(handle, true, 2), -3);
  ASSERT_EQ(a.xr_device_provider_set_log_hook(nullptr), 0);
  a.xr_device_provider_set_log_level(0);
  EXPECT_EQ(a.xr_device_provider_get_thread_id(handle, nullptr), -1);
  int ids[2];
  EXPECT_EQ(a.xr_device_provider_get_thread_id(handle, ids), -3);
  // Each command is refused before it is queued, so none waits for an
  // acknowledgement, and nothing reaches the glasses.
  std::lock_guard lock(g_seen.mutex);
  EXPECT_EQ(std::count(g_seen.logs.begin(), g_seen.logs.end(),
                       "1 libglasses UsbProtocolController is not started, cannot execute command"),
            3);
  EXPECT_EQ(sim_hid_command_count(dev), 0);
}

TEST_F(GlassesEndToEnd, SilentDeviceTimesOutInBoundedTime) {
  auto& a = api();
  const int dev = sim_hid_plug(0x1011, SIM_PROTOCOL_V1);
  handle = a.xr_device_provider_create(0x1011);
  ASSERT_EQ(a.xr_device_provider_initialize(handle, nullptr, nullptr), 0);
  sim_hid_set_answering(dev, 0);
  auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(a.xr_device_provider_get_brightness_level(handle), -3);
  auto elapsed = std::chrono::steady_clock::now() - start;
  EXPECT_GE(elapsed, 900ms);
  EXPECT_LT(elapsed, 3s);
  start = std::chrono::steady_clock::now();
  EXPECT_EQ(a.xr_device_provider_set_volume_level(handle, 2), -3);
  EXPECT_EQ(a.xr_device_provider_open_imu(handle, true, 2), -3);
  EXPECT_LT(std::chrono::steady_clock::now() - start, 5s);
  // Arvo ignores the outcome of close.
  EXPECT_EQ(a.xr_device_provider_close_imu(handle, true), 0);

  // Garbage that is no packet at all is dropped.
  sim_hid_set_answering(dev, 1);
  const Bytes garbage{0x01, 0x02, 0x03};
  sim_hid_queue_raw(dev, SIM_IF_MCU, garbage.data(), 3);
  EXPECT_EQ(a.xr_device_provider_get_brightness_level(handle), 3);
  // A failure status from the glasses is -7.
  const std::uint8_t failure[2] = {1, 0};
  sim_hid_set_answer(dev, 0x09, failure, 2);
  EXPECT_EQ(a.xr_device_provider_get_duty_cycle(handle), -7);
  const std::uint8_t unprintable[3] = {0, 0x01, 0x7F};
  sim_hid_set_answer(dev, 0x10, unprintable, 3);
  std::uint8_t hash[32] = {0xEE};
  EXPECT_EQ(a.xr_device_provider_get_sn_hash(handle, hash), -99);
  EXPECT_EQ(hash[0], 0xEE);
}

TEST_F(GlassesEndToEnd, MissingDeviceFailsCommandsWithoutHanging) {
  auto& a = api();
  handle = a.xr_device_provider_create(0x1201);
  ASSERT_EQ(a.xr_device_provider_initialize(handle, nullptr, nullptr), 0);
  ASSERT_EQ(a.xr_device_provider_start(handle), 0);
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(a.xr_device_provider_get_brightness_level(handle), -3);
  EXPECT_LT(std::chrono::steady_clock::now() - start, 3s);
  EXPECT_EQ(a.xr_device_provider_shutdown(handle), 0);
  EXPECT_EQ(sim_hid_init_calls(), sim_hid_exit_calls());
}

TEST_F(GlassesEndToEnd, HidapiIsSharedByDevices) {
  auto& a = api();
  const int first = sim_hid_plug(0x1011, SIM_PROTOCOL_V1);
  const int second = sim_hid_plug(0x1201, SIM_PROTOCOL_V2);
  void* gen1 = a.xr_device_provider_create(0x1011);
  void* gen2 = a.xr_device_provider_create(0x1201);
  ASSERT_EQ(a.xr_device_provider_initialize(gen1, nullptr, nullptr), 0);
  ASSERT_EQ(a.xr_device_provider_initialize(gen2, nullptr, nullptr), 0);
  EXPECT_EQ(sim_hid_init_calls(), 1);
  EXPECT_EQ(a.xr_device_provider_shutdown(gen1), 0);
  EXPECT_EQ(sim_hid_exit_calls(), 0);
  EXPECT_EQ(a.xr_device_provider_get_volume_level(gen2), 4);
  EXPECT_EQ(a.xr_device_provider_shutdown(gen2), 0);
  EXPECT_EQ(sim_hid_exit_calls(), 1);
  a.xr_device_provider_destroy(gen1);
  a.xr_device_provider_destroy(gen2);
  EXPECT_EQ(sim_hid_command_count(first), 0);
  EXPECT_EQ(sim_hid_command_count(second), 1);
}

}  // namespace
