#pragma once
// AppInfoView: the welcome screen of the very first run: where the setup
// documentation is, the maker's buttons, and "Continue" to the home screen.
//
// Thread: the GUI thread only.

#include <QWidget>

#include "app_views/screen_context.hpp"

namespace kx::app {

class AppInfoView : public QWidget {
  Q_OBJECT
 public:
  explicit AppInfoView(ScreenContext& context, QWidget* parent = nullptr);
};

}  // namespace kx::app
