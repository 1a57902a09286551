// Zembra glasses end to end: a second-generation pair (protocol V2) on the
// simulated USB bus is detected by the renderer's bridge, driven through the
// glasses library this project builds, and its IMU samples come out of the
// bridge as a turning head pose.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <optional>
#include <random>
#include <string>
#include <thread>

#include "ar_bridge/ar_bridge.hpp"
#include "imu_bytes.hpp"
#include "sim_hidapi/sim_hidapi_control.h"

namespace {

using namespace std::chrono_literals;
using kx::ar_bridge::ArBridge;
using kx::ar_drivers::GlassesConfig;
using kx::ar_drivers::ZembraConfig;
namespace fe = kx::ar_driver_utils::events::fusion_event;
namespace ift = kx::ar_driver_utils::events::imu_filter_type;

class TempDir {
 public:
  TempDir() {
    std::random_device rd;
    path_ = std::filesystem::temp_directory_path() / ("kx_zembra_e2e_" + std::to_string(rd()) + std::to_string(rd()));
    std::filesystem::create_directories(path_);
  }
  ~TempDir() {
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
  }
  std::string str() const { return path_.string(); }

 private:
  std::filesystem::path path_;
};

/// Takes the bridge's events until `stop` says so or the deadline passes;
/// true when `stop` did.
template <class F>
bool drain_until(ArBridge& bridge, F&& stop, std::chrono::seconds limit = 30s) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < deadline) {
    auto event = bridge.events().recv_timeout(100ms);
    if (event) {
      if (stop(std::optional<fe::FusionEvent>(std::move(*event)))) return true;
    } else if (event.error() == kx::ChannelError::Disconnected) {
      return stop(std::optional<fe::FusionEvent>());
    }
  }
  return false;
}

}  // namespace

TEST(ZembraSdkEndToEnd, SecondGenerationSamplesTurnTheBridgesPose) {
  sim_hid_reset();
  const int device = sim_hid_plug(0x1201, SIM_PROTOCOL_V2);
  // Raw values d0..d8; the driver reads the gyroscope as (-d0, -d2, -d1), and
  // the fusion turns about Y by the third gyroscope component: d1 = -1 rad/s
  // turns the head to positive Y.
  const float values[9] = {0.0f, -1.0f, 0.0f, 0.0f, 0.0f, 9.81f, 0.0f, 0.0f, 0.0f};
  const auto report = zembra::xr::testing::v2_0309(1000, 3, 50, values, 10, 20);
  sim_hid_set_imu_report(device, 0x6309, report.data(), static_cast<int>(report.size()), 0, 0);

  TempDir storage;
  GlassesConfig config{ZembraConfig{.enable_6dof = false,
                                    .use_raw_imu_mode = false,
                                    .sdk_path = std::string(GLASSES_SIM_LIBRARY),
                                    .enable_stat = false},
                       false};
  // No device type: the bridge detects the glasses.
  ArBridge bridge = ArBridge::start(config, std::nullopt, storage.str(), ift::Plain{});

  std::optional<std::string> connected;
  std::optional<std::array<float, 4>> turned;
  int updates = 0;
  ASSERT_TRUE(drain_until(bridge, [&](const std::optional<fe::FusionEvent>& e) {
    if (!e) return true;
    if (const auto* c = std::get_if<fe::GlassConnected>(&*e)) connected = c->name;
    if (const auto* err = std::get_if<fe::Error>(&*e)) ADD_FAILURE() << err->message;
    if (const auto* u = std::get_if<fe::UpdateImu>(&*e)) {
      ++updates;
      if (u->orientation[1] > 0.1f) turned = u->orientation;
    }
    return turned.has_value();
  })) << "updates: " << updates;
  ASSERT_TRUE(connected);
  EXPECT_TRUE(connected->starts_with("Zembra Korr")) << *connected;
  ASSERT_TRUE(turned) << "no head turn after " << updates << " updates";
  // About Y only (tilted by the model's pitch adjustment about X).
  EXPECT_LT(std::abs((*turned)[2]), std::abs((*turned)[1]));
  EXPECT_GT(sim_hid_init_calls(), 0) << "the simulated bus served the process";
  EXPECT_EQ(sim_hid_imu_streaming(device), 1);

  bridge.shutdown();
  bool disconnected_event = false;
  EXPECT_TRUE(drain_until(bridge, [&](const std::optional<fe::FusionEvent>& e) {
    if (e && std::holds_alternative<fe::GlassDisconnected>(*e)) disconnected_event = true;
    return !e.has_value();
  })) << "the bridge thread ends";
  EXPECT_TRUE(disconnected_event);
  EXPECT_EQ(sim_hid_imu_streaming(device), 0) << "the IMU was closed";
  EXPECT_EQ(sim_hid_open_handles(), 0) << "the provider was shut down";
}
