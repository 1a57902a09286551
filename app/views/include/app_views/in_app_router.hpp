#pragma once
// The application's named routes and the root view.
//
//   "/"           the splash screen
//   "/home"       "home"       the home screen
//   "/dashboard"  "dashboard"  below "home"; the ArDevice as extra value
//   "/game-mode"  "game-mode"  below "dashboard"; the ArDevice as extra
//                              value and the location's query parameters
//
// Going to a route shows it on top of the routes above it in the tree, with
// one shared state (location, query parameters, extra value). The screens
// register their builders; a route without one shows a plain page.
//
// Thread: the GUI thread only.

#include <QMap>
#include <QString>
#include <QWidget>

#include <any>
#include <functional>
#include <map>
#include <vector>

#include "app_common/app_service.hpp"
#include "app_common/in_app_update.hpp"
#include "app_common/result.hpp"
#include "app_common/ui.hpp"
#include "app_ui/navigator.hpp"

namespace kx::app {

struct RouteState {
  QString location;
  QString path;
  QString name;
  QMap<QString, QString> queryParameters;
  std::any extra;
};

class InAppRouter {
 public:
  using ScreenBuilder = std::function<QWidget*(const RouteState&)>;
  struct Route {
    QString path;
    QString name;    // empty for "/"
    QString parent;  // name of the route above, empty at the top
  };
  static const std::vector<Route>& routes();

  InAppRouter(Navigator& navigator, QString appVersion);

  /// The screen of a route (by path).
  void setScreen(const QString& path, ScreenBuilder builder);
  /// A screen outside the route tree that services push by name.
  void setNamedScreen(const QString& name, std::function<QWidget*()> builder);

  /// Replaces the stack by the route at `location` ("/game-mode?x=1").
  Status go(const QString& location, std::any extra = {}, bool withAnimation = true);
  Status goNamed(const QString& name, std::any extra = {}, QMap<QString, QString> query = {},
                 bool withAnimation = true);
  /// Pushes a named screen; fails when none is registered under `name`.
  Status pushNamed(const QString& name);

  const QString& location() const { return location_; }

 private:
  QWidget* build(const Route& route, const RouteState& state);

  Navigator& navigator_;
  QString appVersion_;
  std::map<QString, ScreenBuilder> screens_;
  std::map<QString, std::function<QWidget*()>> named_;
  QString location_;
};

/// What services may do with the screens, on the root navigator.
class RouterNavigation final : public Navigation {
 public:
  RouterNavigation(InAppRouter& router, InAppUpdateService& updates, const AppService& app)
      : router_(router), updates_(updates), app_(app) {}
  bool hasNavigator() const override { return AppRouter::context() != nullptr; }
  void goHome(bool withAnimation) override;
  Task<void> showUpdateScreen(std::optional<AppcastItem> item) override;
  void pushScreen(const QString& name) override;
  void afterNextFrame(std::function<void()> f) override;
  Status goNamed(const QString& name, QMap<QString, QString> query, std::any extra) override {
    return router_.goNamed(name, std::move(extra), std::move(query));
  }

 private:
  InAppRouter& router_;
  InAppUpdateService& updates_;
  const AppService& app_;
};

/// The root of the user interface: the window content with the root
/// navigator, the title "KelmoXR", the theme, English (United States).
class MainApp : public QWidget {
  Q_OBJECT
 public:
  explicit MainApp(QString appVersion, QWidget* parent = nullptr);
  ~MainApp() override;

  Navigator& navigator() { return *navigator_; }
  InAppRouter& router() { return router_; }

 private:
  Navigator* navigator_;
  InAppRouter router_;
};

}  // namespace kx::app
