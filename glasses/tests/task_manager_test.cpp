#include "task_manager.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>
#include <vector>

#include "log.hpp"

namespace zembra::xr {
namespace {

using namespace std::chrono_literals;

// Time given to a device that does answer: far beyond any scheduling delay,
// so a busy machine never turns an answer into a time-out. Only tests that
// expect a time-out use a short one.
constexpr auto kPatient = 30s;

// Answers each command from its own thread, as the USB monitor would:
// status byte 0 followed by the low byte of the command id, unless told to
// stay silent or to answer with another id.
class FakeDevice {
 public:
  explicit FakeDevice(TaskManager& manager) : manager_(manager), thread_([this] { run(); }) {}
  ~FakeDevice() {
    {
      std::lock_guard lock(mutex_);
      done_ = true;
    }
    cv_.notify_all();
    thread_.join();
  }

  TaskWork work() {
    return [this](int id, std::shared_ptr<Payload>) {
      std::lock_guard lock(mutex_);
      sent_.push_back(id);
      pending_.push_back(id);
      cv_.notify_all();
    };
  }

  void set_silent(bool silent) { silent_ = silent; }
  void set_status(std::uint8_t status) { status_ = status; }
  void set_answer_id(int id) { answer_id_ = id; }
  std::vector<int> sent() {
    std::lock_guard lock(mutex_);
    return sent_;
  }

 private:
  void run() {
    std::unique_lock lock(mutex_);
    for (;;) {
      cv_.wait(lock, [&] { return done_ || !pending_.empty(); });
      if (done_) return;
      const int id = pending_.front();
      pending_.pop_front();
      if (silent_) continue;
      const int answer = answer_id_ >= 0 ? answer_id_.load() : id;
      const std::uint8_t bytes[2] = {status_, static_cast<std::uint8_t>(id)};
      lock.unlock();
      manager_.postAck(static_cast<std::uint16_t>(answer), bytes, 2, is_v2_, true);
      lock.lock();
    }
  }

 public:
  std::atomic<bool> is_v2_{false};

