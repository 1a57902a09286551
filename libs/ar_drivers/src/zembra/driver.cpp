// Zembra glasses: driver selection and the HID back end.

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <thread>

#include <fmt/format.h>

#include "ar_drivers/brands.hpp"
#include "ar_drivers/zembra.hpp"
#include "ar_drivers/zembra_packets.hpp"
#include "ar_drivers/zembra_sdk.hpp"
#include "base/log.hpp"

namespace kx::ar_drivers {
namespace zembra {
namespace {

constexpr const char* kTarget = "ar_drivers::zembra";
constexpr int kReadWaitMs = 250;

void print_out(const std::string& line) {
  std::fputs((line + "\n").c_str(), stdout);
  std::fflush(stdout);
}
void print_err(const std::string& line) { std::fputs((line + "\n").c_str(), stderr); }

class ZembraHidBackend final : public ZembraBackend {
 public:
  ZembraHidBackend(HidDeviceHandle command, HidDeviceHandle imu, ZembraHidOptions options)
      : command_(std::move(command)), imu_(std::move(imu)), options_(std::move(options)) {}
  ~ZembraHidBackend() override {
    print_out("Dropping Zembra");
    (void)set_imu(false);
  }
  ZembraHidBackend(const ZembraHidBackend&) = delete;
  ZembraHidBackend& operator=(const ZembraHidBackend&) = delete;

  GlassesResult<void> set_imu(bool on) {
    KX_DEBUG(kTarget, "Setting IMU to: {}", on ? "ON" : "OFF");
    const auto request = encode_request(command::kImuOutput, on ? 1 : 0);
    if (auto w = command_->write(request); !w) return tl::unexpected(GlassesError::hid(w.error().message));
    std::array<std::uint8_t, kPacketSize> buffer{};
    if (auto n = command_->read_timeout(buffer, kReadWaitMs); n && *n > 0) {
      auto r = parse_response(buffer, *n);
      if (!r) print_err(r.error().message);
      else if (!r->crc_ok) print_err(crc_mismatch_message(*r));
    }
    return {};
  }

  GlassesResult<void> start() {
    if (auto r = set_imu(true); !r) return r;
    const auto request = encode_request(command::kImuFrequency, 1);
    if (auto w = command_->write(request); !w) return tl::unexpected(GlassesError::hid(w.error().message));
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    std::array<std::uint8_t, kPacketSize> buffer{};
    auto n = command_->read_timeout(buffer, kReadWaitMs);
    if (!n) {
      print_out("Failed to read response for IMU frequency command (this may be normal)");
    } else if (*n == 0) {
      print_out("No response received for IMU frequency command (this may be normal)");
    } else if (auto r = parse_response(buffer, *n); r) {
      if (!r->crc_ok) print_err(crc_mismatch_message(*r));
      print_out(fmt::format("IMU frequency command response: CMD=0x{:02X}, CRC={}", r->command, r->crc_ok ? "OK" : "FAIL"));
    } else {
      print_err(r.error().message);
    }
    return {};
  }

