#include <condition_variable>

#include <fmt/format.h>

#include "base/fatal.hpp"
#include "bridge/reply.hpp"
#include "bridge/shared_records.hpp"
#include "common_qor/json/json.hpp"
#include "ipc_messages/messages.hpp"
#include "native/services.hpp"

namespace kx::native {

using namespace std::chrono_literals;

void SocketService::pause_until_stopped(std::stop_token stop, std::chrono::milliseconds delay) {
  std::mutex m;
  std::condition_variable_any cv;
  std::unique_lock lock(m);
  cv.wait_for(lock, stop, delay, [] { return false; });
}

SocketService::SocketService(Library& lib, std::function<tl::expected<std::string, std::string>()> path, Pause pause)
    : path_(std::move(path)), pause_(std::move(pause)), sinks_(lib) {}

SocketService::~SocketService() {
  thread_.request_stop();
  {
    std::lock_guard lock(mutex_);
    if (client_) client_->shutdown();
  }
  if (thread_.joinable()) thread_.join();
  sinks_.end_all();
}

tl::expected<void, std::string> SocketService::start_server() {
  std::lock_guard lock(mutex_);
  if (thread_.joinable()) return {};  // already serving
  auto path = path_();
  if (!path) return tl::unexpected(path.error());
  auto listener = platform::UnixListener::bind(*path);
  if (!listener) return tl::unexpected(listener.error());
  listener_ = std::move(*listener);
  KX_INFO(kLogSocket, "listening for the renderer on {}", *path);
  thread_ = std::jthread([this](std::stop_token stop) { serve(stop); });
  return {};
}

tl::expected<void, std::string> SocketService::send_event(const bridge::ServerMessage& message) {
  auto shared = bridge::convert<ipc::ServerMessage>(message);
  if (!shared) return tl::unexpected(shared.error());
  std::string line = json::to_string(*shared);
  line.push_back('\n');
  std::shared_ptr<platform::UnixStream> client;
  {
    std::lock_guard lock(mutex_);
    client = client_;
  }
  if (!client) return tl::unexpected(std::string("No renderer is connected"));
  auto sent = client->send_all(line);
  if (!sent) return tl::unexpected(fmt::format("Sending to the renderer failed: {}", sent.error()));
  return {};
}

void SocketService::emit(const bridge::ClientMessage& message) { sinks_.send(bridge::success_frame(message)); }

void SocketService::handle_line(const std::string& line) {
  if (line.empty()) return;
  auto shared = json::from_str<ipc::ClientMessage>(line);
  if (!shared) {
    KX_WARN(kLogSocket, "dropped a message from the renderer that cannot be read: {}", shared.error().to_string());
    return;
  }
  auto app = bridge::convert<bridge::ClientMessage>(*shared);
  if (!app) {
    KX_WARN(kLogSocket, "dropped a message from the renderer: {}", app.error());
    return;
  }
  emit(*app);
}

void SocketService::serve(std::stop_token stop) {
  kx::set_thread_name("kelmoxr_socket");
  platform::UnixListener listener;
  {
    std::lock_guard lock(mutex_);
    listener = std::move(*listener_);
    listener_.reset();
  }
  std::chrono::milliseconds backoff{0};
  while (!stop.stop_requested()) {
    auto accepted = listener.accept(200ms);
    if (!accepted) {
      // A failure that lasts (a full descriptor table) would otherwise turn
      // this loop into a busy one: wait longer after each failure in a row.
      backoff = backoff.count() == 0 ? kFirstBackoff : std::min(backoff * 2, kMaxBackoff);
      if (backoff == kFirstBackoff)
        KX_WARN(kLogSocket, "accepting the renderer failed: {}", accepted.error());
      else
        KX_DEBUG(kLogSocket, "accepting the renderer failed again: {}", accepted.error());
      pause_(stop, backoff);
      continue;
    }
    if (!accepted->has_value()) continue;
    backoff = std::chrono::milliseconds{0};
    auto client = std::make_shared<platform::UnixStream>(std::move(**accepted));
    {
      std::lock_guard lock(mutex_);
      client_ = client;
    }
    KX_INFO(kLogSocket, "renderer connected");
    emit(bridge::client_message::Connected{});

    platform::LineFramer framer(kMaxLine);
    std::string buffer;
    std::vector<std::string> lines;
    while (!stop.stop_requested()) {
      buffer.clear();
      auto n = client->read_some(buffer, 200ms);
      if (!n) {
        KX_WARN(kLogSocket, "reading from the renderer failed: {}", n.error());
        break;
      }
      if (client->closed()) break;
      lines.clear();
      framer.feed(buffer, lines);
      if (auto dropped = framer.take_dropped())
        KX_WARN(kLogSocket, "dropped {} over-long line(s) from the renderer", dropped);
      for (const auto& line : lines) handle_line(line);
    }
    {
      std::lock_guard lock(mutex_);
      client_.reset();
    }
    KX_INFO(kLogSocket, "renderer disconnected");
    emit(bridge::client_message::Disconnected{});
  }
}

}  // namespace kx::native
