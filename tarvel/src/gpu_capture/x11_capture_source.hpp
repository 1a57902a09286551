#pragma once
// Capture sources of the X server: a monitor is read with XShm from its
// rectangle of the root window; a window is redirected with XComposite and
// read with XShm from its named pixmap. Both learn of changes through
// XDamage, so an unchanging desktop costs no reads. With the cursor on, the
// cursor image (XFixes) is drawn into each frame where the pointer is.
//
// A monitor that goes away, or a destroyed window, closes the source. A
// window that is resized gets a new pixmap; the frames then have the new
// size.

#include <memory>
#include <string>

#include <tl/expected.hpp>

#include "gpu_capture/capture_source.hpp"
#include "gpu_capture/capture_thread.hpp"

namespace kx::tarvel::gpu_capture {

/// Opens the source for `options.target` on the calling thread, with its
/// own connection to the server named by $DISPLAY. No target: the whole
/// screen.
tl::expected<std::unique_ptr<CaptureSource>, std::string> open_x11_source(const CaptureSessionOptions& options);

}  // namespace kx::tarvel::gpu_capture
