#pragma once
// What the workspace screens show about layouts, resolutions and desktops:
// the fixed layouts' names and preview cells, the resolution options of new
// virtual desktops, and the texts of a desktop's size, rate and capture
// properties.

#include <QRectF>
#include <QSizeF>
#include <QString>
#include <QStringList>

#include <optional>
#include <vector>

#include "app_services/setting_types.hpp"
#include "bridge/native_lib.hpp"

class QPainter;

namespace kx::app {

using bridge::Fps;
using bridge::RenderingWindow;
using bridge::Resolution;

/// The fixed layouts in their display order.
const std::vector<DisplayFixedSetupType>& allFixedLayouts();
/// "UltraWide 21:9", "Single", or "<rows>x<columns>".
QString displayName(DisplayFixedSetupType layout);
/// The member's own name ("g2x3"), as the settings store keeps it.
QString layoutKey(DisplayFixedSetupType layout);
/// The member with that name; none for any other text.
std::optional<DisplayFixedSetupType> layoutNamed(const QString& name);

/// The rectangles of a layout's preview on a w x h canvas: the 2.33 : 1
/// strip of the ultrawide layout, centred; rows x columns equal cells for
/// the others, row by row from the top left.
std::vector<QRectF> gridPreviewRects(DisplayFixedSetupType layout, QSizeF size);
/// Fills each rectangle, then outlines it with a 2 px lighter stroke.
void paintGridPreview(QPainter& painter, DisplayFixedSetupType layout, QSizeF size);
/// The preview box: 160 x 80 for the ultrawide layout, 120 x 80 otherwise.
QSizeF gridPreviewSize(DisplayFixedSetupType layout);

/// One resolution a new virtual desktop can have.
struct VirtualDisplayResolution {
  int width = 0;
  int height = 0;
  QString label;
  QString aspectRatio;
  std::vector<int> refreshRates;

  /// "<width>x<height>-<label>-<aspectRatio>"
  QString compositeKey() const;
  /// "<width>x<height> (<label> <aspectRatio>)", or "<width>x<height>"
  /// without a label.
  QString entryText() const;
  /// The 22 options, largest first.
  static const std::vector<VirtualDisplayResolution>& options();
  /// The option with that key; none for any other text.
  static std::optional<VirtualDisplayResolution> withKey(const QString& key);
  /// 1920 x 1080 "FHD" 16:9.
  static const VirtualDisplayResolution& fullHd();
  friend bool operator==(const VirtualDisplayResolution&, const VirtualDisplayResolution&) = default;
};

/// A double in its shortest exact decimal form, whole values with ".0".
QString shortestDecimal(double value);
/// The refresh rate of a display; 60 for a window of another kind.
double refreshRateOf(const RenderingWindow& window);
bool isPrimaryDisplay(const RenderingWindow& window);
/// "<width>x<height> @ <rate>Hz"
QString monitorSubtitle(const RenderingWindow& window);

/// "480p" ... "4320p", "Captured".
QString resolutionText(Resolution r);
/// "30" ... "120".
QString fpsText(Fps f);
const std::vector<Resolution>& allResolutions();
const std::vector<Fps>& allFps();

}  // namespace kx::app
