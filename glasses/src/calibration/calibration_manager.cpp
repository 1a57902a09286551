#include "calibration_manager.hpp"

#include <flatbuffers/flatbuffers.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <memory>
#include <vector>

#include "calibration_generated.h"
#include "calibration_parser.hpp"
#include "log.hpp"
#include "sha256.hpp"
#include "usb_protocol_controller.hpp"
#include "vessa_device_provider.hpp"

namespace zembra::xr {
namespace {

void put_le32(std::uint8_t* p, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<std::uint8_t>(v >> (8 * i));
}
std::uint32_t le32(const std::uint8_t* p) {
  return static_cast<std::uint32_t>(p[0]) | (static_cast<std::uint32_t>(p[1]) << 8) |
         (static_cast<std::uint32_t>(p[2]) << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
}

template <std::size_t N>
void take(const flatbuffers::Vector<float>* v, std::array<float, N>& out) {
  out = {};
  if (!v || v->size() != N) return;
  for (std::size_t i = 0; i < N; ++i) out[i] = v->Get(static_cast<flatbuffers::uoffset_t>(i));
}

}  // namespace

std::filesystem::path CalibrationManager::cache_file_path() const {
  if (cache_folder_.empty() || serial_.empty()) return {};
  const auto digest = sha256(serial_.data(), serial_.size());
  if (!digest) {
    GLOG_E("CalibrationManager: failed to calculate SHA256 hash for cache file path");
    return {};
  }
  std::string name;
  char hex[3];
  for (std::uint8_t byte : *digest) {
    std::snprintf(hex, sizeof hex, "%02x", byte);
    name += hex;
  }
  return cache_folder_.string() + "/" + name + ".cache";
}

bool CalibrationManager::initialize(const std::string& serial, const std::string& cache_dir, bool from_provider,
                                    bool use_yaml, UsbProtocolController* controller, XRDeviceProvider* provider) {
  std::lock_guard lock(mutex_);
  if (serial.empty()) {
    GLOG_E("CalibrationManager: serial number is empty");
    return false;
  }
  serial_ = serial;
  from_provider_ = from_provider;
  use_yaml_ = use_yaml;
  controller_ = controller;
  provider_ = provider;
  if (cache_dir.empty()) {
    GLOG_E("CalibrationManager: calibration cache directory is empty");
    return false;
  }
  try {
    const std::filesystem::path base(cache_dir);
    if (!std::filesystem::exists(base)) std::filesystem::create_directories(base);
    const std::filesystem::path folder = base / "calibration";
    if (!std::filesystem::exists(folder)) std::filesystem::create_directories(folder);
    cache_folder_ = folder;
  } catch (const std::filesystem::filesystem_error& e) {
    GLOG_E("CalibrationManager: failed to create cache directory: %s", e.what());
    return false;
  } catch (...) {
    GLOG_E("CalibrationManager: failed to create cache directory: unknown error");
    return false;
  }
  if (cache_folder_.empty()) {
    GLOG_E("CalibrationManager: calibration cache directory is empty");
    return false;
  }
  GLOG_I("CalibrationManager: initializing");
  if (!load_locked()) {
    GLOG_E("CalibrationManager: failed to load calibration data");
    return false;
  }
  initialized_ = true;
  GLOG_I("CalibrationManager: initialized successfully");
  return true;
}

bool CalibrationManager::load() {
  std::lock_guard lock(mutex_);
  return load_locked();
}

bool CalibrationManager::load_locked() {
  if (from_provider_) return read_source_locked();
  if (load_cache_locked()) {
    GLOG_I("CalibrationManager: loaded from file cache");
    return true;
  }
  if (read_source_locked()) {
    GLOG_I("CalibrationManager: loaded from device");
    return true;
  }
  return false;
}

bool CalibrationManager::read_source_locked() {
  const std::uint8_t* data = nullptr;
  std::size_t length = 0;
  if (from_provider_) {
    auto* vessa = dynamic_cast<VessaDeviceProvider*>(provider_);
    const char* text = vessa ? vessa->config_text() : nullptr;
    if (!text) {
      GLOG_E("CalibrationManager: failed to read calibration from device");
      return false;
    }
    data = reinterpret_cast<const std::uint8_t*>(text);
    length = std::strlen(text);
  } else {
    if (!controller_) {
      GLOG_E("CalibrationManager: failed to read calibration from device");
      return false;
    }
    int size = 0;
    data = controller_->ReadCalibrationData(&size);
    if (!data || size <= 0) {
      GLOG_E("CalibrationManager: failed to read calibration from device");
      return false;
    }
    length = static_cast<std::size_t>(size);
  }
  if (length > kMaxCalibrationBytes) {
    GLOG_E("CalibrationManager: calibration data too large (%d bytes)", static_cast<int>(length));
    return false;
  }
  // The controller's buffer is shared by all devices: parse a private copy.
  const std::vector<std::uint8_t> copy(data, data + length);
  CalibrationParams parsed{};
  std::unique_ptr<calibration::CalibrationParser> parser;
  if (use_yaml_) {
    parser = std::make_unique<calibration::YamlCalibrationParser>();
  } else {
    parser = std::make_unique<calibration::FlatbufferCalibrationParser>();
  }
  if (!parser->Parse(copy.data(), static_cast<std::uint32_t>(copy.size()), parsed)) {
    GLOG_E("CalibrationManager: failed to parse calibration data from device");
    return false;
  }
  params_ = parsed;
  loaded_ = true;
  if (!from_provider_ && !save_cache_locked()) GLOG_I("CalibrationManager: failed to save to file cache (non-critical)");
  return true;
}

bool CalibrationManager::save_cache_locked() {
  const std::filesystem::path path = cache_file_path();
  if (path.empty()) {
    GLOG_I("CalibrationManager: no cache directory specified, skipping file cache");
    return false;
  }
  if (!loaded_) {
    GLOG_E("CalibrationManager: no parsed calibration data to save");
    return false;
  }
  flatbuffers::FlatBufferBuilder builder(1024);
  auto vec = [&](const auto& group) { return builder.CreateVector(group.data(), group.size()); };
  const auto fl = vec(params_.frustum_left);
  const auto fr = vec(params_.frustum_right);
  const auto tl = vec(params_.T_left_imu);
  const auto tr = vec(params_.T_right_imu);
  const auto acc = vec(params_.acc_bias);
  const auto gyro = vec(params_.gyro_bias);
  builder.Finish(fb::CreateCachedCalibration(builder, fl, fr, tl, tr, acc, gyro));
  const std::uint8_t* payload = builder.GetBufferPointer();
  const std::uint32_t size = builder.GetSize();
  const auto digest = size ? sha256(payload, size) : std::nullopt;
  if (!digest) {
    GLOG_E("CalibrationManager: failed to calculate checksum");
    return false;
  }
  std::uint8_t header[kCacheHeaderSize] = {};
  put_le32(header, kCacheMagic);
  put_le32(header + 4, kCacheFormatVersion);
  put_le32(header + 8, size);
  std::memcpy(header + 12, digest->data(), digest->size());
  // Written next to the file and renamed over it, so a crash never leaves a
  // half-written cache.
  const std::filesystem::path temp = path.string() + ".tmp";
  {
    std::ofstream out(temp, std::ios::binary | std::ios::trunc);
    if (!out) {
      GLOG_E("CalibrationManager: failed to open file for writing: %s", path.string().c_str());
      return false;
    }
    out.write(reinterpret_cast<const char*>(header), sizeof header);
    out.write(reinterpret_cast<const char*>(payload), size);
    out.flush();
    if (!out) {
      GLOG_E("CalibrationManager: failed to write cache file");
      out.close();
      std::error_code ignored;
      std::filesystem::remove(temp, ignored);
      return false;
    }
  }
  std::error_code error;
  std::filesystem::rename(temp, path, error);
  if (error) {
    GLOG_E("CalibrationManager: failed to write cache file");
    std::filesystem::remove(temp, error);
    return false;
  }
  GLOG_I("CalibrationManager: cache data saved successfully");
  return true;
}

bool CalibrationManager::load_cache_locked() {
  const std::filesystem::path path = cache_file_path();
  if (path.empty()) return false;
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  std::uint8_t header[kCacheHeaderSize];
  if (!in.read(reinterpret_cast<char*>(header), sizeof header)) {
    GLOG_E("CalibrationManager: failed to read file header");
    return false;
  }
  if (le32(header) != kCacheMagic || le32(header + 4) != kCacheFormatVersion) {
    GLOG_E("CalibrationManager: invalid file header or format version mismatch");
    return false;
  }
  const std::uint32_t size = le32(header + 8);
  // The payload is a few hundred bytes; a larger size is a foreign file.
  if (size > kMaxCalibrationBytes) {
    GLOG_E("CalibrationManager: failed to read FlatBuffer data from file");
    return false;
  }
  std::vector<std::uint8_t> payload(size);
  if (size && !in.read(reinterpret_cast<char*>(payload.data()), size)) {
    GLOG_E("CalibrationManager: failed to read FlatBuffer data from file");
    return false;
  }
  const auto digest = size ? sha256(payload.data(), size) : std::nullopt;
  if (!digest) {
    GLOG_E("CalibrationManager: checksum calculation failed");
    return false;
  }
  if (std::memcmp(digest->data(), header + 12, 32) != 0) {
    GLOG_E("CalibrationManager: checksum verification failed - cache file corrupted");
    return false;
  }
  flatbuffers::Verifier verifier(payload.data(), payload.size());
  if (!verifier.VerifyBuffer<fb::CachedCalibration>(nullptr)) {
    GLOG_E("CalibrationManager: FlatBuffer verification failed");
    return false;
  }
  const auto* cached = flatbuffers::GetRoot<fb::CachedCalibration>(payload.data());
  CalibrationParams params;
  take(cached->frustum_left(), params.frustum_left);
  take(cached->frustum_right(), params.frustum_right);
  take(cached->t_left_imu(), params.T_left_imu);
  take(cached->t_right_imu(), params.T_right_imu);
  take(cached->acc_bias(), params.acc_bias);
  take(cached->gyro_bias(), params.gyro_bias);
  params_ = params;
  loaded_ = true;
  return true;
}

bool CalibrationManager::clear_cache() {
  std::lock_guard lock(mutex_);
  params_ = {};
  loaded_ = false;
  const std::filesystem::path path = cache_file_path();
  if (!path.empty()) {
    std::error_code ignored;
    std::filesystem::remove(path, ignored);
  }
  GLOG_I("CalibrationManager: cache cleared");
  return true;
}

bool CalibrationManager::is_loaded() {
  std::lock_guard lock(mutex_);
  return loaded_;
}

bool CalibrationManager::get_params(CalibrationParams& out) {
  std::lock_guard lock(mutex_);
  if (!initialized_ || !loaded_) return false;
  out = params_;
  return true;
}

}  // namespace zembra::xr
