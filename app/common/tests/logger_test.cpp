// The log file "kelmoxr.log": where it goes, and the layout of its records.

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include "app_common/logger.hpp"
#include "app_testing.hpp"

namespace kx::app {
namespace {

class Logger : public ::testing::Test {
 protected:
  LoggerService make(QStringList stack = {}) {
    return LoggerService({[] { return QDateTime(QDate(2024, 3, 3), QTime(12, 5, 9)); },
                          [stack] { return stack; }, [this] { return std::optional<QString>(dir.path() + "/Documents"); }});
  }
  QString text(const QString& folder) {
    QFile f(folder + "/kelmoxr.log");
    return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString("(no file)");
  }
  QTemporaryDir dir;
};

TEST_F(Logger, NothingIsWrittenBeforeTheStart) {
  auto log = make();
  log.info("early");
  log.error("early");
  EXPECT_FALSE(log.isActive());
  EXPECT_FALSE(QFile::exists(dir.path() + "/Documents/kelmoxr.log"));
}

TEST_F(Logger, WithoutAFolderTheLogGoesToTheDocumentsFolder) {
  auto log = make();
  log.init(std::nullopt);
  log.info("hello");
  EXPECT_EQ(log.logFilePath(), dir.path() + "/Documents/kelmoxr.log");
  EXPECT_EQ(text(dir.path() + "/Documents"), "03-03 12:05:09 hello\n");
}

TEST_F(Logger, EachRunStartsANewFile) {
  QString folder = dir.path() + "/logs/deep";
  {
    auto first = make();
    first.init(folder);
    first.info("first run");
  }
  auto second = make();
  second.init(folder);
  second.debug("second run");
  EXPECT_EQ(text(folder), "03-03 12:05:09 second run\n");
}

TEST_F(Logger, AFolderThatCannotBeMadeLeavesTheRunWithoutALog) {
  QFile blocker(dir.path() + "/file");
  ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
  blocker.close();
  auto log = make();
  log.init(dir.path() + "/file/logs");
  log.info("nowhere");
  log.error("nowhere");
  EXPECT_FALSE(log.isActive());
  EXPECT_FALSE(QFile::exists(dir.path() + "/file/logs/kelmoxr.log"));
}

TEST_F(Logger, RecordLayout) {
  struct Case {
    QStringList stack;
    QString expected;
  };
  const Case cases[] = {
      {{"#0      LoggerService::error (logger.cpp:1)", "#1      kx::app::logError(QString const&) (app.so)", "",
        "#2      ZiVivazService::stop (zivivaz.cpp:10)", "#3   BridgeService::init", "main (app)", "frame five",
        "frame six"},
       "line one\nline two\n#0   ZiVivazService::stop (zivivaz.cpp:10)\n#1   BridgeService::init\n#2   main (app)\n"
       "#3   frame five\n03-03 12:05:09 [ERROR] \n"},
      {{"only (a.cpp:1)"}, "line one\nline two\n#0   only (a.cpp:1)\n03-03 12:05:09 [ERROR] \n"},
      {{}, "line one\nline two\n03-03 12:05:09 [ERROR] \n"},
  };
  for (const auto& c : cases) {
    QTemporaryDir folder;
    auto log = make(c.stack);
    log.init(folder.path());
    log.error("line one\nline two");
    EXPECT_EQ(text(folder.path()), c.expected);
  }
  QTemporaryDir folder;
  auto log = make();
  log.init(folder.path());
  log.info("two\nlines");
  EXPECT_EQ(text(folder.path()), "03-03 12:05:09 two\nlines\n");
}

TEST_F(Logger, TheRealStackNamesTheCaller) {
  QTemporaryDir folder;
  LoggerService log;
  log.init(folder.path());
  log.error("boom");
  auto lines = text(folder.path()).split('\n');
  ASSERT_GE(lines.size(), 3);
  EXPECT_EQ(lines[0], "boom");
  EXPECT_TRUE(lines[1].startsWith("#0   "));
  EXPECT_FALSE(lines.join("\n").contains("LoggerService::"));
  EXPECT_TRUE(lines[lines.size() - 2].endsWith(" [ERROR] "));
  EXPECT_EQ(LoggerService::timeStamp(QDateTime(QDate(2024, 12, 31), QTime(23, 0, 1))), "31-12 23:00:01");
}

}  // namespace
}  // namespace kx::app
