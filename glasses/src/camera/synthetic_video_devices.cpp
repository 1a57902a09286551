#include "synthetic_video_devices.hpp"

#include <linux/videodev2.h>
#include <sys/mman.h>

#include <algorithm>
#include <cerrno>
#include <thread>

namespace zembra::camera {
namespace {

using Clock = std::chrono::steady_clock;

constexpr std::size_t kBufferBytes = 64 * 1024;
constexpr off_t kOffsetStride = 1 << 20;
constexpr std::uint32_t kMaxBuffers = 8;

bool same_size(const SyntheticMode& m, std::uint32_t format, std::uint32_t width, std::uint32_t height) {
  return m.pixel_format == format && m.width == width && m.height == height;
}

}  // namespace

struct SyntheticVideoDevices::Open {
  const SyntheticCamera* camera = nullptr;
  SyntheticMode mode{};
  std::vector<std::vector<std::uint8_t>> buffers;
  std::deque<std::uint32_t> queued;
  bool streaming = false;
  std::uint32_t produced = 0;
  Clock::time_point next_frame{};
};

SyntheticCamera glasses_camera(int product_id, const std::string& path) {
  SyntheticCamera camera;
  camera.path = path;
  camera.product_id = product_id;
  camera.modes = {SyntheticMode{V4L2_PIX_FMT_YUYV, 1920, 1080, 1, 5}, SyntheticMode{V4L2_PIX_FMT_MJPEG, 1280, 720, 1, 30},
                  SyntheticMode{V4L2_PIX_FMT_MJPEG, 1920, 1080, 1, 60}, SyntheticMode{V4L2_PIX_FMT_MJPEG, 1920, 1080, 1, 30}};
  return camera;
}

SyntheticVideoDevices::SyntheticVideoDevices(std::vector<SyntheticCamera> cameras) : cameras_(std::move(cameras)) {}

SyntheticVideoDevices::~SyntheticVideoDevices() = default;

std::vector<std::uint8_t> SyntheticVideoDevices::frame_bytes(std::uint32_t index) {
  std::vector<std::uint8_t> bytes = {0xFF, 0xD8};
  for (int shift = 0; shift < 32; shift += 8) bytes.push_back(static_cast<std::uint8_t>(index >> shift));
  for (std::uint32_t i = 0; i < 32 + index % 7; ++i) bytes.push_back(static_cast<std::uint8_t>(i * 13 + index));
  bytes.push_back(0xFF);
  bytes.push_back(0xD9);
  return bytes;
}

std::vector<VideoDeviceInfo> SyntheticVideoDevices::list() {
  std::vector<VideoDeviceInfo> out;
  for (const SyntheticCamera& camera : cameras_) out.push_back({camera.path, camera.vendor_id, camera.product_id});
  return out;
}

int SyntheticVideoDevices::open(const std::string& path) {
  std::lock_guard lock(mutex_);
  for (const SyntheticCamera& camera : cameras_) {
    if (camera.path != path) continue;
    auto state = std::make_unique<Open>();
    state->camera = &camera;
    if (!camera.modes.empty()) state->mode = camera.modes.front();
    const int fd = next_fd_++;
    open_[fd] = std::move(state);
    return fd;
  }
  return -ENOENT;
}

int SyntheticVideoDevices::close(int fd) {
  std::lock_guard lock(mutex_);
  return open_.erase(fd) ? 0 : -EBADF;
}

int SyntheticVideoDevices::ioctl(int fd, unsigned long request, void* arg) {
  std::lock_guard lock(mutex_);
  const auto it = open_.find(fd);
  if (it == open_.end()) return -EBADF;
  return ioctl_locked(*it->second, request, arg);
}

int SyntheticVideoDevices::ioctl_locked(Open& o, unsigned long request, void* arg) {
  const SyntheticCamera& cam = *o.camera;
  switch (request) {
    case VIDIOC_QUERYCAP: {
      auto* caps = static_cast<v4l2_capability*>(arg);
      *caps = {};
      caps->device_caps = cam.captures ? (V4L2_CAP_VIDEO_CAPTURE | V4L2_CAP_STREAMING) : V4L2_CAP_META_CAPTURE;
      caps->capabilities = caps->device_caps | V4L2_CAP_DEVICE_CAPS;
      return 0;
    }
    case VIDIOC_ENUM_FMT: {
      auto* desc = static_cast<v4l2_fmtdesc*>(arg);
      std::vector<std::uint32_t> formats;
      for (const SyntheticMode& m : cam.modes) {
        if (std::find(formats.begin(), formats.end(), m.pixel_format) == formats.end()) formats.push_back(m.pixel_format);
      }
      if (desc->index >= formats.size()) return -EINVAL;
      desc->pixelformat = formats[desc->index];
      return 0;
    }
    case VIDIOC_ENUM_FRAMESIZES: {
      auto* size = static_cast<v4l2_frmsizeenum*>(arg);
      std::vector<std::pair<std::uint32_t, std::uint32_t>> sizes;
      for (const SyntheticMode& m : cam.modes) {
        const std::pair s{m.width, m.height};
        if (m.pixel_format == size->pixel_format && std::find(sizes.begin(), sizes.end(), s) == sizes.end()) {
          sizes.push_back(s);
        }
      }
      if (size->index >= sizes.size()) return -EINVAL;
      size->type = V4L2_FRMSIZE_TYPE_DISCRETE;
      size->discrete = {sizes[size->index].first, sizes[size->index].second};
      return 0;
    }
    case VIDIOC_ENUM_FRAMEINTERVALS: {
      auto* interval = static_cast<v4l2_frmivalenum*>(arg);
      std::uint32_t n = 0;
      for (const SyntheticMode& m : cam.modes) {
        if (!same_size(m, interval->pixel_format, interval->width, interval->height)) continue;
        if (n++ == interval->index) {
          interval->type = V4L2_FRMIVAL_TYPE_DISCRETE;
          interval->discrete = {m.interval_numerator, m.interval_denominator};
          return 0;
        }
      }
      return -EINVAL;
    }
    case VIDIOC_S_FMT: {
      auto* format = static_cast<v4l2_format*>(arg);
      if (o.streaming || !o.buffers.empty()) return -EBUSY;
      if (cam.modes.empty()) return -EINVAL;
      const SyntheticMode* chosen = &cam.modes.front();  // drivers adjust to what they have
      for (const SyntheticMode& m : cam.modes) {
        if (same_size(m, format->fmt.pix.pixelformat, format->fmt.pix.width, format->fmt.pix.height)) {
          chosen = &m;
          break;
        }
      }
      o.mode = *chosen;
      format->fmt.pix.pixelformat = chosen->pixel_format;
      format->fmt.pix.width = chosen->width;
      format->fmt.pix.height = chosen->height;
      format->fmt.pix.sizeimage = kBufferBytes;
      return 0;
    }
    case VIDIOC_S_PARM: {
      auto* parm = static_cast<v4l2_streamparm*>(arg);
      const v4l2_fract wanted = parm->parm.capture.timeperframe;
      const SyntheticMode* chosen = nullptr;
      for (const SyntheticMode& m : cam.modes) {
        if (!same_size(m, o.mode.pixel_format, o.mode.width, o.mode.height)) continue;
        if (!chosen) chosen = &m;
        if (m.interval_numerator * wanted.denominator == wanted.numerator * m.interval_denominator) {
          chosen = &m;
          break;
        }
      }
      if (!chosen) return -EINVAL;
      o.mode = *chosen;
      parm->parm.capture.timeperframe = {chosen->interval_numerator, chosen->interval_denominator};
      return 0;
    }
    case VIDIOC_REQBUFS: {
      auto* request_buffers = static_cast<v4l2_requestbuffers*>(arg);
      if (request_buffers->memory != V4L2_MEMORY_MMAP) return -EINVAL;
      if (o.streaming) return -EBUSY;
      o.queued.clear();
      o.buffers.assign(std::min(request_buffers->count, kMaxBuffers), std::vector<std::uint8_t>(kBufferBytes));
      request_buffers->count = static_cast<std::uint32_t>(o.buffers.size());
      return 0;
    }
    case VIDIOC_QUERYBUF: {
      auto* buffer = static_cast<v4l2_buffer*>(arg);
      if (buffer->index >= o.buffers.size()) return -EINVAL;
      buffer->length = kBufferBytes;
      buffer->m.offset = static_cast<std::uint32_t>(buffer->index * kOffsetStride);
      return 0;
    }
    case VIDIOC_QBUF: {
      auto* buffer = static_cast<v4l2_buffer*>(arg);
      if (buffer->index >= o.buffers.size() ||
          std::find(o.queued.begin(), o.queued.end(), buffer->index) != o.queued.end()) {
        return -EINVAL;
      }
      o.queued.push_back(buffer->index);
      return 0;
    }
    case VIDIOC_DQBUF: {
      auto* buffer = static_cast<v4l2_buffer*>(arg);
      if (!o.streaming) return -EINVAL;
      if (cam.fail_after_frames >= 0 && o.produced >= static_cast<std::uint32_t>(cam.fail_after_frames)) return -EIO;
      if (o.queued.empty() || Clock::now() < o.next_frame) return -EAGAIN;
      const std::uint32_t index = o.queued.front();
      o.queued.pop_front();
      const std::vector<std::uint8_t> bytes = frame_bytes(o.produced);
      std::copy(bytes.begin(), bytes.end(), o.buffers[index].begin());
      buffer->index = index;
      buffer->bytesused = static_cast<std::uint32_t>(bytes.size());
      buffer->flags = V4L2_BUF_FLAG_MAPPED | V4L2_BUF_FLAG_DONE;
      const std::int64_t us = static_cast<std::int64_t>(o.produced) * 33'333;
      buffer->timestamp.tv_sec = us / 1'000'000;
      buffer->timestamp.tv_usec = us % 1'000'000;
      ++o.produced;
      ++delivered_;
      o.next_frame = Clock::now() + cam.frame_period;
      return 0;
    }
    case VIDIOC_STREAMON:
      if (o.buffers.empty()) return -EINVAL;
      o.streaming = true;
      o.next_frame = Clock::now();
      return 0;
    case VIDIOC_STREAMOFF:
      o.streaming = false;
      o.queued.clear();
      return 0;
    default: return -ENOTTY;
  }
}

void* SyntheticVideoDevices::mmap(std::size_t length, int fd, off_t offset) {
  std::lock_guard lock(mutex_);
  const auto it = open_.find(fd);
  if (it == open_.end() || offset % kOffsetStride != 0) return MAP_FAILED;
  const auto index = static_cast<std::size_t>(offset / kOffsetStride);
  if (index >= it->second->buffers.size() || length > it->second->buffers[index].size()) return MAP_FAILED;
  ++mapped_;
  return it->second->buffers[index].data();
}

int SyntheticVideoDevices::munmap(void*, std::size_t) {
  std::lock_guard lock(mutex_);
  --mapped_;
  return 0;
}

int SyntheticVideoDevices::poll(int fd, int timeout_ms) {
  Clock::time_point due;
  {
    std::lock_guard lock(mutex_);
    const auto it = open_.find(fd);
    if (it == open_.end() || !it->second->streaming) return -EINVAL;
    due = it->second->next_frame;
  }
  const auto deadline = Clock::now() + std::chrono::milliseconds(timeout_ms);
  if (due > deadline) {
    std::this_thread::sleep_until(deadline);
    return 0;
  }
  std::this_thread::sleep_until(due);
  return 1;
}

int SyntheticVideoDevices::open_count() const {
  std::lock_guard lock(mutex_);
  return static_cast<int>(open_.size());
}

int SyntheticVideoDevices::mapped_count() const {
  std::lock_guard lock(mutex_);
  return mapped_;
}

std::uint32_t SyntheticVideoDevices::frames_delivered() const {
  std::lock_guard lock(mutex_);
  return delivered_;
}

}  // namespace zembra::camera
