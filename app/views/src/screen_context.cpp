#include "app_views/screen_context.hpp"

#include "app_common/logger.hpp"
#include "app_common/text.hpp"

namespace kx::app {

Task<Result<std::vector<UsbDevice>>> NativeUsbDeviceSource::listUsbDevices() {
  co_return co_await bridge_.listUsbDevices();
}

Task<Result<QString>> NativeUsbDeviceSource::usbDevicesToJson(std::vector<UsbDevice> devices) {
  KX_CO_TRY(auto text, co_await bridge::GlassesService::usbDevicesToJson(devices));
  co_return toQ(text);
}

QWidget* FeatureScreens::build(const QString& name, const FeatureScreenArgs& args) const {
  auto it = builders_.find(name);
  if (it == builders_.end()) {
    logError("No screen registered as " + name);
    return nullptr;
  }
  return it->second(args);
}

}  // namespace kx::app
