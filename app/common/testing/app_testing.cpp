#include "app_testing.hpp"

#include <QEventLoop>
#include <QTest>
#include <QTimer>

#include <algorithm>
#include <cmath>

#include <gtest/gtest.h>

#include "app_common/logger.hpp"

namespace kx::app::test {

void ensureTestLog() {
  static QTemporaryDir folder(QDir::tempPath() + "/kx_app_test_log_XXXXXX");
  static bool started = [] {
    initLogger(folder.path());
    return true;
  }();
  (void)started;
}

bool settle(FakeClock& clock, const std::function<bool()>& done, std::chrono::milliseconds realLimit,
            std::chrono::milliseconds virtualLimit) {
  auto deadline = std::chrono::steady_clock::now() + realLimit;
  auto virtualEnd = clock.elapsed() + virtualLimit;
  while (std::chrono::steady_clock::now() < deadline) {
    QCoreApplication::processEvents(QEventLoop::AllEvents);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    if (done()) return true;
    if (ExternalWaits::count() > 0) {
      QTest::qWait(2);
      continue;
    }
    // Events posted from other threads may be on their way; give them a turn
    // before time moves.
    QCoreApplication::processEvents(QEventLoop::AllEvents);
    if (done()) return true;
    if (clock.elapsed() >= virtualEnd || !clock.advanceToNext()) QTest::qWait(5);
  }
  return done();
}

double contrastRatio(const QColor& a, const QColor& b) {
  auto luminance = [](const QColor& c) {
    auto channel = [](double v) { return v <= 0.03928 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4); };
    return 0.2126 * channel(c.redF()) + 0.7152 * channel(c.greenF()) + 0.0722 * channel(c.blueF());
  };
  const double x = luminance(a), y = luminance(b);
  return (std::max(x, y) + 0.05) / (std::min(x, y) + 0.05);
}

bool waitFor(const std::function<bool()>& done, std::chrono::milliseconds limit) {
  auto deadline = std::chrono::steady_clock::now() + limit;
  while (!done()) {
    if (std::chrono::steady_clock::now() >= deadline) return false;
    QTest::qWait(5);
  }
  return true;
}

// --- LogTail -------------------------------------------------------------------------

LogTail::LogTail() {
  ensureTestLog();
  offset_ = QFileInfo(LoggerService::instance().logFilePath()).size();
}

QStringList LogTail::lines() const {
  QFile f(LoggerService::instance().logFilePath());
  if (!f.open(QIODevice::ReadOnly)) return {};
  f.seek(offset_);
  QString text = QString::fromUtf8(f.readAll());
  QStringList out = text.split('\n');
  if (!out.isEmpty() && out.back().isEmpty()) out.pop_back();
  return out;
}

bool LogTail::contains(const QString& text) const { return count(text) > 0; }

int LogTail::count(const QString& text) const {
  int n = 0;
  for (const auto& l : lines())
    if (l.contains(text)) ++n;
  return n;
}

// --- fakes ---------------------------------------------------------------------------

void FakeDialog::close() {
  if (closed_) return;
  closed_ = true;
  done_.complete(std::nullopt);
}

Task<void> FakeUi::presentError(QString message) {
  bars.push_back({"error", message});
  return Task<void>::ready();
}
Task<void> FakeUi::presentSuccess(QString message) {
  bars.push_back({"success", message});
  return Task<void>::ready();
}
Task<void> FakeUi::presentWarning(QString message) {
  bars.push_back({"warning", message});
  return Task<void>::ready();
}
void FakeUi::presentErrorDialog(ErrorOrText error) {
  if (const auto* t = std::get_if<QString>(&error)) errorDialogs.push_back(*t);
  else errorDialogs.push_back("Something went wrong");
}
Result<std::shared_ptr<DialogController>> FakeUi::showProgressIndicator() {
  if (!hasNavigator) return fail("Failed to presenting Indicator");
  indicators.push_back(std::make_shared<FakeDialog>());
  return std::shared_ptr<DialogController>(indicators.back());
}
void FakeUi::presentBottomSheet(QString text, std::chrono::milliseconds) { bottomSheets.push_back(text); }

QStringList FakeUi::texts(const QString& kind) const {
  QStringList out;
  for (const auto& b : bars)
    if (b.kind == kind) out.push_back(b.text);
  return out;
}

Task<void> FakeNavigation::showUpdateScreen(std::optional<AppcastItem> item) {
  updateScreens.push_back(std::move(item));
  updateScreen_.emplace();
  return updateScreen_->task();
}

void FakeNavigation::closeUpdateScreen() {
  if (!updateScreen_) return;
  auto c = *updateScreen_;
  updateScreen_.reset();
  c.complete();
}

void FakeNavigation::afterNextFrame(std::function<void()> f) {
  QTimer::singleShot(0, [f = std::move(f)] { f(); });
}

Task<Result<HttpResponse>> RecordingHttpClient::send(HttpRequest request) {
  requests.push_back(std::move(request));
  if (!answer) return Task<Result<HttpResponse>>::ready(fail("no answer"));
  return Task<Result<HttpResponse>>::ready(*answer);
}

ScopedEnv::ScopedEnv(const char* name, const QByteArray& value) : name_(name) {
  if (qEnvironmentVariableIsSet(name)) old_ = qgetenv(name);
  qputenv(name, value);
}

ScopedEnv::~ScopedEnv() {
  if (old_) qputenv(name_, *old_);
  else qunsetenv(name_);
}

}  // namespace kx::app::test
