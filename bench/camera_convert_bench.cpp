// Camera frames of 1920 x 1080 into BGR images, per pixel format, beside a
// memcpy of the frame's bytes and of the BGR image's bytes in the same run.
#include <benchmark/benchmark.h>
#include <turbojpeg.h>

#include <cstring>
#include <vector>

#include "camera_capture/convert.hpp"
#include "camera_capture/core.hpp"

namespace {

using namespace kx::camera_capture;

constexpr std::uint32_t kWidth = 1920;
constexpr std::uint32_t kHeight = 1080;

// A picture with gradients and texture, so the JPEG is not trivially small.
std::vector<std::uint8_t> picture_bgr() {
  std::vector<std::uint8_t> bgr(std::size_t{kWidth} * kHeight * 3);
  for (std::uint32_t y = 0; y < kHeight; ++y) {
    for (std::uint32_t x = 0; x < kWidth; ++x) {
      std::uint8_t* p = &bgr[3 * (std::size_t{y} * kWidth + x)];
      p[0] = static_cast<std::uint8_t>(x * 255 / kWidth);
      p[1] = static_cast<std::uint8_t>(y * 255 / kHeight);
      p[2] = static_cast<std::uint8_t>((x * 7 + y * 13) ^ (x >> 3));
    }
  }
  return bgr;
}

std::vector<std::uint8_t> frame_of(FourCC format) {
  const std::size_t pixels = std::size_t{kWidth} * kHeight;
  std::vector<std::uint8_t> out;
  if (format == kNV12) {
    out.resize(pixels * 3 / 2);
    for (std::size_t i = 0; i < out.size(); ++i) out[i] = static_cast<std::uint8_t>(i * 31 + (i >> 11));
  } else if (format == kYUYV) {
    out.resize(pixels * 2);
    for (std::size_t i = 0; i < out.size(); ++i) out[i] = static_cast<std::uint8_t>(i * 31 + (i >> 11));
  } else if (format == kMJPG) {
    std::vector<std::uint8_t> bgr = picture_bgr();
    tjhandle handle = tjInitCompress();
    unsigned char* jpeg = nullptr;
    unsigned long size = 0;
    tjCompress2(handle, bgr.data(), kWidth, kWidth * 3, kHeight, TJPF_BGR, &jpeg, &size, TJSAMP_422, 85, 0);
    out.assign(jpeg, jpeg + size);
    tjFree(jpeg);
    tjDestroy(handle);
  }
  return out;
}

void convert(benchmark::State& state, FourCC format) {
  const std::vector<std::uint8_t> frame = frame_of(format);
  FrameConverter converter;
  Mat image;
  for (auto _ : state) {
    auto r = converter.convert(format.code, frame, kWidth, kHeight, image);
    if (!r) state.SkipWithError(r.error().c_str());
    benchmark::DoNotOptimize(image.data.data());
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(image.data.size()));
  state.counters["frames/s"] = benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
  state.counters["input_bytes"] = static_cast<double>(frame.size());
}

void copy(benchmark::State& state, std::size_t bytes) {
  std::vector<std::uint8_t> from(bytes, 1), to(bytes);
  for (auto _ : state) {
    std::memcpy(to.data(), from.data(), bytes);
    benchmark::DoNotOptimize(to.data());
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(bytes));
  state.counters["frames/s"] = benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}

constexpr std::size_t kPixels = std::size_t{kWidth} * kHeight;

BENCHMARK_CAPTURE(convert, nv12_1080p, kNV12)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(copy, memcpy_nv12_frame, kPixels * 3 / 2)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(convert, yuyv_1080p, kYUYV)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(copy, memcpy_yuyv_frame, kPixels * 2)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(convert, mjpg_1080p, kMJPG)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(copy, memcpy_bgr_image, kPixels * 3)->Unit(benchmark::kMillisecond);

}  // namespace
