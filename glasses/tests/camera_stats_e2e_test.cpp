// End-to-end: the camera and statistics exports of libglasses.so, loaded
// with dlopen, over synthetic cameras, simulated glasses and a loopback
// HTTPS service.
#include <gtest/gtest.h>
#include <mbedtls/md.h>
#include <mbedtls/md5.h>
#include <stdlib.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "glasses_api.hpp"
#include "sim_hidapi_control.h"
#include "stats_tls.hpp"

namespace {

using namespace std::chrono_literals;

#define MEDIA_EXPORTS(X)                                                                                  \
  X(xr_camera_provider_get_camera_vid) X(xr_camera_provider_get_camera_pid)                              \
  X(xr_camera_provider_is_valid_camera) X(xr_camera_provider_create) X(xr_camera_provider_start)         \
  X(xr_camera_provider_stop) X(xr_camera_provider_destroy) X(xr_camera_provider_is_streaming)            \
  X(xr_stat_reporter_init) X(xr_stat_reporter_glasses_bind)

struct MediaApi : glasses_test::GlassesApi {
#define MEDIA_MEMBER(name) decltype(&::name) name = nullptr;
  MEDIA_EXPORTS(MEDIA_MEMBER)
#undef MEDIA_MEMBER
  MediaApi() : GlassesApi(GLASSES_SIM_LIBRARY) {
#define MEDIA_BIND(name)                                                  \
  name = reinterpret_cast<decltype(name)>(dlsym(library, #name));         \
  if (!name) throw std::runtime_error("missing export " #name);
    MEDIA_EXPORTS(MEDIA_BIND)
#undef MEDIA_BIND
  }
};

MediaApi& api() {
  static MediaApi instance;
  return instance;
}

struct Frames {
  std::mutex mutex;
  std::condition_variable changed;
  std::vector<std::uint32_t> indices;
  std::vector<std::uint32_t> sizes;
  bool jpeg_framed = true;
};

void on_frame(const glasses_camera_frame* frame, void* user) {
  auto* frames = static_cast<Frames*>(user);
  std::lock_guard lock(frames->mutex);
  frames->indices.push_back(frame->index);
  frames->sizes.push_back(frame->size);
  frames->jpeg_framed = frames->jpeg_framed && frame->size >= 4 && frame->data[0] == 0xFF && frame->data[1] == 0xD8 &&
                        frame->data[frame->size - 2] == 0xFF && frame->data[frame->size - 1] == 0xD9 &&
                        frame->width == 1920 && frame->height == 1080 && frame->format == 0;
  frames->changed.notify_all();
}

std::string hex(const unsigned char* bytes, std::size_t n) {
  std::string out;
  char two[3];
  for (std::size_t i = 0; i < n; ++i) {
    std::snprintf(two, sizeof two, "%02x", bytes[i]);
    out += two;
  }
  return out;
}

class MediaEndToEnd : public ::testing::Test {
 protected:
  void SetUp() override { api().xr_device_provider_set_log_level(0); }
  void TearDown() override { api().xr_device_provider_set_log_level(2); }
};

TEST_F(MediaEndToEnd, CameraStreamsFramesToTheCallback) {
  MediaApi& a = api();
  EXPECT_EQ(a.xr_camera_provider_get_camera_pid(0x1131), 0);
  EXPECT_EQ(a.xr_camera_provider_get_camera_pid(0x1104), 0x636B);
  EXPECT_EQ(a.xr_camera_provider_get_camera_pid(0x1211), 0x6368);
  EXPECT_EQ(a.xr_camera_provider_create(0x0C45, 0x6369), nullptr);
  EXPECT_EQ(a.xr_camera_provider_start(nullptr, on_frame, nullptr), -1);
  EXPECT_EQ(a.xr_camera_provider_stop(nullptr), -1);
  EXPECT_FALSE(a.xr_camera_provider_is_streaming(nullptr));
  a.xr_camera_provider_destroy(nullptr);

  const int vid = a.xr_camera_provider_get_camera_vid(0x1104);
  const int pid = a.xr_camera_provider_get_camera_pid(0x1104);
  ASSERT_TRUE(a.xr_camera_provider_is_valid_camera(vid, pid));
  void* camera = a.xr_camera_provider_create(vid, pid);
  ASSERT_NE(camera, nullptr);
  Frames frames;
  ASSERT_EQ(a.xr_camera_provider_start(camera, on_frame, &frames), 0);
  EXPECT_TRUE(a.xr_camera_provider_is_streaming(camera));
  {
    std::unique_lock lock(frames.mutex);
    ASSERT_TRUE(frames.changed.wait_for(lock, 3s, [&] { return frames.indices.size() >= 10; }));
  }
  EXPECT_EQ(a.xr_camera_provider_stop(camera), 0);
  EXPECT_FALSE(a.xr_camera_provider_is_streaming(camera));
  EXPECT_EQ(a.xr_camera_provider_stop(camera), -10);
  {
    // Released before streaming again: the callback takes the same lock.
    std::lock_guard lock(frames.mutex);
    for (std::size_t i = 0; i < frames.indices.size(); ++i) EXPECT_EQ(frames.indices[i], i);
    EXPECT_TRUE(frames.jpeg_framed);
  }

  // Destroying a streaming provider stops it first.
  ASSERT_EQ(a.xr_camera_provider_start(camera, on_frame, &frames), 0);
  a.xr_camera_provider_destroy(camera);
}

TEST_F(MediaEndToEnd, BindReportReachesTheServiceSigned) {
  MediaApi& a = api();
  sim_hid_reset();
  const int device = sim_hid_plug(0x1201, SIM_PROTOCOL_V2);
  const auto set = [&](std::uint16_t id, std::string text) {
    text.insert(text.begin(), '\0');
    sim_hid_set_answer(device, id, reinterpret_cast<const std::uint8_t*>(text.data()), static_cast<int>(text.size()));
  };
  set(0x3002, "B1");
  set(0x3005, "P1");
  set(0x3003, "1.0");

  stats_test::TempDir dir;
  const auto cert = stats_test::make_certificate(dir.path, "service", "IP:127.0.0.1");
  const auto stranger = stats_test::make_certificate(dir.path, "stranger", "IP:127.0.0.1");
  stats_test::BindServer service(cert, 201);
  stats_test::BindServer impostor(stranger, 201);

  void* handle = a.xr_device_provider_create(0x1201);
  ASSERT_NE(handle, nullptr);
  ASSERT_EQ(a.xr_device_provider_initialize(handle, nullptr, nullptr), 0);
  ASSERT_EQ(a.xr_device_provider_start(handle), 0);
  int status = -1;
  EXPECT_EQ(a.xr_stat_reporter_glasses_bind(handle, &status), -10);
  EXPECT_EQ(status, 0);
  ASSERT_EQ(a.xr_stat_reporter_init(handle, "AK", "secret-key", "App"), 0);

  setenv("GLASSES_STAT_CA_BUNDLE", cert.cert.c_str(), 1);
  setenv("GLASSES_STAT_HOST", ("127.0.0.1:" + std::to_string(service.port())).c_str(), 1);
  EXPECT_EQ(a.xr_stat_reporter_glasses_bind(handle, &status), 0);
  EXPECT_EQ(status, 201);

  // An impostor without a certificate from the trusted bundle gets nothing.
  setenv("GLASSES_STAT_HOST", ("127.0.0.1:" + std::to_string(impostor.port())).c_str(), 1);
  EXPECT_EQ(a.xr_stat_reporter_glasses_bind(handle, &status), -99);
  EXPECT_EQ(status, 0);
  EXPECT_TRUE(impostor.received().empty());
  unsetenv("GLASSES_STAT_HOST");
  unsetenv("GLASSES_STAT_CA_BUNDLE");

  a.xr_device_provider_shutdown(handle);
  a.xr_device_provider_destroy(handle);

  const auto received = service.received();
  ASSERT_EQ(received.size(), 1u);
  const auto& r = received[0];
  EXPECT_EQ(r.body, R"({"pid":4609,"vid":13770,"psn":"P1","sn":"B1","productName":"Korr","appName":"App","version":"1.0"})");
  // The service checks the signature with the shared secret.
  unsigned char md5[16];
  ASSERT_EQ(mbedtls_md5_ret(reinterpret_cast<const unsigned char*>(r.body.data()), r.body.size(), md5), 0);
  const std::string to_sign = "POST\n/api/v1/glassesbind\n" + hex(md5, 16) + "\n" + r.date + "\n";
  unsigned char mac[20];
  const std::string key = "secret-key";
  ASSERT_EQ(mbedtls_md_hmac(mbedtls_md_info_from_type(MBEDTLS_MD_SHA1), reinterpret_cast<const unsigned char*>(key.data()),
                            key.size(), reinterpret_cast<const unsigned char*>(to_sign.data()), to_sign.size(), mac),
            0);
  EXPECT_EQ(r.authorization, "ZEMBRA AK " + hex(mac, 20));
  EXPECT_EQ(r.date.size(), 29u);
  EXPECT_EQ(r.date.substr(r.date.size() - 4), " GMT");
}

}  // namespace
