// A provider that only has a packet size, for feeding parsers directly.
#pragma once

#include "device_provider.hpp"

namespace zembra::xr::testing {

class PacketSizeProvider final : public XRDeviceProvider {
 public:
  explicit PacketSizeProvider(std::uint16_t size) : size_(size) {}
  void initialize(const char*, const char*) override {}
  void start() override {}
  void stop() override {}
  void shutdown() override {}
  int write(const std::uint8_t*, std::uint32_t) override { return -1; }
  int read(std::uint8_t*, int) override { return -1; }
  std::uint16_t packet_size() const override { return size_; }
  bool get_thread_ids(int*) override { return false; }

 private:
  std::uint16_t size_;
};

}  // namespace zembra::xr::testing
