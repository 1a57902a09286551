#include "usb_protocol_controller.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "device_provider.hpp"
#include "imu_bytes.hpp"
#include "log.hpp"
#include "packet_bytes.hpp"

namespace zembra::xr {
namespace {

using namespace std::chrono_literals;

// A provider whose command interface is a pair of in-memory queues.
class QueueProvider final : public XRDeviceProvider {
 public:
  void initialize(const char*, const char*) override {}
  void start() override {}
  void stop() override {}
  void shutdown() override {}
  int write(const std::uint8_t* data, std::uint32_t length) override {
    std::lock_guard lock(mutex_);
    written_.emplace_back(data, data + length);
    return static_cast<int>(length);
  }
  int read(std::uint8_t* buffer, int length) override {
    std::unique_lock lock(mutex_);
    if (!cv_.wait_for(lock, 50ms, [&] { return !input_.empty(); })) return 0;
    auto packet = std::move(input_.front());
    input_.pop_front();
    const int n = std::min<int>(length, static_cast<int>(packet.size()));
    std::copy(packet.begin(), packet.begin() + n, buffer);
    return n;
  }
  std::uint16_t packet_size() const override { return 64; }
  bool get_thread_ids(int*) override { return false; }

  void push(std::vector<std::uint8_t> packet) {
    packet.resize(64, 0);
    {
      std::lock_guard lock(mutex_);
      input_.push_back(std::move(packet));
    }
    cv_.notify_all();
  }
  std::size_t written() {
    std::lock_guard lock(mutex_);
    return written_.size();
  }

 private:
  std::mutex mutex_;
  std::condition_variable cv_;
  std::deque<std::vector<std::uint8_t>> input_;
  std::vector<std::vector<std::uint8_t>> written_;
};

std::vector<std::uint8_t> v2(std::uint16_t id, std::vector<std::uint8_t> payload) {
  return testing::v2_frame(0x10, id, payload);
}

std::vector<std::uint8_t> v1(std::uint16_t id, std::vector<std::uint8_t> payload, std::uint32_t fine = 0,
                             std::uint32_t coarse = 0) {
  return testing::v1_frame(id, payload, fine, coarse);
}

std::mutex g_mutex;
std::vector<std::pair<int, int>> g_states;
std::vector<std::vector<float>> g_raw;
std::vector<std::vector<std::uint64_t>> g_raw_times;

void on_state(int kind, int value) {
  std::lock_guard lock(g_mutex);
  g_states.emplace_back(kind, value);
}
void on_raw(const float* block, std::uint64_t t0, std::uint64_t t1, std::uint64_t t2) {
  std::lock_guard lock(g_mutex);
  g_raw.emplace_back(block, block + 10);
  g_raw_times.push_back({t0, t1, t2});
}

template <class F>
bool eventually(F&& condition) {
  const auto deadline = std::chrono::steady_clock::now() + 20s;
  while (std::chrono::steady_clock::now() < deadline) {
    {
      std::lock_guard lock(g_mutex);
      if (condition()) return true;
    }
    std::this_thread::sleep_for(2ms);
  }
  return false;
}

class ControllerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    set_log_level(0);
    std::lock_guard lock(g_mutex);
    g_states.clear();
    g_raw.clear();
    g_raw_times.clear();
  }
  void TearDown() override { set_log_level(2); }
  QueueProvider provider;
};

TEST_F(ControllerTest, CommandsAreRefusedUnlessStarted) {
  UsbProtocolController controller(&provider, 0, 100ms);
  EXPECT_FALSE(controller.ExecuteCommand(0x15, nullptr, 0));
  EXPECT_EQ(controller.ExecuteCommandWithResponse(0x05, nullptr, 0), nullptr);
  controller.Start();
  controller.Start();
  controller.SetCalibrationMode(true);
  EXPECT_FALSE(controller.ExecuteCommand(0x15, nullptr, 0));
  EXPECT_EQ(provider.written(), 0u);
  controller.SetCalibrationMode(false);
  controller.Stop();
  controller.Stop();
  EXPECT_FALSE(controller.ExecuteCommand(0x15, nullptr, 0));
  EXPECT_EQ(provider.written(), 0u);
}

TEST_F(ControllerTest, V2ReportsGoToStateCallbackAndImuPath) {
  UsbProtocolController controller(&provider, 1, 100ms);
  controller.SetStateCallback(on_state);
  controller.SetImuRawCallback(on_raw);
  controller.Start();
  provider.push(v2(0x7122, {5}));
  provider.push(v2(0x4122, {6}));  // class 4: ignored
  provider.push(v2(0x7124, {0x31, 0x01}));
  provider.push(v2(0x7124, {0x32}));  // too short
  provider.push(v2(0x7330, {4}));
  const float values[9] = {1, 2, 3, 4, 5, 6, 7, 8, 9};
  provider.push(v2(0x6309, testing::v2_0309(5, 1, 50, values, 7, 3)));
  provider.push(v2(0x6308, std::vector<std::uint8_t>(56, 0)));  // refused by the V2 IMU parser
  provider.push(v2(0x7201, {9}));  // packets are handled in order: this one comes last
  ASSERT_TRUE(eventually([] { return g_states.size() >= 5; }));
  std::lock_guard lock(g_mutex);
  EXPECT_EQ(g_states, (std::vector<std::pair<int, int>>{{0, 5}, {2, 0x31}, {4, 1}, {3, 4}, {1, 9}}));
  ASSERT_EQ(g_raw.size(), 1u);
  for (int i = 0; i < 9; ++i) EXPECT_EQ(g_raw[0][static_cast<std::size_t>(i)], values[i]);
  EXPECT_FLOAT_EQ(g_raw[0][9], 10.0f);
  EXPECT_EQ(static_cast<std::int64_t>(g_raw_times[0][0]), -2000 + 1000000);
  EXPECT_EQ(g_raw_times[0][1], 2000u + 1000000u);
}

