// The V4L2 steps shared by every user of a capture node.
#include <linux/videodev2.h>
#include <sys/mman.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "platform/v4l2.hpp"

namespace kx::platform {
namespace {

// Enumeration indices are bounded so a node that never says "no more" cannot
// keep a caller looping.
constexpr std::uint32_t kMaxFormats = 64;
constexpr std::uint32_t kMaxSizes = 256;
constexpr std::uint32_t kMaxIntervals = 64;

std::string fixed_text(const std::uint8_t* bytes, std::size_t size) {
  const auto* end = static_cast<const std::uint8_t*>(std::memchr(bytes, 0, size));
  return std::string(reinterpret_cast<const char*>(bytes), end ? static_cast<std::size_t>(end - bytes) : size);
}

bool on_grid(std::uint32_t value, std::uint32_t min, std::uint32_t max, std::uint32_t step) {
  if (value < min || value > max) return false;
  return step == 0 || (value - min) % step == 0;
}

void add_intervals(VideoDevices& devices, int fd, std::uint32_t format, std::uint32_t width, std::uint32_t height,
                   std::vector<FrameMode>& out) {
  bool any = false;
  for (std::uint32_t i = 0; i < kMaxIntervals; ++i) {
    v4l2_frmivalenum interval{};
    interval.index = i;
    interval.pixel_format = format;
    interval.width = width;
    interval.height = height;
    if (devices.ioctl(fd, VIDIOC_ENUM_FRAMEINTERVALS, &interval) < 0) break;
    if (interval.type == V4L2_FRMIVAL_TYPE_DISCRETE) {
      out.push_back({format, width, height, interval.discrete.numerator, interval.discrete.denominator});
      any = true;
      continue;
    }
    // A range: its shortest interval, the fastest rate.
    out.push_back({format, width, height, interval.stepwise.min.numerator, interval.stepwise.min.denominator});
    any = true;
    break;
  }
  if (!any) out.push_back({format, width, height, 0, 0});
}

}  // namespace

std::pair<int, NodeCapabilities> query_capabilities(VideoDevices& devices, int fd) {
  v4l2_capability caps{};
  const int r = devices.ioctl(fd, VIDIOC_QUERYCAP, &caps);
  if (r < 0) return {r, {}};
  const std::uint32_t node_caps = (caps.capabilities & V4L2_CAP_DEVICE_CAPS) ? caps.device_caps : caps.capabilities;
  NodeCapabilities out;
  out.capture = (node_caps & V4L2_CAP_VIDEO_CAPTURE) && (node_caps & V4L2_CAP_STREAMING);
  out.card = fixed_text(caps.card, sizeof caps.card);
  return {0, std::move(out)};
}

std::vector<FrameMode> enumerate_modes(VideoDevices& devices, int fd, std::span<const FrameSize> wanted) {
  std::vector<FrameMode> out;
  for (std::uint32_t f = 0; f < kMaxFormats; ++f) {
    v4l2_fmtdesc desc{};
    desc.index = f;
    desc.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
    if (devices.ioctl(fd, VIDIOC_ENUM_FMT, &desc) < 0) break;
    const std::uint32_t format = desc.pixelformat;
    for (std::uint32_t s = 0; s < kMaxSizes; ++s) {
      v4l2_frmsizeenum size{};
      size.index = s;
      size.pixel_format = format;
      if (devices.ioctl(fd, VIDIOC_ENUM_FRAMESIZES, &size) < 0) break;
      if (size.type == V4L2_FRMSIZE_TYPE_DISCRETE) {
        add_intervals(devices, fd, format, size.discrete.width, size.discrete.height, out);
        continue;
      }
      // A range is described once, by its first entry.
      const v4l2_frmsize_stepwise& range = size.stepwise;
      std::vector<FrameSize> sizes{{range.max_width, range.max_height}, {range.min_width, range.min_height}};
      for (const FrameSize& w : wanted) {
        if (on_grid(w.width, range.min_width, range.max_width, range.step_width) &&
            on_grid(w.height, range.min_height, range.max_height, range.step_height)) {
          sizes.push_back(w);
        }
      }
      std::vector<FrameSize> seen;
      for (const FrameSize& candidate : sizes) {
        const bool repeat = std::any_of(seen.begin(), seen.end(), [&](const FrameSize& x) {
          return x.width == candidate.width && x.height == candidate.height;
        });
        if (repeat || candidate.width == 0 || candidate.height == 0) continue;
        seen.push_back(candidate);
        add_intervals(devices, fd, format, candidate.width, candidate.height, out);
      }
      break;
    }
  }
  return out;
}

int set_format(VideoDevices& devices, int fd, std::uint32_t pixel_format, std::uint32_t width, std::uint32_t height,
               PixelLayout* out) {
  v4l2_format format{};
  format.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
  format.fmt.pix.width = width;
  format.fmt.pix.height = height;
  format.fmt.pix.pixelformat = pixel_format;
  format.fmt.pix.field = V4L2_FIELD_ANY;
  const int r = devices.ioctl(fd, VIDIOC_S_FMT, &format);
  if (r < 0) return r;
  if (out) {
    *out = PixelLayout{format.fmt.pix.pixelformat, format.fmt.pix.width, format.fmt.pix.height,
                       format.fmt.pix.bytesperline, format.fmt.pix.sizeimage};
  }
  return 0;
}

int set_frame_interval(VideoDevices& devices, int fd, std::uint32_t numerator, std::uint32_t denominator,
                       std::pair<std::uint32_t, std::uint32_t>* actual) {
  v4l2_streamparm parm{};
  parm.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
  parm.parm.capture.timeperframe = {numerator, denominator};
  const int r = devices.ioctl(fd, VIDIOC_S_PARM, &parm);
  if (r < 0) return r;
  if (actual) *actual = {parm.parm.capture.timeperframe.numerator, parm.parm.capture.timeperframe.denominator};
  return 0;
}

int MmapStreaming::start(std::uint32_t buffer_count) {
  if (started_) return -EBUSY;
  v4l2_requestbuffers request{};
  request.count = buffer_count;
  request.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
  request.memory = V4L2_MEMORY_MMAP;
  int r = devices_.ioctl(fd_, VIDIOC_REQBUFS, &request);
  if (r < 0) return r;
  requested_ = true;
  if (request.count == 0) {
    release_buffers();
    return -ENOMEM;
  }
  for (std::uint32_t i = 0; i < request.count; ++i) {
    v4l2_buffer buffer{};
    buffer.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
    buffer.memory = V4L2_MEMORY_MMAP;
    buffer.index = i;
    if ((r = devices_.ioctl(fd_, VIDIOC_QUERYBUF, &buffer)) < 0) break;
    void* address = devices_.mmap(buffer.length, fd_, static_cast<off_t>(buffer.m.offset));
    if (address == MAP_FAILED) {
      r = -ENOMEM;
      break;
    }
    buffers_.push_back(Buffer{address, buffer.length});
    if ((r = devices_.ioctl(fd_, VIDIOC_QBUF, &buffer)) < 0) break;
  }
  if (r >= 0) {
    int type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
    r = devices_.ioctl(fd_, VIDIOC_STREAMON, &type);
  }
  if (r < 0) {
    release_buffers();
    return r;
  }
  started_ = true;
  return 0;
}

int MmapStreaming::dequeue(int timeout_ms, Dequeued* out) {
  if (!started_) return -EINVAL;
  const int ready = devices_.poll(fd_, timeout_ms);
  if (ready == 0) return 0;
  // Also after a poll error: the dequeue names the cause (ENODEV once the
  // device is gone) or still yields a buffer.
  v4l2_buffer buffer{};
  buffer.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
  buffer.memory = V4L2_MEMORY_MMAP;
  const int r = devices_.ioctl(fd_, VIDIOC_DQBUF, &buffer);
  if (r == -EAGAIN) return ready < 0 ? ready : 0;
  if (r < 0) return r;
  if (buffer.index >= buffers_.size()) return -EINVAL;
  out->index = buffer.index;
  out->bytes_used = std::min<std::uint32_t>(buffer.bytesused, static_cast<std::uint32_t>(buffers_[buffer.index].length));
  out->flags = buffer.flags;
  out->timestamp_ns = static_cast<std::int64_t>(buffer.timestamp.tv_sec) * 1'000'000'000 +
                      static_cast<std::int64_t>(buffer.timestamp.tv_usec) * 1'000;
  return 1;
}

std::span<const std::uint8_t> MmapStreaming::buffer(std::uint32_t index) const {
  if (index >= buffers_.size()) return {};
  return {static_cast<const std::uint8_t*>(buffers_[index].address), buffers_[index].length};
}

int MmapStreaming::requeue(std::uint32_t index) {
  if (!started_ || index >= buffers_.size()) return -EINVAL;
  v4l2_buffer buffer{};
  buffer.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
  buffer.memory = V4L2_MEMORY_MMAP;
  buffer.index = index;
  return devices_.ioctl(fd_, VIDIOC_QBUF, &buffer);
}

void MmapStreaming::stop() {
  if (!started_ && !requested_) return;
  if (started_) {
    int type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
    devices_.ioctl(fd_, VIDIOC_STREAMOFF, &type);
    started_ = false;
  }
  release_buffers();
}

void MmapStreaming::release_buffers() {
  for (const Buffer& buffer : buffers_) devices_.munmap(buffer.address, buffer.length);
  buffers_.clear();
  if (requested_) {
    v4l2_requestbuffers none{};
    none.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
    none.memory = V4L2_MEMORY_MMAP;
    devices_.ioctl(fd_, VIDIOC_REQBUFS, &none);
    requested_ = false;
  }
}

}  // namespace kx::platform
