// hidapi is started once for the process and released when the last device
// that used it is shut down, never per device.
#pragma once

namespace zembra::xr {

// True when hidapi is ready; every successful acquire needs one release.
bool acquire_hid_runtime();
void release_hid_runtime();

}  // namespace zembra::xr
