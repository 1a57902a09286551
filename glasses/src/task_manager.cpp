#include "task_manager.hpp"

#include <cstring>
#include <exception>
#include <utility>

#include "log.hpp"

namespace zembra::xr {
namespace {

std::unique_ptr<std::uint8_t[]> copy_bytes(const std::uint8_t* bytes, std::uint16_t size) {
  if (!bytes || size == 0) return nullptr;
  auto data = std::make_unique<std::uint8_t[]>(size);
  std::memcpy(data.get(), bytes, size);
  return data;
}

std::shared_ptr<Message> makeFailureAck(const Message& request) {
  auto ack = std::make_shared<Message>();
  ack->msgId = request.msgId;
  ack->payload = std::make_shared<ReceivePayload>(false, nullptr, 0);
  ack->isV2 = false;
  return ack;
}

bool ack_succeeded(const std::shared_ptr<Message>& ack) {
  if (!ack) return false;
  auto* payload = dynamic_cast<ReceivePayload*>(ack->payload.get());
  return payload && payload->success;
}

}  // namespace

SendPayload::SendPayload(const std::uint8_t* bytes, std::uint16_t size)
    : data(copy_bytes(bytes, size)), length(data ? size : 0) {}

ReceivePayload::ReceivePayload(bool ok, const std::uint8_t* bytes, std::uint16_t size)
    : success(ok), data(copy_bytes(bytes, size)), length(data ? size : 0) {}

SendQueue::~SendQueue() { stop(); }

void SendQueue::start() {
  if (running_.exchange(true)) {
    GLOG_I("SendQueue is already running.");
    return;
  }
  worker_ = std::thread([this] { processLoop(); });
  GLOG_I("SendQueue started.");
}

void SendQueue::stop() {
  if (!running_.exchange(false)) {
    GLOG_I("SendQueue is not running.");
    return;
  }
  auto sentinel = std::make_shared<Task>();
  sentinel->message = std::make_shared<Message>();
  tasks_.push_always(std::move(sentinel));
  {
    std::lock_guard lock(ackMutex_);
    waitingForAck_ = false;
    ack_.reset();
  }
  ackCv_.notify_all();
  if (worker_.joinable()) worker_.join();
  GLOG_I("SendQueue stopped.");
}

void SendQueue::submitTask(std::shared_ptr<Task> task) {
  GLOG_I("SendQueue: Submitting (async) Task ID: %d", task->id);
  tasks_.push_always(std::move(task));
}

std::shared_ptr<Message> SendQueue::waitFor(std::shared_ptr<Task> task) {
  // The queue holds the only reference to the task from here on, so a task
  // dropped with a stopped queue breaks its promise and releases the caller.
  std::future<std::shared_ptr<Message>> done = task->done.get_future();
  if (!running_) return nullptr;
  tasks_.push_always(std::move(task));
  try {
    return done.get();
  } catch (const std::future_error&) {
    return nullptr;
  }
}

bool SendQueue::executeTask(std::shared_ptr<Task> task) {
  const int id = task->id;
  GLOG_I("SendQueue: Executing (sync) Task ID: %d", id);
  const bool ok = ack_succeeded(waitFor(std::move(task)));
  GLOG_I("SendQueue: Finished (sync) Task ID: %d, success: %s", id, ok ? "true" : "false");
  return ok;
}

std::shared_ptr<Message> SendQueue::executeTaskWithResponse(std::shared_ptr<Task> task) {
  const int id = task->id;
  GLOG_I("SendQueue: Executing (sync with response) Task ID: %d", id);
  std::shared_ptr<Message> ack = waitFor(std::move(task));
  GLOG_I("SendQueue: Finished (sync with response) Task ID: %d, success: %s", id,
         ack_succeeded(ack) ? "true" : "false");
  return ack;
}

void SendQueue::onAck(std::shared_ptr<Message> message) {
  bool matched = false;
  {
    std::lock_guard lock(ackMutex_);
    if (waitingForAck_) {
      if (message->isV2) {
        const unsigned waiting = waitingMsgId_ & 0x0FFF;
        const unsigned got = static_cast<std::uint32_t>(message->msgId) & 0x0FFF;
        matched = waiting == got;
        GLOG_D("SendQueue: V2 msgId compare - Waiting FuncID: 0x%03X, ACK FuncID: 0x%03X, Match: %s", waiting, got,
               matched ? "yes" : "no");
      } else {
        matched = waitingMsgId_ == static_cast<std::uint32_t>(message->msgId);
      }
    }
    if (matched) {
      GLOG_I("SendQueue: Correct ACK received - MsgID: 0x%04X", static_cast<unsigned>(message->msgId));
      ack_ = std::move(message);
      waitingForAck_ = false;
    } else {
      GLOG_I("SendQueue: Received an unexpected or late ACK - MsgID: 0x%04X", static_cast<unsigned>(message->msgId));
    }
  }
  if (matched) ackCv_.notify_one();
}

void SendQueue::processLoop() {
  while (running_) {
    std::shared_ptr<Task> task = tasks_.pop();
    if (!running_ && task->id == -1) break;
    if (task->id == -1) continue;
    GLOG_I("SendQueue: Popped Task ID: %d. Preparing to execute work.", task->id);
    {
      std::lock_guard lock(ackMutex_);
      waitingMsgId_ = static_cast<std::uint32_t>(task->message->msgId);
      waitingForAck_ = true;
      ack_.reset();
    }
    bool work_failed = false;
    if (task->work) {
      GLOG_I("SendQueue: Executing work for Task ID: %d.", task->id);
      try {
        task->work();
      } catch (const std::exception& e) {
        GLOG_I("SendQueue: Exception during task work for Task ID %d: %s. Aborting wait.", task->id, e.what());
        work_failed = true;
      } catch (...) {
        GLOG_I("SendQueue: Exception during task work for Task ID %d: %s. Aborting wait.", task->id, "unknown");
        work_failed = true;
      }
    } else {
      GLOG_I("SendQueue: Task ID: %d has no work to execute.", task->id);
    }
    std::shared_ptr<Message> ack;
    {
      std::unique_lock lock(ackMutex_);
      if (work_failed) {
        waitingForAck_ = false;
        ack_ = makeFailureAck(*task->message);
      } else if (waitingForAck_) {
        const auto deadline = std::chrono::steady_clock::now() + ack_timeout_;
        while (running_ && waitingForAck_) {
          if (ackCv_.wait_until(lock, deadline) == std::cv_status::timeout) break;
        }
        if (running_ && waitingForAck_) {
          GLOG_I("SendQueue: Timeout! No ACK received for Task ID: %d. Moving to next task.", task->id);
          waitingForAck_ = false;
          ack_ = makeFailureAck(*task->message);
        } else if (running_) {
          GLOG_I("SendQueue: ACK received or stop signal for Task ID: %d.", task->id);
        }
      }
      ack = std::move(ack_);
      ack_.reset();
    }
    task->done.set_value(std::move(ack));
  }
  GLOG_I("SendQueue processing loop finished.");
}

ReceiveQueue::~ReceiveQueue() { stop(); }

void ReceiveQueue::start() {
  if (running_.exchange(true)) {
    GLOG_I("ReceiveQueue is already running.");
    return;
  }
  worker_ = std::thread([this] { processLoop(); });
  GLOG_I("ReceiveQueue worker thread started.");
}

void ReceiveQueue::stop() {
  if (!running_.exchange(false)) {
    GLOG_I("ReceiveQueue is not running.");
    return;
  }
  messages_.push_always(std::make_shared<Message>());
  if (worker_.joinable()) worker_.join();
  GLOG_I("ReceiveQueue stopped.");
}

void ReceiveQueue::post(std::shared_ptr<Message> message) {
  const std::int32_t id = message->msgId;
  if (!messages_.push(std::move(message))) {
    GLOG_E("ReceiveQueue: queue full, dropping ACK for Msg ID: 0x%04X", static_cast<unsigned>(id));
  }
}

void ReceiveQueue::processLoop() {
  while (running_) {
    std::shared_ptr<Message> message = messages_.pop();
    if (!running_ && message->msgId == -1) break;
    if (message->msgId == -1) continue;
    GLOG_I("ReceiveQueue: Processing ACK for Msg ID: 0x%04X", static_cast<unsigned>(message->msgId));
    sendQueue_->onAck(std::move(message));
  }
  GLOG_I("ReceiveQueue processing loop finished.");
}

TaskManager::TaskManager(std::chrono::milliseconds ack_timeout)
    : sendQueue_(std::make_unique<SendQueue>(ack_timeout)),
      receiveQueue_(std::make_unique<ReceiveQueue>(sendQueue_.get())) {
  receiveQueue_->start();
  sendQueue_->start();
  GLOG_I("TaskManager initialized with dual-thread model.");
}

TaskManager::~TaskManager() {
  sendQueue_->stop();
  receiveQueue_->stop();
  GLOG_I("TaskManager destroyed.");
}

std::shared_ptr<Task> TaskManager::makeTask(int msg_id, std::shared_ptr<Payload> payload, TaskWork work,
                                            bool is_v2) {
  auto task = std::make_shared<Task>();
  task->id = nextTaskId_.fetch_add(1);
  task->message = std::make_shared<Message>(Message{msg_id, payload, is_v2});
  if (work) {
    task->work = [work = std::move(work), msg_id, payload = std::move(payload)] { work(msg_id, payload); };
  }
  return task;
}

void TaskManager::submit(int msg_id, std::shared_ptr<Payload> payload, TaskWork work, bool is_v2) {
  sendQueue_->submitTask(makeTask(msg_id, std::move(payload), std::move(work), is_v2));
}

bool TaskManager::execute(int msg_id, std::shared_ptr<Payload> payload, TaskWork work, bool is_v2) {
  return sendQueue_->executeTask(makeTask(msg_id, std::move(payload), std::move(work), is_v2));
}

std::shared_ptr<Message> TaskManager::executeWithResponse(int msg_id, std::shared_ptr<Payload> payload,
                                                          TaskWork work, bool is_v2) {
  return sendQueue_->executeTaskWithResponse(makeTask(msg_id, std::move(payload), std::move(work), is_v2));
}

void TaskManager::postAck(std::uint16_t msg_id, const std::uint8_t* data, std::uint16_t length, bool is_v2,
                          bool has_status) {
  bool success = false;
  if (data && length != 0) {
    if (has_status) {
      const int status = data[0];
      GLOG_I("TaskManager: Posting ACK for Msg ID: 0x%04X with Status Code: %d", msg_id, status);
      success = status == 0;
    } else {
      GLOG_I("TaskManager: Posting ACK for Msg ID: 0x%04X", msg_id);
      success = true;
    }
  }
  auto message = std::make_shared<Message>();
  message->msgId = msg_id;
  message->payload = std::make_shared<ReceivePayload>(success, data, length);
  message->isV2 = is_v2;
  receiveQueue_->post(std::move(message));
}

}  // namespace zembra::xr
