// The deep-link facility with a real event loop and the real xdg-mime.

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QProcess>
#include <QTest>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "deep_links.hpp"
#include "desktop_entry.hpp"

namespace kx::host {
namespace {

namespace fs = std::filesystem;

std::string readFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

QCoreApplication& app() {
  static int argc = 1;
  static char name[] = "deep_links_test";
  static char* argv[] = {name, nullptr};
  static QCoreApplication instance(argc, argv);
  return instance;
}

class DeepLinksTest : public ::testing::Test {
 protected:
  void SetUp() override {
    app();
    std::string templ = (fs::temp_directory_path() / "kelmoxr-deep-links-XXXXXX").string();
    dir_ = mkdtemp(templ.data());
    ::setenv("XDG_DATA_HOME", (dir_ / "data").c_str(), 1);
    ::setenv("XDG_CONFIG_HOME", (dir_ / "config").c_str(), 1);
    path_ = std::getenv("PATH") ? std::getenv("PATH") : "/usr/bin:/bin";
  }
  void TearDown() override {
    ::setenv("PATH", path_.c_str(), 1);
    std::error_code ec;
    fs::remove_all(dir_, ec);
  }

  std::optional<app_host::Outcome> registerScheme(HostDeepLinks& links) {
    std::optional<app_host::Outcome> outcome;
    links.registerUrlScheme([&](app_host::Outcome s) { outcome = s; });
    EXPECT_FALSE(outcome) << "the outcome must come later, not from inside the call";
    EXPECT_TRUE(QTest::qWaitFor([&] { return outcome.has_value(); }, 60'000));
    return outcome;
  }

  fs::path dir_;
  std::string path_;
};

TEST_F(DeepLinksTest, LinksBeforeTheListenerAreKeptAndDeliveredInOrderLater) {
  HostDeepLinks links(QStringLiteral("kelmoxr://steamvr"), QStringLiteral("/opt/kelmoxr/kelmoxr"));
  EXPECT_EQ(links.initialLink(), "kelmoxr://steamvr");
  const int sent = static_cast<int>(HostDeepLinks::kMaxPending) + 6;
  for (int i = 0; i < sent; ++i) links.deliver(QStringLiteral("kelmoxr://webxr/%1").arg(i));
  links.deliver(QString());  // a launch without a link delivers nothing

  QStringList received;
  links.setLinkListener([&](const QString& link) { received.push_back(link); });
  EXPECT_TRUE(received.isEmpty());
  ASSERT_TRUE(QTest::qWaitFor([&] { return received.size() == static_cast<int>(HostDeepLinks::kMaxPending); }, 30'000));
  for (int i = 0; i < received.size(); ++i) EXPECT_EQ(received[i], QStringLiteral("kelmoxr://webxr/%1").arg(i + 6));

  links.deliver(QStringLiteral("kelmoxr://later"));
  EXPECT_EQ(received.back(), "kelmoxr://later");
}

TEST_F(DeepLinksTest, RegistersTheSchemeWithTheDesktop) {
  const std::string program = "/opt/Kelmo XR/kelmoxr";
  HostDeepLinks links(QString(), QString::fromStdString(program));
  auto outcome = registerScheme(links);
  ASSERT_TRUE(outcome);
  ASSERT_TRUE(outcome->has_value()) << outcome->error().toStdString();
  EXPECT_EQ(readFile(dir_ / "data" / "applications" / "kelmoxr.desktop"), desktopEntryText(program));

  QProcess query;
  query.start(QStringLiteral("xdg-mime"), {QStringLiteral("query"), QStringLiteral("default"), QStringLiteral("x-scheme-handler/kelmoxr")});
  ASSERT_TRUE(query.waitForFinished(60'000));
  EXPECT_EQ(query.readAllStandardOutput().trimmed(), "kelmoxr.desktop");
}

TEST_F(DeepLinksTest, FailuresComeBackAsTexts) {
  {
    ::setenv("PATH", (dir_ / "empty").c_str(), 1);
    HostDeepLinks links(QString(), QStringLiteral("/opt/kelmoxr/kelmoxr"));
    auto outcome = registerScheme(links);
    ASSERT_TRUE(outcome);
    ASSERT_FALSE(outcome->has_value());
    EXPECT_TRUE(outcome->error().startsWith("xdg-mime could not be started")) << outcome->error().toStdString();
    ::setenv("PATH", path_.c_str(), 1);
  }
  {
    // The applications folder cannot be made: its parent is a file.
    std::ofstream(dir_ / "blocker") << "x";
    ::setenv("XDG_DATA_HOME", (dir_ / "blocker").c_str(), 1);
    HostDeepLinks links(QString(), QStringLiteral("/opt/kelmoxr/kelmoxr"));
    auto outcome = registerScheme(links);
    ASSERT_TRUE(outcome);
    ASSERT_FALSE(outcome->has_value());
    EXPECT_TRUE(outcome->error().startsWith("cannot create")) << outcome->error().toStdString();
  }
}

}  // namespace
}  // namespace kx::host
