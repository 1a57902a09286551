#include "app_views/in_app_router.hpp"

#include <QApplication>
#include <QLabel>
#include <QTimer>
#include <QUrl>
#include <QUrlQuery>
#include <QVBoxLayout>

#include "app_common/logger.hpp"
#include "app_ui/app_container.hpp"
#include "app_ui/theme.hpp"
#include "app_ui/update_view.hpp"

namespace kx::app {

const std::vector<InAppRouter::Route>& InAppRouter::routes() {
  static const std::vector<Route> table{
      {"/", "", ""},
      {"/home", "home", ""},
      {"/dashboard", "dashboard", "home"},
      {"/game-mode", "game-mode", "dashboard"},
  };
  return table;
}

InAppRouter::InAppRouter(Navigator& navigator, QString appVersion)
    : navigator_(navigator), appVersion_(std::move(appVersion)) {}

void InAppRouter::setScreen(const QString& path, ScreenBuilder builder) { screens_[path] = std::move(builder); }

void InAppRouter::setNamedScreen(const QString& name, std::function<QWidget*()> builder) {
  named_[name] = std::move(builder);
}

QWidget* InAppRouter::build(const Route& route, const RouteState& state) {
  if (auto it = screens_.find(route.path); it != screens_.end()) return it->second(state);
  auto* label = new QLabel(route.name.isEmpty() ? QString("KelmoXR") : route.name);
  label->setObjectName("routeName");
  auto* page = new AppContainer(label, appVersion_);
  page->setObjectName("route:" + route.path);
  return page;
}

Status InAppRouter::go(const QString& location, std::any extra, bool withAnimation) {
  QUrl url(location);
  QString path = url.path().isEmpty() ? QString("/") : url.path();
  auto it = std::find_if(routes().begin(), routes().end(), [&](const Route& r) { return r.path == path; });
  if (it == routes().end()) return fail("No route for " + location);

  RouteState state{location, path, it->name, {}, std::move(extra)};
  for (const auto& [k, v] : QUrlQuery(url).queryItems(QUrl::FullyDecoded)) state.queryParameters.insert(k, v);

  // The route and the routes above it, top first.
  std::vector<const Route*> chain{&*it};
  while (!chain.front()->parent.isEmpty()) {
    const QString& parent = chain.front()->parent;
    auto p = std::find_if(routes().begin(), routes().end(), [&](const Route& r) { return r.name == parent; });
    if (p == routes().end()) break;
    chain.insert(chain.begin(), &*p);
  }
  location_ = location;
  navigator_.go(build(*chain.front(), state), withAnimation && chain.size() == 1);
  for (std::size_t i = 1; i < chain.size(); ++i)
    (void)navigator_.push(build(*chain[i], state), withAnimation && i + 1 == chain.size());
  return {};
}

Status InAppRouter::goNamed(const QString& name, std::any extra, QMap<QString, QString> query, bool withAnimation) {
  auto it = std::find_if(routes().begin(), routes().end(), [&](const Route& r) { return r.name == name; });
  if (it == routes().end()) return fail("No route named " + name);
  QUrl url(it->path);
  QUrlQuery q;
  for (auto i = query.begin(); i != query.end(); ++i) q.addQueryItem(i.key(), i.value());
  url.setQuery(q);
  return go(url.toString(), std::move(extra), withAnimation);
}

Status InAppRouter::pushNamed(const QString& name) {
  auto it = named_.find(name);
  if (it == named_.end()) return fail("No screen named " + name);
  (void)navigator_.push(it->second(), true);
  return {};
}

// --- RouterNavigation -----------------------------------------------------------------------

void RouterNavigation::goHome(bool withAnimation) {
  if (auto s = router_.goNamed("home", {}, {}, withAnimation); !s) logError(s.error());
}

Task<void> RouterNavigation::showUpdateScreen(std::optional<AppcastItem> item) {
  auto* navigator = AppRouter::context();
  if (!navigator) return Task<void>::ready();
  auto* view = new UpdateView(std::move(item), updates_, app_);
  Completer<void> closed;
  QObject::connect(view, &QObject::destroyed, [closed]() mutable { closed.complete(); });
  navigator->go(view, true);
  return closed.task();
}

void RouterNavigation::pushScreen(const QString& name) {
  if (auto s = router_.pushNamed(name); !s) logError(s.error());
}

void RouterNavigation::afterNextFrame(std::function<void()> f) {
  if (auto* n = AppRouter::context()) n->update();
  QTimer::singleShot(0, [f = std::move(f)] { f(); });
}

// --- MainApp ------------------------------------------------------------------------------------

MainApp::MainApp(QString appVersion, QWidget* parent)
    : QWidget(parent), navigator_(new Navigator(this)), router_(*navigator_, std::move(appVersion)) {
  setObjectName("mainApp");
  setWindowTitle("KelmoXR");
  QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
  if (auto* app = qobject_cast<QApplication*>(QCoreApplication::instance())) applyAppTheme(*app);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(navigator_);
  AppRouter::navigatorKey() = navigator_;
  (void)router_.go("/", {}, false);
}

MainApp::~MainApp() {
  if (AppRouter::navigatorKey() == navigator_) AppRouter::navigatorKey() = nullptr;
}

}  // namespace kx::app