 private:
  TaskManager& manager_;
  std::mutex mutex_;
  std::condition_variable cv_;
  std::deque<int> pending_;
  std::vector<int> sent_;
  bool done_ = false;
  std::atomic<bool> silent_{false};
  std::atomic<std::uint8_t> status_{0};
  std::atomic<int> answer_id_{-1};
  std::thread thread_;
};

class TaskManagerTest : public ::testing::Test {
 protected:
  void SetUp() override { set_log_level(0); }
  void TearDown() override { set_log_level(2); }
};

TEST_F(TaskManagerTest, ExecuteReportsTheStatusOfItsAcknowledgement) {
  TaskManager manager(kPatient);
  FakeDevice device(manager);
  EXPECT_TRUE(manager.execute(0x15, nullptr, device.work(), false));
  device.set_status(1);
  EXPECT_FALSE(manager.execute(0x15, nullptr, device.work(), false));
}

TEST_F(TaskManagerTest, SilentDeviceTimesOutAndTheNextCommandProceeds) {
  TaskManager manager(150ms);
  FakeDevice device(manager);
  device.set_silent(true);
  const auto start = std::chrono::steady_clock::now();
  auto response = manager.executeWithResponse(0x05, nullptr, device.work(), false);
  const auto elapsed = std::chrono::steady_clock::now() - start;
  EXPECT_GE(elapsed, 140ms);
  EXPECT_LT(elapsed, 2s);
  ASSERT_NE(response, nullptr);
  auto* payload = dynamic_cast<ReceivePayload*>(response->payload.get());
  ASSERT_NE(payload, nullptr);
  EXPECT_FALSE(payload->success);
  EXPECT_EQ(payload->length, 0);
  // The time-out frees the queue: the next command reaches the device.
  device.set_silent(false);
  manager.execute(0x06, nullptr, device.work(), false);
  EXPECT_EQ(device.sent(), (std::vector<int>{0x05, 0x06}));
}

TEST_F(TaskManagerTest, SubmittedCommandsReachTheDeviceInOrder) {
  TaskManager manager(kPatient);
  FakeDevice device(manager);
  manager.submit(1, nullptr, device.work(), false);
  manager.submit(2, nullptr, device.work(), false);
  manager.submit(3, nullptr, device.work(), false);
  // A synchronous command queued last completes only after the three.
  EXPECT_TRUE(manager.execute(4, nullptr, device.work(), false));
  EXPECT_EQ(device.sent(), (std::vector<int>{1, 2, 3, 4}));
}

TEST_F(TaskManagerTest, MatchingByIdV1AndByFunctionV2) {
  struct Case {
    bool v2;
    int sent;
    int answer;
    bool matches;
  };
  const Case cases[] = {
      {true, 0x3122, 0x5122, true},
      {true, 0x3122, 0x2122, true},
      {true, 0x3122, 0x5123, false},
      {false, 0x0015, 0x0016, false},
      {false, 0x0015, 0x0015, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.answer);
    // A mismatch can only end in a time-out, so only those wait briefly.
    TaskManager manager(c.matches ? std::chrono::milliseconds(kPatient) : 150ms);
    FakeDevice device(manager);
    device.is_v2_ = c.v2;
    device.set_answer_id(c.answer);
    EXPECT_EQ(manager.execute(c.sent, nullptr, device.work(), c.v2), c.matches);
  }
}

TEST_F(TaskManagerTest, AckWithoutStatusAndEmptyAck) {
  TaskManager manager(kPatient);
  const std::uint8_t one = 1;
  auto post = [&](const std::uint8_t* data, std::uint16_t n) {
    return [&manager, data, n](int id, std::shared_ptr<Payload>) {
      manager.postAck(static_cast<std::uint16_t>(0xA000 | (id & 0xFFF)), data, n, true, false);
    };
  };
  EXPECT_TRUE(manager.execute(0x0122, nullptr, post(&one, 1), true));
  EXPECT_FALSE(manager.execute(0x0122, nullptr, post(nullptr, 0), true));
}

TEST_F(TaskManagerTest, LateAckDoesNotSatisfyAnotherCommand) {
  TaskManager manager(100ms);
  FakeDevice device(manager);
  device.set_silent(true);
  EXPECT_FALSE(manager.execute(0x10, nullptr, device.work(), false));
  // The late answer to 0x10 arrives while 0x11 waits.
  const std::uint8_t ok = 0;
  auto late_then_nothing = [&](int, std::shared_ptr<Payload>) { manager.postAck(0x10, &ok, 1, false, true); };
  EXPECT_FALSE(manager.execute(0x11, nullptr, late_then_nothing, false));
}

TEST_F(TaskManagerTest, StrayAcknowledgementsAreDroppedNotKept) {
  TaskManager manager(kPatient);
  const std::uint8_t ok = 0;
  const std::uint8_t failed = 1;
  // A stray success for 0x12 with nothing awaited; acknowledgements are
  // handled in order, so it is gone once 0x13 has its own.
  manager.postAck(0x12, &ok, 1, false, true);
  auto answer = [&](std::uint16_t id, const std::uint8_t* status) {
    return [&manager, id, status](int, std::shared_ptr<Payload>) { manager.postAck(id, status, 1, false, true); };
  };
  EXPECT_TRUE(manager.execute(0x13, nullptr, answer(0x13, &ok), false));
  // A stray success for 0x10 ahead of the failure 0x11 waits for.
  auto stray_then_own = [&](int, std::shared_ptr<Payload>) {
    manager.postAck(0x10, &ok, 1, false, true);
    manager.postAck(0x11, &failed, 1, false, true);
  };
  EXPECT_FALSE(manager.execute(0x11, nullptr, stray_then_own, false));
  EXPECT_FALSE(manager.execute(0x12, nullptr, answer(0x12, &failed), false));
}

TEST_F(TaskManagerTest, WorkThatThrowsEndsItsTaskAtOnce) {
  TaskManager manager(kPatient);
  const auto start = std::chrono::steady_clock::now();
  EXPECT_FALSE(manager.execute(0x20, nullptr, [](int, std::shared_ptr<Payload>) { throw std::runtime_error("boom"); },
                               false));
  EXPECT_LT(std::chrono::steady_clock::now() - start, kPatient / 3);
}

TEST_F(TaskManagerTest, ConcurrentCallersEachGetTheirOwnAcknowledgement) {
  TaskManager manager(kPatient);
  FakeDevice device(manager);
  constexpr int kThreads = 6;
  constexpr int kPerThread = 25;
  std::atomic<int> wrong{0};
  std::vector<std::thread> callers;
  for (int t = 0; t < kThreads; ++t) {
    callers.emplace_back([&, t] {
      for (int i = 0; i < kPerThread; ++i) {
        const int id = 0x40 + t * kPerThread + i;
        auto ack = manager.executeWithResponse(id, std::make_shared<SendPayload>(nullptr, 0), device.work(), false);
        auto* p = ack ? dynamic_cast<ReceivePayload*>(ack->payload.get()) : nullptr;
        if (!p || !p->success || p->length != 2 || p->data[1] != static_cast<std::uint8_t>(id)) ++wrong;
      }
    });
  }
  for (auto& c : callers) c.join();
  EXPECT_EQ(wrong, 0);
  EXPECT_EQ(device.sent().size(), static_cast<std::size_t>(kThreads * kPerThread));
}

TEST_F(TaskManagerTest, DestroyingAnIdleOrBusyManagerIsPrompt) {
  // Neither waits out the acknowledgement time-out.
  const auto start = std::chrono::steady_clock::now();
  { TaskManager idle(kPatient); }
  EXPECT_LT(std::chrono::steady_clock::now() - start, kPatient / 3);

  // A caller waiting on a command in flight is released by destruction.
  auto manager = std::make_unique<TaskManager>(kPatient);
  TaskManager* raw = manager.get();
  std::atomic<bool> released{false};
  std::atomic<bool> in_work{false};
  std::thread caller([&] {
    EXPECT_FALSE(raw->execute(0x30, nullptr, [&](int, std::shared_ptr<Payload>) { in_work = true; }, false));
    released = true;
  });
  while (!in_work) std::this_thread::sleep_for(1ms);
  const auto stop_start = std::chrono::steady_clock::now();
  manager.reset();
  caller.join();
  EXPECT_TRUE(released);
  EXPECT_LT(std::chrono::steady_clock::now() - stop_start, kPatient / 3);
}

}  // namespace
}  // namespace zembra::xr
