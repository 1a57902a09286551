#include "camera_provider.hpp"

#include <linux/videodev2.h>
#include <sys/mman.h>

#include <cerrno>
#include <cstring>

#include "log.hpp"

namespace zembra::camera {
namespace {

constexpr std::uint32_t kWidth = 1920;
constexpr std::uint32_t kHeight = 1080;
constexpr std::uint32_t kBufferCount = 4;
constexpr int kPollTimeoutMs = 200;

// 30/1 or 30000/1001 frames per second, as a V4L2 frame interval.
bool is_30_fps(const v4l2_fract& interval) {
  return (interval.numerator == 1 && interval.denominator == 30) ||
         (interval.numerator == 1001 && interval.denominator == 30000);
}

std::uint32_t hr_of(int negative_errno) { return static_cast<std::uint32_t>(-negative_errno); }

}  // namespace

const CameraIds* camera_ids_for(int glasses_product_id) {
  for (const CameraIds& ids : kCameraIds) {
    if (ids.glasses_product_id == glasses_product_id) return &ids;
  }
  return nullptr;
}

bool is_valid_camera(int vendor_id, int product_id) {
  return vendor_id == kCameraVendorId && (product_id == 0x6368 || product_id == 0x636B);
}

XRCameraProviderImpl_linux::XRCameraProviderImpl_linux(VideoDevices& devices, int vendor_id, int product_id)
    : devices_(devices), vendor_id_(vendor_id), product_id_(product_id) {}

XRCameraProviderImpl_linux::~XRCameraProviderImpl_linux() {
  if (streaming_.load()) stop();
}

int XRCameraProviderImpl_linux::find_device() {
  const std::vector<VideoDeviceInfo> all = devices_.list();
  if (all.empty()) {
    GLOG_E("No video capture devices found (hr=0x%08X, count=%u)", 0u, 0u);
    return kCameraNotFound;
  }
  for (const VideoDeviceInfo& info : all) {
    if (info.vendor_id != vendor_id_ || info.product_id != product_id_) continue;
    const int fd = devices_.open(info.path);
    if (fd < 0) {
      GLOG_E("ActivateObject failed: 0x%08X", hr_of(fd));
      return kCameraNotFound;
    }
    // A camera also offers metadata nodes: take the first node that captures.
    v4l2_capability caps{};
    const bool capture = devices_.ioctl(fd, VIDIOC_QUERYCAP, &caps) >= 0 &&
                         ((caps.capabilities & V4L2_CAP_DEVICE_CAPS) ? caps.device_caps : caps.capabilities) &
                             V4L2_CAP_VIDEO_CAPTURE &&
                         ((caps.capabilities & V4L2_CAP_DEVICE_CAPS) ? caps.device_caps : caps.capabilities) &
                             V4L2_CAP_STREAMING;
    if (capture) return fd;
    devices_.close(fd);
  }
  GLOG_E("Camera VID=0x%04X PID=0x%04X not found", static_cast<unsigned>(vendor_id_),
         static_cast<unsigned>(product_id_));
  return kCameraNotFound;
}

bool XRCameraProviderImpl_linux::choose_mode(int fd) {
  // Walk the device's MJPEG frame sizes and intervals for the one mode.
  bool offered = false;
  v4l2_fract offered_interval{1, 30};
  for (std::uint32_t f = 0; !offered && f < 64; ++f) {
    v4l2_fmtdesc desc{};
    desc.index = f;
    desc.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
    if (devices_.ioctl(fd, VIDIOC_ENUM_FMT, &desc) < 0) break;
    if (desc.pixelformat != V4L2_PIX_FMT_MJPEG) continue;
    for (std::uint32_t s = 0; !offered && s < 256; ++s) {
      v4l2_frmsizeenum size{};
      size.index = s;
      size.pixel_format = V4L2_PIX_FMT_MJPEG;
      if (devices_.ioctl(fd, VIDIOC_ENUM_FRAMESIZES, &size) < 0) break;
      if (size.type != V4L2_FRMSIZE_TYPE_DISCRETE || size.discrete.width != kWidth ||
          size.discrete.height != kHeight) {
        continue;
      }
      for (std::uint32_t i = 0; !offered && i < 256; ++i) {
        v4l2_frmivalenum interval{};
        interval.index = i;
        interval.pixel_format = V4L2_PIX_FMT_MJPEG;
        interval.width = kWidth;
        interval.height = kHeight;
        if (devices_.ioctl(fd, VIDIOC_ENUM_FRAMEINTERVALS, &interval) < 0) break;
        offered = interval.type == V4L2_FRMIVAL_TYPE_DISCRETE && is_30_fps(interval.discrete);
        if (offered) offered_interval = interval.discrete;
      }
    }
  }
  if (!offered) return false;

  v4l2_format format{};
  format.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
  format.fmt.pix.width = kWidth;
  format.fmt.pix.height = kHeight;
  format.fmt.pix.pixelformat = V4L2_PIX_FMT_MJPEG;
  format.fmt.pix.field = V4L2_FIELD_ANY;
  if (devices_.ioctl(fd, VIDIOC_S_FMT, &format) < 0 || format.fmt.pix.pixelformat != V4L2_PIX_FMT_MJPEG ||
      format.fmt.pix.width != kWidth || format.fmt.pix.height != kHeight) {
    return false;
  }
  v4l2_streamparm parm{};
  parm.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
  parm.parm.capture.timeperframe = offered_interval;
  return devices_.ioctl(fd, VIDIOC_S_PARM, &parm) >= 0 && is_30_fps(parm.parm.capture.timeperframe);
}

bool XRCameraProviderImpl_linux::start_stream(int fd, int* error) {
  v4l2_requestbuffers request{};
  request.count = kBufferCount;
  request.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
  request.memory = V4L2_MEMORY_MMAP;
  if ((*error = devices_.ioctl(fd, VIDIOC_REQBUFS, &request)) < 0) return false;
  if (request.count == 0) {
    *error = -ENOMEM;
    return false;
  }
  for (std::uint32_t i = 0; i < request.count; ++i) {
    v4l2_buffer buffer{};
    buffer.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
    buffer.memory = V4L2_MEMORY_MMAP;
    buffer.index = i;
    if ((*error = devices_.ioctl(fd, VIDIOC_QUERYBUF, &buffer)) < 0) return false;
    void* address = devices_.mmap(buffer.length, fd, static_cast<off_t>(buffer.m.offset));
    if (address == MAP_FAILED) {
      *error = -ENOMEM;
      return false;
    }
    buffers_.push_back(Buffer{address, buffer.length});
    if ((*error = devices_.ioctl(fd, VIDIOC_QBUF, &buffer)) < 0) return false;
  }
  int type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
  return (*error = devices_.ioctl(fd, VIDIOC_STREAMON, &type)) >= 0;
}

void XRCameraProviderImpl_linux::release_device() {
  if (fd_ < 0) return;
  int type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
  devices_.ioctl(fd_, VIDIOC_STREAMOFF, &type);
  for (const Buffer& buffer : buffers_) devices_.munmap(buffer.address, buffer.length);
  buffers_.clear();
  v4l2_requestbuffers none{};
  none.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
  none.memory = V4L2_MEMORY_MMAP;
  devices_.ioctl(fd_, VIDIOC_REQBUFS, &none);
  devices_.close(fd_);
  fd_ = -1;
}

int XRCameraProviderImpl_linux::start(glasses_camera_frame_callback callback, void* user) {
  if (streaming_.load()) {
    GLOG_E("Camera already streaming");
    return kCameraStateError;
  }
  if (!callback) {
    GLOG_E("Camera callback is null");
    return kCameraBadArgument;
  }
  const int fd = find_device();
  if (fd < 0) return fd;
  fd_ = fd;
  if (!choose_mode(fd)) {
    GLOG_E("Camera does not support 1920x1080@30fps MJPEG");
    release_device();
    return kCameraNoFormat;
  }
  int error = 0;
  if (!start_stream(fd, &error)) {
    GLOG_E("Initial ReadSample failed: 0x%08X", hr_of(error));
    release_device();
    return kCameraStreamFailed;
  }
  callback_ = callback;
  user_ = user;
  frame_counter_.store(0);
  streaming_.store(true);
  const std::uint32_t generation = ++generation_;
  {
    std::lock_guard lock(worker_mutex_);
    worker_ = std::thread([this, generation] { run(generation); });
  }
  GLOG_I("Camera streaming started: 1920x1080@30fps (MJPEG format)");
  return kCameraOk;
}

int XRCameraProviderImpl_linux::stop() {
  bool streaming = true;
  if (!streaming_.compare_exchange_strong(streaming, false)) return kCameraStateError;
  std::thread worker;
  {
    std::lock_guard lock(worker_mutex_);
    worker = std::move(worker_);
  }
  if (worker.joinable()) {
    // Called from the frame callback: the worker ends by itself once the
    // callback returned, and touches nothing of the device after that.
    if (worker.get_id() == std::this_thread::get_id()) {
      worker.detach();
    } else {
      worker.join();
    }
  }
  callback_ = nullptr;
  user_ = nullptr;
  release_device();
  GLOG_I("Camera streaming stopped");
  return kCameraOk;
}

void XRCameraProviderImpl_linux::run(std::uint32_t generation) {
  const auto current = [&] { return streaming_.load() && generation_.load() == generation; };
  while (current()) {
    const int ready = devices_.poll(fd_, kPollTimeoutMs);
    if (ready == 0) continue;
    v4l2_buffer buffer{};
    buffer.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
    buffer.memory = V4L2_MEMORY_MMAP;
    const int r = ready < 0 ? ready : devices_.ioctl(fd_, VIDIOC_DQBUF, &buffer);
    if (r == -EAGAIN) continue;
    if (r < 0) {
      // Like a failed sample request: no further frames until the next start.
      GLOG_E("OnReadSample error: 0x%08X", hr_of(r));
      return;
    }
    if (!current()) return;
    const bool usable = buffer.index < buffers_.size() && !(buffer.flags & V4L2_BUF_FLAG_ERROR) &&
                        buffer.bytesused > 0 && buffer.bytesused <= buffers_[buffer.index].length;
    if (usable) {
      glasses_camera_frame frame{};
      frame.data = static_cast<const std::uint8_t*>(buffers_[buffer.index].address);
      frame.size = buffer.bytesused;
      frame.width = kWidth;
      frame.height = kHeight;
      frame.format = 0;
      frame.timestamp = static_cast<std::int64_t>(buffer.timestamp.tv_sec) * 1'000'000'000 +
                        static_cast<std::int64_t>(buffer.timestamp.tv_usec) * 1'000;
      frame.index = frame_counter_.fetch_add(1);
      callback_(&frame, user_);
      if (!current()) return;  // stopped (or restarted) from inside the callback
    }
    if (buffer.index >= buffers_.size()) continue;  // not ours to queue again
    const int requeued = devices_.ioctl(fd_, VIDIOC_QBUF, &buffer);
    if (requeued < 0) {
      GLOG_E("OnReadSample error: 0x%08X", hr_of(requeued));
      return;
    }
  }
}

}  // namespace zembra::camera
