#include "camera_capture/camera.hpp"

#include <algorithm>
#include <cstdio>
#include <optional>
#include <variant>

#include <fmt/format.h>

#include "background_runtime.hpp"
#include "base/channel.hpp"
#include "camera_capture/convert.hpp"
#include "camera_capture/v4l2_backend.hpp"

namespace kx::camera_capture {
namespace {

using namespace std::chrono_literals;

// How often an idle worker looks whether the runtime is shutting down.
constexpr auto kIdlePoll = 100ms;

struct ReadFrame {};
struct SetResolution {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
};
struct Stop {};

struct FrameData {
  std::vector<std::uint8_t> data;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::uint32_t code = 0;  // the frame's FourCC, 0 for an unknown format
};
struct Done {};
struct Failure {
  std::string text;
};

// Requests and answers carry the request's number, so an answer that comes
// after its request was given up on is recognised and dropped.
struct WorkerRequest {
  std::uint64_t number = 0;
  std::variant<ReadFrame, SetResolution, Stop> what;
};
struct WorkerResponse {
  std::uint64_t number = 0;
  std::variant<FrameData, Done, Failure> what;
};

struct Worker {
  Receiver<WorkerRequest> requests;
  Sender<WorkerResponse> responses;
  std::shared_ptr<CameraBackend> backend;
  std::string device_id;
  CameraOptions options;

  CameraConfig config{};
  std::unique_ptr<CameraStream> stream{};
  // A failed first start, told to the next frame request.
  std::optional<std::string> start_failure{};

  void answer(std::uint64_t number, std::variant<FrameData, Done, Failure> what) {
    // A handle that stopped listening loses the answer; the loop goes on.
    (void)responses.send_timeout(WorkerResponse{number, std::move(what)}, options.frame_timeout + options.answer_margin);
  }

  tl::expected<void, CameraError> open_and_start(const char* start_prefix, std::string* failure) {
    auto opened = backend->open(device_id, config);
    if (!opened) return tl::unexpected(opened.error());
    std::unique_ptr<CameraStream> fresh = std::move(opened->stream);
    opened->controls.clear();
    if (auto started = fresh->start(); !started) {
      *failure = start_prefix + started.error().to_string();
      return {};
    }
    stream = std::move(fresh);
    return {};
  }

  void run(const std::atomic<bool>& shutting_down) {
    std::string failure;
    if (auto opened = open_and_start("Stream start failed: ", &failure); !opened) {
      std::fprintf(stderr, "Warning: Initial open failed: %s\n", opened.error().to_string().c_str());
    } else if (!failure.empty()) {
      start_failure = failure;
    }
    while (!shutting_down.load()) {
      auto request = requests.recv_timeout(kIdlePoll);
      if (!request) {
        if (request.error() == ChannelError::Timeout) continue;
        break;  // the handle is gone
      }
      if (std::holds_alternative<Stop>(request->what)) break;
      if (std::holds_alternative<ReadFrame>(request->what)) {
        read_frame(request->number);
      } else {
        set_resolution(request->number, std::get<SetResolution>(request->what));
      }
    }
    if (stream) (void)stream->stop();
    stream.reset();
  }

  void read_frame(std::uint64_t number) {
    if (!stream) {
      answer(number, Failure{start_failure.value_or("Camera not opened")});
      start_failure.reset();
      return;
    }
    auto frame = stream->next_frame(options.frame_timeout);
    if (!frame) {
      answer(number, Failure{frame.error().to_string()});
      return;
    }
    answer(number, FrameData{std::vector<std::uint8_t>(frame->data.begin(), frame->data.end()), frame->width,
                             frame->height, frame->format.code()});
  }

  void set_resolution(std::uint64_t number, SetResolution size) {
    start_failure.reset();
    if (stream) {
      (void)stream->stop();
      stream.reset();
    }
    config = CameraConfig{}.prefer_resolution(size.width, size.height, 255);
    std::string failure;
    if (auto opened = open_and_start("Restart failed: ", &failure); !opened) {
      answer(number, Failure{"Failed to set resolution: " + opened.error().to_string()});
    } else if (!failure.empty()) {
      answer(number, Failure{failure});
    } else {
      answer(number, Done{});
    }
  }
};

}  // namespace

struct Camera::Link {
  Sender<WorkerRequest> requests;
  Receiver<WorkerResponse> responses;
  std::shared_ptr<BackgroundRuntime::Task> task;
  CameraOptions options;
  std::uint64_t last_number = 0;
  FrameConverter converter;

