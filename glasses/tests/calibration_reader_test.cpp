// Calibration read from simulated glasses through the real providers and
// controller, and the calibration manager with its cache file.
#include <gtest/gtest.h>

#include <zlib.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include "calibration/calibration_access.hpp"
#include "calibration/calibration_manager.hpp"
#include "calibration/calibration_parser.hpp"
#include "calibration_generated.h"
#include "calibration_blobs.hpp"
#include "device_handle.hpp"
#include "glasses/glasses.h"
#include "log.hpp"
#include "sha256.hpp"
#include "sim_hidapi_control.h"
#include "vessa_device_provider.hpp"
#include "vessa_vio/vessa_vio_test.h"

namespace zembra::xr {
namespace {

using namespace testing;
namespace fs = std::filesystem;

const std::string kYaml = R"(OptData:
  display:
    frustum_left: [-1, 1, -0.5, 0.5, 0.05, 100]
    frustum_right: [-1.1, 1.1, -0.6, 0.6, 0.05, 100]
    T_left_imu: [1, 0, 0, 0.03, 0, 1, 0, 0.01, 0, 0, 1, -0.02, 0, 0, 0, 1]
    T_right_imu: [1, 0, 0, -0.03, 0, 1, 0, 0.01, 0, 0, 1, -0.02, 0, 0, 0, 1]
Imu.acc_bias: [0.1, 0.2, 0.3]
Imu.gyro_bias: [0.01, 0.02, 0.03]
)";

std::vector<std::uint8_t> bytes_of(const std::string& s) { return {s.begin(), s.end()}; }

struct Request {
  std::uint32_t offset;
  std::uint16_t size;
};

std::vector<Request> chunk_requests(int dev) {
  std::vector<Request> out;
  for (int i = 0; i < sim_hid_command_count(dev); ++i) {
    std::uint16_t id = 0;
    std::uint8_t p[64];
    int n = sizeof p;
    sim_hid_command(dev, i, &id, p, &n);
    if (id != 0x006C || n < 12) continue;
    out.push_back({(std::uint32_t{p[2]} << 24) | (std::uint32_t{p[3]} << 16) | (std::uint32_t{p[4]} << 8) | p[5],
                   static_cast<std::uint16_t>((p[6] << 8) | p[7])});
  }
  return out;
}

int count_of(int dev, std::uint16_t wanted) {
  int count = 0;
  for (int i = 0; i < sim_hid_command_count(dev); ++i) {
    std::uint16_t id = 0;
    sim_hid_command(dev, i, &id, nullptr, nullptr);
    count += id == wanted;
  }
  return count;
}

class CalibrationReadTest : public ::testing::Test {
 protected:
  void SetUp() override {
    set_log_level(std::getenv("GLASSES_TEST_LOG") ? 3 : 0);
    sim_hid_reset();
    vessa_vio_test_reset();
    dir = fs::temp_directory_path() / ("glasses_calibration_" + std::to_string(::getpid()) + "_" +
                                       ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir);
  }
  void TearDown() override {
    for (void* h : handles) xr_device_provider_destroy(h);
    fs::remove_all(dir);
    set_log_level(2);
  }
  // One handle per pair of glasses at a time, as a host would have it.
  void* fresh(int pid) {
    for (void* h : handles) xr_device_provider_destroy(h);
    handles.clear();
    void* h = xr_device_provider_create(pid);
    handles.push_back(h);
    return h;
  }
  void* started(int pid) {
    void* h = xr_device_provider_create(pid);
    handles.push_back(h);
    EXPECT_EQ(xr_device_provider_initialize(h, nullptr, nullptr), 0);
    return h;
  }
  std::vector<std::uint8_t> read(void* h) {
    int length = 0;
    const std::uint8_t* data = as_handle(h)->controller->ReadCalibrationData(&length);
    return data ? std::vector<std::uint8_t>(data, data + length) : std::vector<std::uint8_t>{};
  }
  fs::path cache_file(const std::string& serial) {
    const auto digest = sha256(serial.data(), serial.size());
    std::string name;
    char hex[3];
    for (auto b : *digest) {
      std::snprintf(hex, sizeof hex, "%02x", b);
      name += hex;
    }
    return dir / "calibration" / (name + ".cache");
  }
  fs::path dir;
  std::vector<void*> handles;
};

TEST_F(CalibrationReadTest, V1BlockInChunksOf45WithCrc32) {
  const int dev = sim_hid_plug(0x1121, SIM_PROTOCOL_V1);
  std::vector<std::uint8_t> block(100);
  for (std::size_t i = 0; i < block.size(); ++i) block[i] = static_cast<std::uint8_t>(i * 7);
  sim_hid_set_calibration_v1(dev, block.data(), 100, 7, 0);
  void* h = started(0x1121);
  EXPECT_EQ(read(h), block);
  const auto requests = chunk_requests(dev);
  ASSERT_EQ(requests.size(), 3u);
  EXPECT_EQ(requests[0].offset, 0u);
  EXPECT_EQ(requests[1].offset, 45u);
  EXPECT_EQ(requests[2].offset, 90u);
  EXPECT_EQ(requests[2].size, 10);
  // Calibration mode is over: ordinary commands go through again.
  EXPECT_EQ(xr_device_provider_get_brightness_level(h), 3);
}

TEST_F(CalibrationReadTest, V1FailuresGiveNoData) {
  const int dev = sim_hid_plug(0x1121, SIM_PROTOCOL_V1);
  void* h = started(0x1121);
  EXPECT_TRUE(read(h).empty());  // no calibration: the info is short
  std::vector<std::uint8_t> block(60, 0x5A);
  sim_hid_set_calibration_v1(dev, block.data(), 60, 1, 1);
  EXPECT_TRUE(read(h).empty());  // wrong CRC-32 although every chunk arrived
  EXPECT_EQ(chunk_requests(dev).size(), 2u);
}

TEST_F(CalibrationReadTest, V1LostChunkIsRetriedOnce) {
  const int dev = sim_hid_plug(0x1121, SIM_PROTOCOL_V1);
  std::vector<std::uint8_t> block(50, 0x33);
  sim_hid_set_calibration_v1(dev, block.data(), 50, 1, 0);
  void* h = started(0x1121);
  sim_hid_drop_answers(dev, 1, 1);  // the first chunk's answer
  EXPECT_EQ(read(h), block);
  auto requests = chunk_requests(dev);
  ASSERT_EQ(requests.size(), 3u);
  EXPECT_EQ(requests[1].offset, 0u);
  sim_hid_drop_answers(dev, 1, 2);  // twice in a row
  EXPECT_TRUE(read(h).empty());
}

TEST_F(CalibrationReadTest, OrdinaryCommandsAreRefusedDuringTheRead) {
  const int dev = sim_hid_plug(0x1121, SIM_PROTOCOL_V1);
  std::vector<std::uint8_t> block(90, 0x11);
  sim_hid_set_calibration_v1(dev, block.data(), 90, 1, 0);
  void* h = started(0x1121);
  const int before = sim_hid_command_count(dev);
  sim_hid_drop_answers(dev, 1, 1);  // the first chunk waits out its time-out
  std::vector<std::uint8_t> data;
  std::thread reader([&] { data = read(h); });
  while (sim_hid_command_count(dev) < before + 2) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  // Refused before it is queued: it never reaches the glasses, so it cannot
  // wait behind the chunk that is waiting out its time-out.
  EXPECT_EQ(xr_device_provider_get_brightness_level(h), -3);
  reader.join();
  EXPECT_EQ(data, block);
  EXPECT_EQ(count_of(dev, 0x05), 0) << "the refused query was not sent";
  EXPECT_EQ(xr_device_provider_get_brightness_level(h), 3);
}

void serve_all_blobs(int dev) {
  const std::pair<std::uint16_t, std::vector<std::uint8_t>> blobs[] = {
      {0x3101, optical_blob()},     {0x3102, camera_blob()},    {0x3103, distortion_blob()},
      {0x3104, distortion_blob()},  {0x3302, gyro_drift_blob()}, {0x3303, imu_blob()},
      {0x3304, mag_blob()}};
  for (const auto& [id, blob] : blobs) sim_hid_set_long_packet(dev, id, blob.data(), static_cast<int>(blob.size()));
}

TEST_F(CalibrationReadTest, V2SevenLongPacketsBecomeOneMessage) {
  const int dev = sim_hid_plug(0x1201, SIM_PROTOCOL_V2);
  serve_all_blobs(dev);
  void* h = started(0x1201);
  const auto message = read(h);
  ASSERT_FALSE(message.empty());
  EXPECT_EQ(count_of(dev, 0x3101), 4);  // 200 bytes in 50-byte segments
  CalibrationParams p{};
  ASSERT_TRUE(calibration::FlatbufferCalibrationParser().Parse(message.data(),
                                                               static_cast<std::uint32_t>(message.size()), p));
  EXPECT_FLOAT_EQ(p.frustum_left[1], 96.0f);
  EXPECT_EQ(p.T_left_imu, (std::array<float, 7>{1, 0, 0, 0, 0.03f, 0, 0}));
  EXPECT_EQ(p.acc_bias, (std::array<float, 3>{-1, -2, -3}));
}

TEST_F(CalibrationReadTest, V2AnyBadBlobFailsTheReadAfterFetchingAll) {
  const int dev = sim_hid_plug(0x1201, SIM_PROTOCOL_V2);
  serve_all_blobs(dev);
  const std::vector<std::uint8_t> tiny = Blob(7).bytes();
  sim_hid_set_long_packet(dev, 0x3102, tiny.data(), 7);  // first segment too small
  void* h = started(0x1201);
  EXPECT_TRUE(read(h).empty());
  EXPECT_EQ(count_of(dev, 0x3304), 2);  // fetched although an earlier blob failed

  const struct {
    std::uint16_t id;
    int fault;
  } faults[] = {{0x3101, SIM_LP_TOTAL_ZERO}, {0x3101, SIM_LP_WRONG_SEGMENT}, {0x3303, SIM_LP_REFUSE}};
  for (const auto& f : faults) {
    serve_all_blobs(dev);
    sim_hid_set_long_packet_fault(dev, f.id, f.fault);
    EXPECT_TRUE(read(h).empty()) << f.fault;
    sim_hid_set_long_packet_fault(dev, f.id, SIM_LP_OK);
  }
  EXPECT_FALSE(read(h).empty());
}

TEST_F(CalibrationReadTest, ManagerCachesByBoardSerial) {
  const int dev = sim_hid_plug(0x1121, SIM_PROTOCOL_V1);
  const auto yaml = bytes_of(kYaml);
  sim_hid_set_calibration_v1(dev, yaml.data(), static_cast<int>(yaml.size()), 1, 0);
  void* h = xr_device_provider_create(0x1121);
  handles.push_back(h);
  ASSERT_EQ(calibration_enable(h, 1), 0);
  float acc[3] = {};
  EXPECT_EQ(calibration_read_acc_bias(h, acc), -5);
  ASSERT_EQ(xr_device_provider_initialize(h, nullptr, dir.c_str()), 0);
  ASSERT_EQ(calibration_read_acc_bias(h, acc), 0);
  EXPECT_EQ(acc[2], 0.3f);
  float pose[7] = {};
  ASSERT_EQ(calibration_read_t_right_imu(h, pose), 0);
  EXPECT_EQ(pose[0], 1.0f);
  EXPECT_EQ(pose[4], -0.03f);

  const fs::path file = cache_file("SN001");
  ASSERT_TRUE(fs::exists(file));
  std::ifstream in(file, std::ios::binary);
  std::string magic(4, '\0');
  in.read(magic.data(), 4);
  EXPECT_EQ(magic, "CBMZ");

  // A second start reads the cache, not the glasses.
  const int info_requests = count_of(dev, 0x006B);
  void* again = fresh(0x1121);
  calibration_enable(again, 1);
  ASSERT_EQ(xr_device_provider_initialize(again, nullptr, dir.c_str()), 0);
  EXPECT_EQ(count_of(dev, 0x006B), info_requests);
  float frustum[6] = {};
  ASSERT_EQ(calibration_read_frustum_right(again, frustum), 0);
  EXPECT_EQ(frustum[0], -1.1f);
}

// Rewrites the cache file with a change, then checks that the next start
// falls back to the glasses (or not) and leaves a valid file.
TEST_F(CalibrationReadTest, DamagedOrForeignCacheFallsBackToTheGlasses) {
  const int dev = sim_hid_plug(0x1121, SIM_PROTOCOL_V1);
  const auto yaml = bytes_of(kYaml);
  sim_hid_set_calibration_v1(dev, yaml.data(), static_cast<int>(yaml.size()), 1, 0);
  auto start = [&] {
    void* h = fresh(0x1121);
    calibration_enable(h, 1);
    EXPECT_EQ(xr_device_provider_initialize(h, nullptr, dir.c_str()), 0);
    return h;
  };
  start();
  const fs::path file = cache_file("SN001");
  auto original = [&] {
    std::ifstream in(file, std::ios::binary);
    return std::vector<char>(std::istreambuf_iterator<char>(in), {});
  }();
  const struct {
    const char* name;
    std::size_t at;
    char value;
    bool truncate;
  } damages[] = {{"format version 2", 4, 2, false}, {"payload byte", 60, 0x7F, false},
                 {"announces more bytes", 9, 0x10, false}, {"short header", 0, 0, true}};
  for (const auto& d : damages) {
    std::vector<char> bytes = original;
    if (d.truncate) {
      bytes.resize(20);
    } else {
      bytes[d.at] = d.value;
    }
    {
      std::ofstream out(file, std::ios::binary | std::ios::trunc);
      out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    }
    const int before = count_of(dev, 0x006B);
    start();
    EXPECT_EQ(count_of(dev, 0x006B), before + 1) << d.name;
    EXPECT_EQ(fs::file_size(file), original.size()) << d.name;
  }

  // A valid file whose acc_bias has 4 elements loads with that group zero.
  flatbuffers::FlatBufferBuilder fbb;
  const std::vector<float> six(6, 1.0f), seven(7, 2.0f), three(3, 3.0f), four(4, 4.0f);
  fbb.Finish(fb::CreateCachedCalibration(fbb, fbb.CreateVector(six), fbb.CreateVector(six), fbb.CreateVector(seven),
                                         fbb.CreateVector(seven), fbb.CreateVector(four), fbb.CreateVector(three)));
  std::vector<std::uint8_t> header(kCacheHeaderSize, 0);
  const std::uint32_t fields[3] = {kCacheMagic, 1, fbb.GetSize()};
  std::memcpy(header.data(), fields, 12);
  const auto digest = sha256(fbb.GetBufferPointer(), fbb.GetSize());
  std::memcpy(header.data() + 12, digest->data(), 32);
  {
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(header.data()), 44);
    out.write(reinterpret_cast<const char*>(fbb.GetBufferPointer()), fbb.GetSize());
  }
  const int before = count_of(dev, 0x006B);
  void* h = start();
  EXPECT_EQ(count_of(dev, 0x006B), before);
  float acc[3] = {9, 9, 9};
  float gyro[3] = {};
  ASSERT_EQ(calibration_read_acc_bias(h, acc), 0);
  ASSERT_EQ(calibration_read_gyro_bias(h, gyro), 0);
  EXPECT_EQ(acc[0], 0.0f);
  EXPECT_EQ(gyro[0], 3.0f);
}

