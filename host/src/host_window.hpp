#pragma once
// The main window "KelmoXR": the control application's root view fills it.

#include <QMainWindow>

#include <functional>

#include "app_host/host.hpp"

namespace kx::host {

inline constexpr const char* kWindowTitle = "KelmoXR";
/// Origin and size in logical pixels; Qt scales them by the screen's device
/// pixel ratio.
inline constexpr QPoint kWindowOrigin{10, 10};
inline constexpr QSize kWindowSize{1280, 720};

class HostWindow final : public QMainWindow {
 public:
  HostWindow();

  void setPreventClose(bool prevent) { preventClose_ = prevent; }
  bool isPreventClose() const { return preventClose_; }
  void setCloseListener(std::function<void()> listener) { closeListener_ = std::move(listener); }
  /// Closes for good and ends the event loop with 0.
  void destroyWindow();
  /// Brings the window back after a hand-over: out of the minimised state
  /// (a maximised window stays maximised), raised and activated. Nothing
  /// while the window has not been shown yet.
  void restoreAndRaise();

 protected:
  void closeEvent(QCloseEvent* event) override;

 private:
  bool preventClose_ = false;
  bool destroying_ = false;
  std::function<void()> closeListener_;
};

/// The window-management facility over the main window.
class HostWindowManager final : public app_host::WindowManager {
 public:
  explicit HostWindowManager(HostWindow& window) : window_(window) {}
  std::string_view registrationName() const override { return app_host::plugin_name::kWindowManager; }
  QMainWindow* window() override { return &window_; }
  void setRoot(QWidget* root) override;
  void setPreventClose(bool prevent) override { window_.setPreventClose(prevent); }
  bool isPreventClose() const override { return window_.isPreventClose(); }
  void setCloseListener(std::function<void()> listener) override { window_.setCloseListener(std::move(listener)); }
  void destroy() override { window_.destroyWindow(); }

 private:
  HostWindow& window_;
};

}  // namespace kx::host