TEST_F(ControllerTest, V2AcknowledgementClasses) {
  UsbProtocolController controller(&provider, 1, 30s);
  controller.Start();
  struct Case {
    std::uint16_t answer;
    std::vector<std::uint8_t> payload;
    bool success;
  };
  const Case cases[] = {{0x5122, {0, 3}, true}, {0x2122, {0}, true}, {0x2122, {1}, false}, {0xA122, {9}, true}};
  for (const Case& c : cases) {
    // The device answers once the command is on the wire.
    const std::size_t before = provider.written();
    std::thread answer([&] {
      while (provider.written() == before) std::this_thread::sleep_for(1ms);
      provider.push(v2(c.answer, c.payload));
    });
    auto ack = controller.ExecuteCommandWithResponse(0x3122, nullptr, 0);
    answer.join();
    ASSERT_NE(ack, nullptr);
    auto* p = dynamic_cast<ReceivePayload*>(ack->payload.get());
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p->success, c.success) << std::hex << c.answer;
    EXPECT_EQ(p->length, c.payload.size());
  }
}

TEST_F(ControllerTest, V1EventsMapDisplayModes) {
  UsbProtocolController controller(&provider, 0, 100ms);
  controller.SetStateCallback(on_state);
  controller.Start();
  provider.push(v1(0x0301, {4}));
  provider.push(v1(0x030D, {3}));
  provider.push(v1(0x030D, {5}));
  provider.push(v1(0x0303, {1}));  // not supported
  provider.push(v1(0x0304, {7}));
  ASSERT_TRUE(eventually([] { return g_states.size() >= 4; }));
  std::lock_guard lock(g_mutex);
  EXPECT_EQ(g_states, (std::vector<std::pair<int, int>>{{0, 4}, {2, 0x34}, {2, 0}, {1, 7}}));
}

TEST_F(ControllerTest, V1ImuReportsCarryDeviceTimes) {
  UsbProtocolController controller(&provider, 0, 100ms);
  controller.SetImuRawCallback(on_raw);
  const float values[9] = {0.5f, 1, 2, 3, 4, 5, 6, 7, 8};
  controller.ProcessImuData(v1(0x0309, testing::v1_0309(values, 10, 20, 30, 100), 1000, 2).data(), 64);
  // A report cut short after two payload bytes reads as zeros beyond them;
  // its CRC then differs, which is logged and tolerated.
  controller.ProcessImuData(v1(0x0309, testing::v1_0309(values, 1, 1, 1, 7), 5, 6).data(), 20);
  std::lock_guard lock(g_mutex);
  ASSERT_EQ(g_raw.size(), 2u);
  EXPECT_EQ(g_raw[0][0], 0.5f);
  EXPECT_FLOAT_EQ(g_raw[0][9], 20.0f);
  EXPECT_EQ(g_raw_times[0], (std::vector<std::uint64_t>{2990000, 2970000, 2000000}));
  EXPECT_EQ(g_raw[1], (std::vector<float>{0.5f, 0, 0, 0, 0, 0, 0, 0, 0, 0})) << "3F 00, then zeros";
  EXPECT_EQ(g_raw_times[1], (std::vector<std::uint64_t>{6005000, 6005000, 6000000})) << "stamps come before the cut";
}

// Callbacks that stop (and restart) the controller they are called from,
// as a host may do from its state callback.
std::atomic<UsbProtocolController*> g_controller{nullptr};
std::atomic<bool> g_restart{false};
void stop_from_callback(int kind, int value) {
  UsbProtocolController* controller = g_controller;
  controller->Stop();
  if (g_restart) controller->Start();
  on_state(kind, value);
}

TEST_F(ControllerTest, StopFromTheMonitoringThreadLeavesNoThreadBehind) {
  auto controller = std::make_unique<UsbProtocolController>(&provider, 1, 30s);
  g_controller = controller.get();
  g_restart = false;
  controller->SetStateCallback(stop_from_callback);
  controller->Start();
  provider.push(v2(0x7122, {5}));
  ASSERT_TRUE(eventually([] { return g_states.size() == 1; }));
  EXPECT_FALSE(controller->IsRunning());
  EXPECT_FALSE(controller->ExecuteCommand(0x0122, nullptr, 0)) << "stopped";
  // Started again from here: the stopped loop is joined, a new one reads.
  controller->Start();
  ASSERT_TRUE(controller->IsRunning());
  provider.push(v2(0x7122, {6}));
  ASSERT_TRUE(eventually([] { return g_states.size() == 2; }));
  // Destroyed after a stop from the callback: the owner joins the thread.
  controller.reset();
  std::lock_guard lock(g_mutex);
  EXPECT_EQ(g_states, (std::vector<std::pair<int, int>>{{0, 5}, {0, 6}}));
}

TEST_F(ControllerTest, StopAndStartFromTheMonitoringThreadKeepsReading) {
  UsbProtocolController controller(&provider, 1, 30s);
  g_controller = &controller;
  g_restart = true;
  controller.SetStateCallback(stop_from_callback);
  controller.Start();
  provider.push(v2(0x7122, {1}));
  provider.push(v2(0x7122, {2}));
  ASSERT_TRUE(eventually([] { return g_states.size() == 2; }));
  EXPECT_TRUE(controller.IsRunning());
  controller.Stop();
  EXPECT_FALSE(controller.IsRunning());
}

}  // namespace
}  // namespace zembra::xr
