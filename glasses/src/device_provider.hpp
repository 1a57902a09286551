// The transport to one pair of glasses: lifecycle, raw packets in and out.
#pragma once

#include <cstdint>

namespace zembra::xr {

class XRDeviceProvider {
 public:
  virtual ~XRDeviceProvider() = default;
  // Either argument may be null.
  virtual void initialize(const char* config_text, const char* cache_dir) = 0;
  virtual void start() = 0;
  virtual void stop() = 0;
  virtual void shutdown() = 0;
  // Bytes written or a negative error.
  virtual int write(const std::uint8_t* data, std::uint32_t length) = 0;
  // Bytes read, 0 on time-out, negative on error.
  virtual int read(std::uint8_t* buffer, int length) = 0;
  // Size of one read buffer of the protocol monitor.
  virtual std::uint16_t packet_size() const = 0;
  // Fills out[0], out[1]; false when the ids are not available.
  virtual bool get_thread_ids(int* out) = 0;

  void set_product_id(int product_id) { product_id_ = product_id; }
  int product_id() const { return product_id_; }

 protected:
  bool initialized_ = false;
  bool started_ = false;
  int product_id_ = 0;
};

inline constexpr std::uint16_t kZembraVendorId = 0x35CA;

}  // namespace zembra::xr