TEST_F(CalibrationReadTest, CalibrationStepResults) {
  const int arvo = sim_hid_plug(0x1011, SIM_PROTOCOL_V1);
  void* h = xr_device_provider_create(0x1011);
  handles.push_back(h);
  calibration_enable(h, 1);
  EXPECT_EQ(xr_device_provider_initialize(h, nullptr, dir.c_str()), 0);  // not supported: skipped
  EXPECT_EQ(count_of(arvo, 0x10), 0);

  const int pema = sim_hid_plug(0x1121, SIM_PROTOCOL_V1);
  const std::uint8_t no_serial[2] = {1, 0};
  sim_hid_set_answer(pema, 0x10, no_serial, 2);
  void* p = fresh(0x1121);
  calibration_enable(p, 1);
  EXPECT_EQ(xr_device_provider_initialize(p, nullptr, dir.c_str()), -9);

  const std::uint8_t serial[4] = {0, 'S', 'N', '9'};
  sim_hid_set_answer(pema, 0x10, serial, 4);
  const auto garbage = bytes_of("not: [calibration");
  sim_hid_set_calibration_v1(pema, garbage.data(), static_cast<int>(garbage.size()), 1, 0);
  void* q = fresh(0x1121);
  calibration_enable(q, 1);
  EXPECT_EQ(xr_device_provider_initialize(q, nullptr, dir.c_str()), -8);
  float acc[3];
  EXPECT_EQ(calibration_read_acc_bias(q, acc), -5);
  EXPECT_FALSE(fs::exists(cache_file("SN9")));

  // Without the option, a cache folder changes nothing.
  void* r = fresh(0x1121);
  EXPECT_EQ(xr_device_provider_initialize(r, nullptr, dir.c_str()), 0);
  EXPECT_EQ(calibration_read_acc_bias(r, acc), -5);

  // Raw data: the block as the glasses hold it.
  unsigned char buffer[64];
  int length = sizeof buffer;
  EXPECT_EQ(calibration_read_raw_data(r, buffer, &length), 0);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(buffer), static_cast<std::size_t>(length)), "not: [calibration");
  length = 4;
  EXPECT_EQ(calibration_read_raw_data(r, buffer, &length), -1);
  EXPECT_EQ(calibration_read_raw_data(nullptr, buffer, &length), -1);
}

TEST_F(CalibrationReadTest, VessaCalibrationComesFromTheVioConfiguration) {
  VessaDeviceProvider provider;
  provider.initialize(kYaml.c_str(), nullptr);
  CalibrationManager manager;
  EXPECT_FALSE(manager.initialize("", dir.string(), true, true, nullptr, &provider));
  EXPECT_FALSE(fs::exists(dir));
  ASSERT_TRUE(manager.initialize("VS1", dir.string(), true, true, nullptr, &provider));
  CalibrationParams p;
  ASSERT_TRUE(manager.get_params(p));
  EXPECT_EQ(p.gyro_bias[1], 0.02f);
  EXPECT_TRUE(fs::is_directory(dir / "calibration"));
  EXPECT_FALSE(fs::exists(cache_file("VS1")));
  EXPECT_TRUE(manager.clear_cache());
  EXPECT_FALSE(manager.is_loaded());
  EXPECT_FALSE(manager.get_params(p));
}

}  // namespace
}  // namespace zembra::xr
