// Serialises the commands of one device and pairs each with its
// acknowledgement: one command in flight, 1 s for its acknowledgement.
//
// Thread: a send worker runs each task's work and waits for the matching
// acknowledgement; a receive worker takes acknowledgements posted by the
// USB monitoring thread and hands them to the send worker. Callers may
// submit from any thread.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <thread>

namespace zembra::xr {

struct Payload {
  virtual ~Payload() = default;
};

struct SendPayload final : Payload {
  SendPayload(const std::uint8_t* bytes, std::uint16_t size);
  std::unique_ptr<std::uint8_t[]> data;  // null when empty
  std::uint16_t length = 0;
};

struct ReceivePayload final : Payload {
  ReceivePayload(bool ok, const std::uint8_t* bytes, std::uint16_t size);
  bool success = false;
  std::unique_ptr<std::uint8_t[]> data;  // null when empty
  std::uint16_t length = 0;
};

struct Message {
  std::int32_t msgId = -1;  // -1 marks the stop sentinel
  std::shared_ptr<Payload> payload;
  bool isV2 = false;
};

using TaskWork = std::function<void(int, std::shared_ptr<Payload>)>;

struct Task {
  int id = -1;  // -1 marks the stop sentinel
  std::shared_ptr<Message> message;
  // Fulfilled with the acknowledgement of this very task (the failure
  // acknowledgement on time-out, null when the queue stopped), so a waiting
  // caller never loses it to the next task.
  std::promise<std::shared_ptr<Message>> done;
  std::function<void()> work;
};

template <class T>
class BlockingQueue {
 public:
  explicit BlockingQueue(std::size_t capacity = 0) : capacity_(capacity) {}
  // Both pushes notify while holding the lock: a caller blocked on a task it
  // pushed may be released by the owner's destruction, so once the lock is
  // given up the pusher must not touch the queue again.
  //
  // False when a bounded queue is full (the item is dropped).
  bool push(std::shared_ptr<T> item) {
    std::lock_guard lock(mutex_);
    if (capacity_ != 0 && items_.size() >= capacity_) return false;
    items_.push_back(std::move(item));
    cv_.notify_one();
    return true;
  }
  // Like push, but never refused (the stop sentinel).
  void push_always(std::shared_ptr<T> item) {
    std::lock_guard lock(mutex_);
    items_.push_back(std::move(item));
    cv_.notify_one();
  }
  std::shared_ptr<T> pop() {
    std::unique_lock lock(mutex_);
    cv_.wait(lock, [&] { return !items_.empty(); });
    auto item = std::move(items_.front());
    items_.pop_front();
    return item;
  }

 private:
  std::mutex mutex_;
  std::condition_variable cv_;
  std::deque<std::shared_ptr<T>> items_;  // guarded by mutex_
  std::size_t capacity_;
};

class SendQueue {
 public:
  explicit SendQueue(std::chrono::milliseconds ack_timeout) : ack_timeout_(ack_timeout) {}
  ~SendQueue();
  void start();
  void stop();
  void submitTask(std::shared_ptr<Task> task);
  bool executeTask(std::shared_ptr<Task> task);
  std::shared_ptr<Message> executeTaskWithResponse(std::shared_ptr<Task> task);
  void onAck(std::shared_ptr<Message> message);

 private:
  void processLoop();
  std::shared_ptr<Message> waitFor(std::shared_ptr<Task> task);

  std::atomic<bool> running_{false};
  BlockingQueue<Task> tasks_;
  std::chrono::milliseconds ack_timeout_;
  std::mutex ackMutex_;
  std::condition_variable ackCv_;
  std::uint32_t waitingMsgId_ = 0;        // guarded by ackMutex_
  bool waitingForAck_ = false;            // guarded by ackMutex_
  std::shared_ptr<Message> ack_;          // guarded by ackMutex_
  std::thread worker_;
};

class ReceiveQueue {
 public:
  explicit ReceiveQueue(SendQueue* send_queue) : sendQueue_(send_queue) {}
  ~ReceiveQueue();
  void start();
  void stop();
  void post(std::shared_ptr<Message> message);

 private:
  void processLoop();

  // Acknowledgements come from the device: a flooding device must not grow
  // memory without bound.
  static constexpr std::size_t kCapacity = 1024;
  std::atomic<bool> running_{false};
  BlockingQueue<Message> messages_{kCapacity};
  SendQueue* sendQueue_;
  std::thread worker_;
};

class TaskManager {
 public:
  explicit TaskManager(std::chrono::milliseconds ack_timeout = std::chrono::seconds(1));
  ~TaskManager();
  TaskManager(const TaskManager&) = delete;
  TaskManager& operator=(const TaskManager&) = delete;

  void submit(int msg_id, std::shared_ptr<Payload> payload, TaskWork work, bool is_v2);
  bool execute(int msg_id, std::shared_ptr<Payload> payload, TaskWork work, bool is_v2);
  std::shared_ptr<Message> executeWithResponse(int msg_id, std::shared_ptr<Payload> payload, TaskWork work,
                                               bool is_v2);
  // Called by the USB monitoring thread for every acknowledgement.
  void postAck(std::uint16_t msg_id, const std::uint8_t* data, std::uint16_t length, bool is_v2,
               bool has_status);

 private:
  std::shared_ptr<Task> makeTask(int msg_id, std::shared_ptr<Payload> payload, TaskWork work, bool is_v2);

  std::unique_ptr<SendQueue> sendQueue_;
  std::unique_ptr<ReceiveQueue> receiveQueue_;
  std::atomic<int> nextTaskId_{0};
};

}  // namespace zembra::xr