  tl::expected<std::variant<FrameData, Done, Failure>, std::string> exchange(
      std::variant<ReadFrame, SetResolution, Stop> what) {
    const auto wait = options.frame_timeout + options.answer_margin;
    const std::uint64_t number = ++last_number;
    if (auto sent = requests.send_timeout(WorkerRequest{number, std::move(what)}, wait); !sent) {
      if (sent.error().kind == ChannelError::Disconnected) return tl::unexpected(std::string("Background worker is dead"));
      return tl::unexpected(std::string("Timed out waiting for the background worker"));
    }
    const auto deadline = std::chrono::steady_clock::now() + wait;
    while (true) {
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
      auto response = responses.recv_timeout(std::max(left, std::chrono::milliseconds(0)));
      if (!response) {
        if (response.error() == ChannelError::Disconnected) return tl::unexpected(std::string("Failed to receive response"));
        return tl::unexpected(std::string("Timed out waiting for the background worker"));
      }
      if (response->number == number) return std::move(response->what);
      // The late answer to a request given up on earlier.
    }
  }

  ~Link() {
    if (!task) return;
    (void)requests.try_send(WorkerRequest{++last_number, Stop{}});
    requests = Sender<WorkerRequest>();
    BackgroundRuntime& runtime = BackgroundRuntime::instance();
    if (!runtime.cancel(task)) runtime.wait(task);
  }
};

std::shared_ptr<CameraBackend> default_backend() { return std::make_shared<V4l2Backend>(); }

tl::expected<std::vector<CameraDeviceInfo>, CameraError> list_devices() { return V4l2Backend().list_devices(); }

void sort_by_id(std::vector<CameraDeviceInfo>& devices) {
  std::stable_sort(devices.begin(), devices.end(),
                   [](const CameraDeviceInfo& a, const CameraDeviceInfo& b) { return a.id < b.id; });
}

Camera::Camera(std::unique_ptr<Link> link) : link_(std::move(link)) {}
Camera::Camera(Camera&&) noexcept = default;
Camera& Camera::operator=(Camera&&) noexcept = default;
Camera::~Camera() = default;

tl::expected<Camera, std::string> Camera::open(std::uint32_t index) { return open(index, default_backend()); }

tl::expected<Camera, std::string> Camera::open(std::uint32_t index, std::shared_ptr<CameraBackend> backend,
                                               CameraOptions options) {
  auto devices = backend->list_devices();
  if (!devices) return tl::unexpected("Failed to list devices: " + devices.error().to_string());
  sort_by_id(*devices);
  if (index >= devices->size()) {
    return tl::unexpected(fmt::format("Camera index {} out of range. Found {} devices.", index, devices->size()));
  }
  std::string device_id = (*devices)[index].id;
  devices->clear();

  auto [request_tx, request_rx] = bounded<WorkerRequest>(1);
  auto [response_tx, response_rx] = bounded<WorkerResponse>(1);
  auto worker = std::make_shared<Worker>(
      Worker{std::move(request_rx), std::move(response_tx), std::move(backend), std::move(device_id), options});
  auto link = std::make_unique<Link>();
  link->requests = std::move(request_tx);
  link->responses = std::move(response_rx);
  link->options = options;
  link->task = BackgroundRuntime::instance().spawn(
      [worker = std::move(worker)](const std::atomic<bool>& shutting_down) { worker->run(shutting_down); });
  return Camera(std::move(link));
}

tl::expected<void, std::string> Camera::set_resolution(std::uint32_t width, std::uint32_t height) {
  auto answer = link_->exchange(SetResolution{width, height});
  if (!answer) return tl::unexpected(answer.error());
  if (std::holds_alternative<Done>(*answer)) return {};
  if (auto* failure = std::get_if<Failure>(&*answer)) return tl::unexpected("Failed to set resolution: " + failure->text);
  return tl::unexpected(std::string("Unexpected response"));
}

tl::expected<bool, std::string> Camera::read_frame(Mat& image) {
  auto answer = link_->exchange(ReadFrame{});
  if (!answer) return tl::unexpected(answer.error());
  if (auto* failure = std::get_if<Failure>(&*answer)) return tl::unexpected(std::move(failure->text));
  auto* frame = std::get_if<FrameData>(&*answer);
  if (!frame) return tl::unexpected(std::string("Unexpected response in read"));
  if (auto converted = link_->converter.convert(frame->code, frame->data, frame->width, frame->height, image);
      !converted) {
    return tl::unexpected(converted.error());
  }
  return true;
}

}  // namespace kx::camera_capture
