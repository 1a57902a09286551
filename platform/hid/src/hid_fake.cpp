#include "platform/hid_fake.hpp"

#include <algorithm>
#include <chrono>
#include <cstring>

namespace kx::platform {

void FakeHidScript::push_report(Bytes report) {
  {
    std::lock_guard lock(mutex_);
    reports_.push_back(std::move(report));
  }
  arrived_.notify_all();
}

void FakeHidScript::fail_next_read(std::string message) {
  {
    std::lock_guard lock(mutex_);
    read_failure_ = std::move(message);
  }
  arrived_.notify_all();
}

void FakeHidScript::fail_open(std::string message) {
  std::lock_guard lock(mutex_);
  open_failure_ = std::move(message);
}

void FakeHidScript::on_write(std::function<void(const Bytes&)> hook) {
  std::lock_guard lock(mutex_);
  write_hook_ = std::move(hook);
}

void FakeHidScript::set_feature_reply(std::uint8_t report_id, Bytes reply) {
  std::lock_guard lock(mutex_);
  feature_replies_[report_id] = std::move(reply);
}

std::vector<FakeHidScript::Bytes> FakeHidScript::writes() const {
  std::lock_guard lock(mutex_);
  return writes_;
}

std::vector<FakeHidScript::Bytes> FakeHidScript::feature_reports() const {
  std::lock_guard lock(mutex_);
  return feature_reports_;
}

std::size_t FakeHidScript::pending_reports() const {
  std::lock_guard lock(mutex_);
  return reports_.size();
}

int FakeHidScript::open_count() const {
  std::lock_guard lock(mutex_);
  return opens_;
}

int FakeHidScript::close_count() const {
  std::lock_guard lock(mutex_);
  return closes_;
}

class FakeHidDevice final : public HidDevice {
 public:
  explicit FakeHidDevice(std::shared_ptr<FakeHidScript> script) : script_(std::move(script)) {}
  ~FakeHidDevice() override {
    std::lock_guard lock(script_->mutex_);
    ++script_->closes_;
  }

  tl::expected<std::size_t, HidError> write(std::span<const std::uint8_t> data) override {
    FakeHidScript::Bytes bytes(data.begin(), data.end());
    std::function<void(const FakeHidScript::Bytes&)> hook;
    {
      std::lock_guard lock(script_->mutex_);
      script_->writes_.push_back(bytes);
      hook = script_->write_hook_;
    }
    if (hook) hook(bytes);
    return data.size();
  }

  tl::expected<std::size_t, HidError> read(std::span<std::uint8_t> buffer) override {
    return read_timeout(buffer, nonblocking_ ? 0 : -1);
  }

  tl::expected<std::size_t, HidError> read_timeout(std::span<std::uint8_t> buffer, int timeout_ms) override {
    std::unique_lock lock(script_->mutex_);
    auto ready = [&] { return !script_->reports_.empty() || script_->read_failure_.has_value(); };
    if (timeout_ms < 0) {
      script_->arrived_.wait(lock, ready);
    } else if (!script_->arrived_.wait_for(lock, std::chrono::milliseconds(timeout_ms), ready)) {
      return 0;
    }
    if (script_->read_failure_) {
      HidError e{std::move(*script_->read_failure_)};
      script_->read_failure_.reset();
      return tl::unexpected(std::move(e));
    }
    FakeHidScript::Bytes report = std::move(script_->reports_.front());
    script_->reports_.pop_front();
    std::size_t n = std::min(report.size(), buffer.size());
    std::memcpy(buffer.data(), report.data(), n);
    return n;
  }

  tl::expected<void, HidError> set_nonblocking(bool nonblocking) override {
    nonblocking_ = nonblocking;
    return {};
  }

  tl::expected<std::size_t, HidError> send_feature_report(std::span<const std::uint8_t> data) override {
    std::lock_guard lock(script_->mutex_);
    script_->feature_reports_.emplace_back(data.begin(), data.end());
    return data.size();
  }

