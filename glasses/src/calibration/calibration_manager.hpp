// Obtains the factory calibration of one pair of glasses as
// CalibrationParams and keeps a copy in a cache file per device.
//
// Cache file "<cache_dir>/calibration/<sha256(serial) hex>.cache", integers
// little-endian: magic u32 'ZMBC' (so the file starts "CBMZ"), version u32 1,
// payload size u32, SHA-256 of the payload (32 bytes), then the payload: a
// CachedCalibration FlatBuffer.
#pragma once

#include <cstdint>
#include <filesystem>
#include <mutex>
#include <string>

#include "calibration_params.hpp"

namespace zembra::xr {

class UsbProtocolController;
class XRDeviceProvider;

inline constexpr std::uint32_t kCacheMagic = 0x5A4D4243;  // 'Z' 'M' 'B' 'C'
inline constexpr std::uint32_t kCacheFormatVersion = 1;
inline constexpr std::size_t kCacheHeaderSize = 44;

class CalibrationManager {
 public:
  // Loads from the cache file or, failing that, from the source (the
  // controller's calibration read, or the Vessa provider's configuration
  // text when `from_provider`). Errors: false, logged.
  bool initialize(const std::string& serial, const std::string& cache_dir, bool from_provider, bool use_yaml,
                  UsbProtocolController* controller, XRDeviceProvider* provider);
  bool load();
  bool clear_cache();
  bool is_loaded();
  bool get_params(CalibrationParams& out);

  // Empty when no path can be formed.
  std::filesystem::path cache_file_path() const;

 private:
  bool load_locked();
  bool read_source_locked();
  bool save_cache_locked();
  bool load_cache_locked();

  std::mutex mutex_;
  bool initialized_ = false;                    // guarded by mutex_
  std::string serial_;                          // guarded by mutex_
  std::filesystem::path cache_folder_;          // guarded by mutex_
  bool from_provider_ = false;                  // guarded by mutex_
  bool use_yaml_ = true;                        // guarded by mutex_
  UsbProtocolController* controller_ = nullptr;  // not owned
  XRDeviceProvider* provider_ = nullptr;         // not owned
  CalibrationParams params_;                    // guarded by mutex_
  bool loaded_ = false;                         // guarded by mutex_
};

}  // namespace zembra::xr
