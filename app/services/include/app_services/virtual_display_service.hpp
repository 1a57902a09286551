#pragma once
// VirtualDisplayService: the single entry to the virtual display driver
// (the native library's VirtualDisplay): adds a display and waits until it
// is listed among the monitors, shows or hides it in the renderer, names
// new displays, removes one or all of them, and reports failures both here
// and as a popup in the renderer.
//
// Thread: the event loop's thread only.

#include <QString>

#include <cstdint>
#include <optional>
#include <set>

#include "app_common/clock.hpp"
#include "app_common/task.hpp"
#include "app_common/ui.hpp"
#include "bridge/native_lib.hpp"

namespace kx::app {

using bridge::RenderingWindow;
using bridge::VirtualDisplayConfig;

class ZiVivazService;
class BridgeService;

class VirtualDisplayService {
 public:
  VirtualDisplayService(ZiVivazService& ziVivaz, BridgeService& bridge, Ui& ui, Navigation& navigation, Clock& clock);

  /// The error of an add that created nothing; followed by ": " and the
  /// driver's reason when it gave one.
  static constexpr const char* kAddFailed = "Failed to add virtual display";

  /// Takes the VirtualDisplay object of BridgeService.
  void init();

  /// Opens the add-desktop screen.
  void startAddVirtualDisplayFlow();
  /// The new display's window, or none when it was created but not listed
  /// in time; fails with "Failed to add virtual display" when the driver
  /// created nothing (with the driver's reason when it gave one).
  Task<Result<std::optional<RenderingWindow>>> addVirtualDisplay(VirtualDisplayConfig config, bool notifyZiVivaz = true,
                                                                 bool showError = true);
  Task<std::optional<RenderingWindow>> _waitForVirtualDisplay(std::uint32_t id);
  /// Tells the user, in the renderer and in a warning notice as the flags
  /// ask, when the display can be captured and shown but the pointer cannot
  /// enter it.
  Task<void> _reportPointerCannotEnter(std::uint32_t id, bool notifyZiVivaz, bool showError);
  /// base + " " + the smallest n from 1 that no available monitor's friendly
  /// name equals.
  QString generateUniqueNameForVirtualDisplay(const QString& base) const;
  /// That size at 60 Hz with a new "Virtual Desktop" name.
  VirtualDisplayConfig buildVirtualDisplayConfig(std::uint32_t width, std::uint32_t height) const;
  /// The window's size and refresh rate (whole Hz; 60 for picked targets).
  static VirtualDisplayConfig toVirtualDisplayConfig(const RenderingWindow& window, const QString& name);

  Task<void> removeVirtualDisplayByMonitor(RenderingWindow window);
  Task<Status> _removeVirtualDisplay(std::uint32_t id);
  Task<void> removeAll();
  Task<Status> _removeAllVirtualDisplays();
  Task<Result<std::set<std::uint32_t>>> getVirtualDisplayIds();

 private:
  ZiVivazService& ziVivaz_;
  BridgeService& bridge_;
  Ui& ui_;
  Navigation& navigation_;
  Clock& clock_;
  bridge::VirtualDisplay display_;
};

}  // namespace kx::app