  tl::expected<std::size_t, HidError> get_feature_report(std::span<std::uint8_t> buffer) override {
    if (buffer.empty()) return tl::unexpected(HidError{"empty buffer"});
    std::lock_guard lock(script_->mutex_);
    auto it = script_->feature_replies_.find(buffer[0]);
    if (it == script_->feature_replies_.end()) return tl::unexpected(HidError{"no such feature report"});
    std::size_t n = std::min(it->second.size(), buffer.size());
    std::memcpy(buffer.data(), it->second.data(), n);
    return n;
  }

 private:
  std::shared_ptr<FakeHidScript> script_;
  bool nonblocking_ = false;
};

std::shared_ptr<FakeHidScript> FakeHidBackend::add_device(HidDeviceInfo info) {
  auto script = std::make_shared<FakeHidScript>(std::move(info));
  std::lock_guard lock(mutex_);
  devices_.push_back(script);
  return script;
}

void FakeHidBackend::add_usb_device(UsbDeviceInfo info) {
  std::lock_guard lock(mutex_);
  usb_.push_back(std::move(info));
}

void FakeHidBackend::remove_usb_device(std::uint16_t vendor_id, std::uint16_t product_id) {
  std::lock_guard lock(mutex_);
  std::erase_if(usb_, [&](const UsbDeviceInfo& d) { return d.vendor_id == vendor_id && d.product_id == product_id; });
}

void FakeHidBackend::fail_enumerate(std::string message) {
  std::lock_guard lock(mutex_);
  enumerate_failure_ = std::move(message);
}

void FakeHidBackend::fail_usb_listing(std::string message) {
  std::lock_guard lock(mutex_);
  usb_failure_ = std::move(message);
}

int FakeHidBackend::enumerate_count() const {
  std::lock_guard lock(mutex_);
  return enumerations_;
}

tl::expected<std::vector<HidDeviceInfo>, HidError> FakeHidBackend::enumerate() {
  std::lock_guard lock(mutex_);
  ++enumerations_;
  if (enumerate_failure_) return tl::unexpected(HidError{*enumerate_failure_});
  std::vector<HidDeviceInfo> out;
  for (const auto& d : devices_) out.push_back(d->info());
  return out;
}

tl::expected<std::vector<UsbDeviceInfo>, HidError> FakeHidBackend::list_usb_devices() {
  std::lock_guard lock(mutex_);
  if (usb_failure_) return tl::unexpected(HidError{*usb_failure_});
  return usb_;
}

tl::expected<std::unique_ptr<HidDevice>, HidError> FakeHidBackend::open_script(
    const std::shared_ptr<FakeHidScript>& script) {
  std::lock_guard lock(script->mutex_);
  if (script->open_failure_) return tl::unexpected(HidError{*script->open_failure_});
  ++script->opens_;
  return std::unique_ptr<HidDevice>(std::make_unique<FakeHidDevice>(script));
}

tl::expected<std::unique_ptr<HidDevice>, HidError> FakeHidBackend::open_path(const std::string& path) {
  std::shared_ptr<FakeHidScript> found;
  {
    std::lock_guard lock(mutex_);
    for (const auto& d : devices_)
      if (!path.empty() && d->info().path == path) {
        found = d;
        break;
      }
  }
  if (!found) return tl::unexpected(HidError{"Failed to open a device with path '" + path + "'"});
  return open_script(found);
}

tl::expected<std::unique_ptr<HidDevice>, HidError> FakeHidBackend::open(std::uint16_t vendor_id,
                                                                        std::uint16_t product_id,
                                                                        const std::optional<std::string>& serial) {
  std::shared_ptr<FakeHidScript> found;
  {
    std::lock_guard lock(mutex_);
    for (const auto& d : devices_) {
      const auto& i = d->info();
      if (i.vendor_id != vendor_id || i.product_id != product_id) continue;
      if (serial && i.serial_number != serial) continue;
      found = d;
      break;
    }
  }
  if (!found) return tl::unexpected(HidError{"No HID devices with requested VID/PID/serial number found"});
  return open_script(found);
}

}  // namespace kx::platform
