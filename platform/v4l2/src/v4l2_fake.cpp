#include <linux/videodev2.h>
#include <sys/mman.h>

#include <algorithm>
#include <cerrno>
#include <deque>
#include <thread>

#include "platform/v4l2_fake.hpp"

namespace kx::platform {
namespace {

using Clock = std::chrono::steady_clock;

constexpr off_t kOffsetStride = off_t{1} << 26;
constexpr std::uint32_t kMaxBuffers = 8;

bool same_size(const SyntheticMode& m, std::uint32_t format, std::uint32_t width, std::uint32_t height) {
  return m.pixel_format == format && m.width == width && m.height == height;
}

bool in_range(const SyntheticSizeRange& r, std::uint32_t format, std::uint32_t width, std::uint32_t height) {
  const auto fits = [](std::uint32_t v, std::uint32_t min, std::uint32_t max, std::uint32_t step) {
    return v >= min && v <= max && (step == 0 || (v - min) % step == 0);
  };
  return r.pixel_format == format && fits(width, r.min_width, r.max_width, r.step_width) &&
         fits(height, r.min_height, r.max_height, r.step_height);
}

}  // namespace

struct SyntheticVideoDevices::Open {
  const SyntheticCamera* camera = nullptr;
  SyntheticMode mode{};
  std::uint32_t bytes_per_line = 0;
  std::uint32_t size_image = 0;
  std::vector<Storage> buffers;
  std::deque<std::uint32_t> queued;
  bool streaming = false;
  bool gone = false;
  std::uint32_t produced = 0;
  Clock::time_point next_frame{};
};

std::pair<std::uint32_t, std::uint32_t> SyntheticVideoDevices::raw_geometry(std::uint32_t format, std::uint32_t width,
                                                                            std::uint32_t height) {
  switch (format) {
    case V4L2_PIX_FMT_MJPEG:
    case V4L2_PIX_FMT_JPEG:
    case V4L2_PIX_FMT_H264: return {0, 0};
    case V4L2_PIX_FMT_NV12:
    case V4L2_PIX_FMT_NV21:
    case V4L2_PIX_FMT_YVU420:
    case V4L2_PIX_FMT_YUV420: return {width, height + (height + 1) / 2};
    case V4L2_PIX_FMT_GREY: return {width, height};
    case V4L2_PIX_FMT_RGB24:
    case V4L2_PIX_FMT_BGR24: return {width * 3, height};
    case V4L2_PIX_FMT_BGR32:
    case V4L2_PIX_FMT_RGB32:
    case V4L2_PIX_FMT_ABGR32:
    case V4L2_PIX_FMT_XBGR32:
    case V4L2_PIX_FMT_RGBA32:
    case V4L2_PIX_FMT_RGBX32: return {width * 4, height};
    default: return {width * 2, height};
  }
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
    if (!camera.modes.empty()) {
      state->mode = camera.modes.front();
    } else if (!camera.ranges.empty()) {
      const SyntheticSizeRange& r = camera.ranges.front();
      state->mode = {r.pixel_format, r.max_width, r.max_height, r.interval_numerator, r.interval_denominator};
    }
    const auto [row, rows] = raw_geometry(state->mode.pixel_format, state->mode.width, state->mode.height);
    state->bytes_per_line = row == 0 ? 0 : row + camera.row_padding;
    state->size_image = row == 0 ? camera.compressed_buffer_bytes : state->bytes_per_line * rows;
    const int fd = next_fd_++;
    open_[fd] = std::move(state);
    return fd;
  }
  return -ENOENT;
}

int SyntheticVideoDevices::close(int fd) {
  std::lock_guard lock(mutex_);
  const auto it = open_.find(fd);
  if (it == open_.end()) return -EBADF;
  retire_locked(it->second->buffers);
  open_.erase(it);
  return 0;
}

int SyntheticVideoDevices::ioctl(int fd, unsigned long request, void* arg) {
  std::lock_guard lock(mutex_);
  const auto it = open_.find(fd);
  if (it == open_.end()) return -EBADF;
  if (it->second->gone) return -ENODEV;
  return ioctl_locked(*it->second, request, arg);
}

void SyntheticVideoDevices::retire_locked(std::vector<Storage>& buffers) {
  for (Storage& buffer : buffers) {
    std::fill(buffer->begin(), buffer->end(), kReleasedByte);
    retired_.push_back(std::move(buffer));
  }
  buffers.clear();
}