  GlassesResult<GlassesEvent> read_event() override {
    if (app_exiting()) return tl::unexpected(GlassesError::packet_timeout());
    std::array<std::uint8_t, kPacketSize> buffer{};
    auto n = imu_->read_timeout(buffer, kReadWaitMs);
    const auto now = std::chrono::steady_clock::now();
    if (n && *n > 0) {
      last_packet_ = now;
      if (auto event = decode(buffer, *n)) return std::move(*event);
    } else if (n) {
      print_out("IMU data length invalid: 0");
    }
    // Unplugged glasses give only failed or empty reads. After a while
    // without a packet, look whether they are still attached.
    if (options_.device_present && now - last_packet_ >= options_.silence_check) {
      last_packet_ = now;
      if (!options_.device_present()) {
        KX_ERROR(kTarget, "Zembra glasses are no longer attached");
        return tl::unexpected(GlassesError::other_string("Zembra glasses disconnected"));
      }
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
    return tl::unexpected(GlassesError::packet_timeout());
  }

 private:
  static std::optional<GlassesEvent> decode(std::span<const std::uint8_t> buffer, std::size_t n) {
    auto r = parse_response(buffer, n);
    if (!r) {
      print_err(r.error().message);
      print_out("Failed to parse IMU packet");
      return std::nullopt;
    }
    // Reported, not refused: glasses whose checksum differs in some detail
    // would otherwise never give a pose.
    if (!r->crc_ok) print_err(crc_mismatch_message(*r));
    auto o = decode_orientation(r->data);
    if (!o) {
      print_out("Failed to parse IMU packet");
      return std::nullopt;
    }
    if (o->bad_magnitude)
      print_out(fmt::format("Invalid quaternion magnitude from Euler angles: {:.6f}, using identity", *o->bad_magnitude));
    return glasses_event::AbsolutePose{std::nullopt, o->rotation};
  }

  HidDeviceHandle command_;
  HidDeviceHandle imu_;
  ZembraHidOptions options_;
  /// When the IMU interface last delivered a packet (or the back end started).
  std::chrono::steady_clock::time_point last_packet_ = std::chrono::steady_clock::now();
};

GlassesResult<DriverBox> build(const std::shared_ptr<HidAccess>& hid, const std::optional<GlassesConfig>& config,
                               std::uint16_t product_id, ZembraModel model) {
  auto backend = create_zembra_backend(hid, config, product_id, model);
  if (!backend) {
    KX_ERROR(kTarget, "Failed to create Zembra driver for product id {}: {}", product_id, backend.error().to_string());
    return tl::unexpected(backend.error());
  }
  return DriverBox(std::make_unique<ZembraDriver>(std::move(*backend), product_id, model));
}

}  // namespace

const ZembraModelInfo& model_info(ZembraModel model) { return kZembraModels[static_cast<std::size_t>(model)]; }

std::optional<ZembraModel> zembra_model_from_pid(std::uint16_t product_id) {
  if (product_id == 0) return std::nullopt;
  for (const auto& m : kZembraModels)
    for (auto pid : m.product_ids)
      if (pid == product_id) return m.model;
  return std::nullopt;
}

GlassesResult<std::string> ZembraDriver::serial() {
  if (auto s = backend_->serial()) return std::string(*s);
  return std::to_string(product_id_);
}

GlassesResult<HidDeviceHandle> open_hid_device(const HidAccess& hid, std::uint16_t vendor_id, int interface_number) {
  for (const auto& info : hid.list()) {
    if (info.vendor_id != vendor_id || info.interface_number != interface_number) continue;
    if (auto device = hid.open_path(info.path)) return device;
  }
  return tl::unexpected(GlassesError::not_found());
}

GlassesResult<std::unique_ptr<ZembraBackend>> open_zembra_hid_backend(const HidAccess& hid, ZembraHidOptions options) {
  auto command = open_hid_device(hid, kVendorId, 1);
  auto imu = open_hid_device(hid, kVendorId, 0);
  if (!command || !imu) return tl::unexpected(GlassesError::not_found());
  auto backend = std::make_unique<ZembraHidBackend>(std::move(*command), std::move(*imu), std::move(options));
  if (auto r = backend->start(); !r) return tl::unexpected(r.error());
  return std::unique_ptr<ZembraBackend>(std::move(backend));
}

GlassesResult<std::unique_ptr<ZembraBackend>> create_zembra_backend(const std::shared_ptr<HidAccess>& hid,
                                                                    const std::optional<GlassesConfig>& config,
                                                                    std::uint16_t product_id, ZembraModel model) {
  const auto device_present = [hid, product_id] {
    auto usb = hid->list_usb_devices();
    if (!usb) return true;  // cannot tell: taken as still there
    return std::any_of(usb->begin(), usb->end(),
                       [&](const auto& d) { return d.vendor_id == kVendorId && d.product_id == product_id; });
  };
  ZembraSdkOptions options;
  options.device_present = device_present;
  auto sdk = load_zembra_sdk(product_id, config, model, options);
  if (sdk) {
    KX_INFO(kTarget, "Using official Zembra driver");
    return sdk;
  }
  KX_ERROR(kTarget, "Failed to create official Zembra driver: {}", sdk.error().to_string());
  if (!model_info(model).hid_backend_allowed) return tl::unexpected(GlassesError::other("Zembra requires official SDK"));
  KX_INFO(kTarget, "Using custom Zembra driver");
  ZembraHidOptions hid_options;
  hid_options.device_present = device_present;
  return open_zembra_hid_backend(*hid, std::move(hid_options));
}

}  // namespace zembra

GlassesResult<DriverBox> open_zembra(const OpenContext& context) {
  using namespace zembra;
  auto hid = context.hid();
  if (!hid) return tl::unexpected(GlassesError::not_found());
  std::vector<std::uint16_t> pids;
  for (const auto& info : (*hid)->list())
    if (info.vendor_id == kVendorId && std::find(pids.begin(), pids.end(), info.product_id) == pids.end())
      pids.push_back(info.product_id);
  for (auto pid : pids) {
    auto model = zembra_model_from_pid(pid);
    if (!model) {
      KX_DEBUG(kTarget, "Zembra HID product 0x{:04X} is not a valid Zembra model", pid);
      continue;
    }
    auto driver = build(*hid, context.config, pid, *model);
    if (driver) KX_DEBUG(kTarget, "ZembraModel present in Hid devices");
    return driver;
  }
  auto usb = (*hid)->list_usb_devices();
  if (!usb) return tl::unexpected(GlassesError::not_found());
  for (const auto& d : *usb) {
    if (d.vendor_id != kVendorId) continue;
    auto model = zembra_model_from_pid(d.product_id);
    if (!model) {
      KX_ERROR(kTarget, "Zembra usb product 0x{:04X} is not a valid Zembra model", d.product_id);
      continue;
    }
    return build(*hid, context.config, d.product_id, *model);
  }
  return tl::unexpected(GlassesError::not_found());
}

}  // namespace kx::ar_drivers