void SyntheticVideoDevices::fill_locked(Open& o, std::vector<std::uint8_t>& buffer, std::uint32_t* bytes_used) {
  const SyntheticCamera& cam = *o.camera;
  const auto [row_bytes, rows] = raw_geometry(o.mode.pixel_format, o.mode.width, o.mode.height);
  if (row_bytes == 0) {
    const std::vector<std::uint8_t> bytes = cam.payload ? cam.payload(o.produced) : frame_bytes(o.produced);
    const std::size_t n = std::min(bytes.size(), buffer.size());
    std::copy_n(bytes.begin(), n, buffer.begin());
    *bytes_used = static_cast<std::uint32_t>(n);
    return;
  }
  for (std::uint32_t r = 0; r < rows; ++r) {
    std::uint8_t* line = buffer.data() + static_cast<std::size_t>(r) * o.bytes_per_line;
    for (std::uint32_t c = 0; c < row_bytes; ++c) line[c] = raw_byte(o.produced, r, c);
    std::fill(line + row_bytes, line + o.bytes_per_line, kPaddingByte);
  }
  *bytes_used = o.size_image;
}

int SyntheticVideoDevices::ioctl_locked(Open& o, unsigned long request, void* arg) {
  const SyntheticCamera& cam = *o.camera;
  switch (request) {
    case VIDIOC_QUERYCAP: {
      auto* caps = static_cast<v4l2_capability*>(arg);
      *caps = {};
      std::copy_n(cam.card.begin(), std::min(cam.card.size(), sizeof caps->card - 1), caps->card);
      caps->device_caps = cam.captures ? (V4L2_CAP_VIDEO_CAPTURE | V4L2_CAP_STREAMING) : V4L2_CAP_META_CAPTURE;
      caps->capabilities = caps->device_caps | V4L2_CAP_DEVICE_CAPS;
      return 0;
    }
    case VIDIOC_ENUM_FMT: {
      auto* desc = static_cast<v4l2_fmtdesc*>(arg);
      std::vector<std::uint32_t> formats;
      const auto add = [&](std::uint32_t f) {
        if (std::find(formats.begin(), formats.end(), f) == formats.end()) formats.push_back(f);
      };
      for (const SyntheticMode& m : cam.modes) add(m.pixel_format);
      for (const SyntheticSizeRange& r : cam.ranges) add(r.pixel_format);
      if (desc->index >= formats.size()) return -EINVAL;
      desc->pixelformat = formats[desc->index];
      return 0;
    }
    case VIDIOC_ENUM_FRAMESIZES: {
      auto* size = static_cast<v4l2_frmsizeenum*>(arg);
      for (const SyntheticSizeRange& r : cam.ranges) {
        if (r.pixel_format != size->pixel_format) continue;
        if (size->index != 0) return -EINVAL;
        size->type = V4L2_FRMSIZE_TYPE_STEPWISE;
        size->stepwise = {r.min_width, r.max_width, r.step_width, r.min_height, r.max_height, r.step_height};
        return 0;
      }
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
      for (const SyntheticSizeRange& r : cam.ranges) {
        if (!in_range(r, interval->pixel_format, interval->width, interval->height)) continue;
        if (n++ == interval->index) {
          interval->type = V4L2_FRMIVAL_TYPE_DISCRETE;
          interval->discrete = {r.interval_numerator, r.interval_denominator};
          return 0;
        }
      }
      return -EINVAL;
    }
    case VIDIOC_S_FMT: {
      auto* format = static_cast<v4l2_format*>(arg);
      if (format->type != V4L2_BUF_TYPE_VIDEO_CAPTURE) return -EINVAL;
      if (o.streaming || !o.buffers.empty()) return -EBUSY;
      if (cam.modes.empty() && cam.ranges.empty()) return -EINVAL;
      const std::uint32_t f = format->fmt.pix.pixelformat, w = format->fmt.pix.width, h = format->fmt.pix.height;
      // Drivers adjust to what they have: the exact mode, a size in a range,
      // else the first mode.
      SyntheticMode chosen = o.mode;
      bool found = false;
      for (const SyntheticMode& m : cam.modes) {
        if (same_size(m, f, w, h)) {
          chosen = m;
          found = true;
          break;
        }
      }
      for (const SyntheticSizeRange& r : cam.ranges) {
        if (!found && in_range(r, f, w, h)) {
          chosen = {f, w, h, r.interval_numerator, r.interval_denominator};
          found = true;
        }
      }
      if (!found && !cam.modes.empty()) chosen = cam.modes.front();
      o.mode = chosen;
      const auto [row, rows] = raw_geometry(chosen.pixel_format, chosen.width, chosen.height);
      o.bytes_per_line = row == 0 ? 0 : row + cam.row_padding;
      o.size_image = row == 0 ? cam.compressed_buffer_bytes : o.bytes_per_line * rows;
      format->fmt.pix.pixelformat = chosen.pixel_format;
      format->fmt.pix.width = chosen.width;
      format->fmt.pix.height = chosen.height;
      format->fmt.pix.bytesperline = o.bytes_per_line;
      format->fmt.pix.sizeimage = o.size_image;
      return 0;
    }
    case VIDIOC_S_PARM: {
      auto* parm = static_cast<v4l2_streamparm*>(arg);
      const v4l2_fract wanted = parm->parm.capture.timeperframe;
      const SyntheticMode* chosen = nullptr;
      for (const SyntheticMode& m : cam.modes) {
        if (!same_size(m, o.mode.pixel_format, o.mode.width, o.mode.height)) continue;
        if (!chosen) chosen = &m;
        if (std::uint64_t{m.interval_numerator} * wanted.denominator ==
            std::uint64_t{wanted.numerator} * m.interval_denominator) {
          chosen = &m;
          break;
        }
      }
      if (chosen) o.mode = *chosen;
      parm->parm.capture.timeperframe = {o.mode.interval_numerator, o.mode.interval_denominator};
      return 0;
    }
    case VIDIOC_REQBUFS: {
      auto* request_buffers = static_cast<v4l2_requestbuffers*>(arg);
      if (request_buffers->memory != V4L2_MEMORY_MMAP) return -EINVAL;
      if (o.streaming) return -EBUSY;
      o.queued.clear();
      retire_locked(o.buffers);
      for (std::uint32_t i = 0; i < std::min(request_buffers->count, kMaxBuffers); ++i) {
        o.buffers.push_back(std::make_unique<std::vector<std::uint8_t>>(o.size_image));
      }
      request_buffers->count = static_cast<std::uint32_t>(o.buffers.size());
      return 0;
    }
    case VIDIOC_QUERYBUF: {
      auto* buffer = static_cast<v4l2_buffer*>(arg);
      if (buffer->index >= o.buffers.size()) return -EINVAL;
      buffer->length = static_cast<std::uint32_t>(o.buffers[buffer->index]->size());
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
      if (cam.silent || o.queued.empty() || Clock::now() < o.next_frame) return -EAGAIN;
      const std::uint32_t index = o.queued.front();
      o.queued.pop_front();
      std::uint32_t used = 0;
      fill_locked(o, *o.buffers[index], &used);
      buffer->index = index;
      buffer->bytesused = used;
      buffer->flags = V4L2_BUF_FLAG_MAPPED | V4L2_BUF_FLAG_DONE;
      const std::int64_t us = static_cast<std::int64_t>(o.produced) * 33'333;
      buffer->timestamp.tv_sec = us / 1'000'000;
      buffer->timestamp.tv_usec = us % 1'000'000;
      ++o.produced;
      ++delivered_;
      o.next_frame = Clock::now() + cam.frame_period;
      if (cam.disconnect_after_frames >= 0 && o.produced >= static_cast<std::uint32_t>(cam.disconnect_after_frames)) {
        o.gone = true;
      }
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
  if (index >= it->second->buffers.size() || length > it->second->buffers[index]->size()) return MAP_FAILED;
  ++mapped_;
  return it->second->buffers[index]->data();
}

int SyntheticVideoDevices::munmap(void* address, std::size_t) {
  std::lock_guard lock(mutex_);
  for (auto& [fd, open] : open_) {
    for (Storage& buffer : open->buffers) {
      if (buffer->data() == address) std::fill(buffer->begin(), buffer->end(), kReleasedByte);
    }
  }
  --mapped_;
  return 0;
}

int SyntheticVideoDevices::poll(int fd, int timeout_ms) {
  Clock::time_point due;
  bool silent = false;
  {
    std::lock_guard lock(mutex_);
    const auto it = open_.find(fd);
    if (it == open_.end()) return -EBADF;
    if (it->second->gone || !it->second->streaming) return -EIO;
    due = it->second->next_frame;
    silent = it->second->camera->silent;
  }
  const auto deadline = Clock::now() + std::chrono::milliseconds(timeout_ms);
  if (silent || due > deadline) {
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

}  // namespace kx::platform
