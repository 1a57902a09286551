#include "persistent/atomic_file.hpp"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <future>
#include <memory>
#include <thread>

#include "persistent/storage.hpp"
#include "test_support.hpp"

namespace kx::persistent::testing {
namespace {

// Fails one step of the write the way a full disk or a crash would.
class FailingOps : public FileOps {
 public:
  enum class Step { None, WriteNoSpace, WriteZero, Fsync, Rename, ExitBeforeRename };
  explicit FailingOps(Step step) : step_(step) {}

  ssize_t write(int fd, const void* data, std::size_t size) override {
    if (step_ == Step::WriteZero) return 0;
    if (step_ == Step::WriteNoSpace) {
      // Half of the buffer reaches the file, then the disk is full.
      if (!wrote_half_) {
        wrote_half_ = true;
        return FileOps::write(fd, data, size / 2);
      }
      errno = ENOSPC;
      return -1;
    }
    return FileOps::write(fd, data, size);
  }
  int fsync(int fd) override {
    if (step_ == Step::Fsync) {
      errno = EIO;
      return -1;
    }
    return FileOps::fsync(fd);
  }
  int rename(const char* from, const char* to) override {
    if (step_ == Step::Rename) {
      errno = EXDEV;
      return -1;
    }
    if (step_ == Step::ExitBeforeRename) _exit(0);  // the process dies with the new bytes written
    return FileOps::rename(from, to);
  }

 private:
  Step step_;
  bool wrote_half_ = false;
};

using AtomicFileTest = TempDirTest;

TEST_F(AtomicFileTest, ReplacesContentAndLeavesNoTemporaryFile) {
  fs::path file = dir_ / "app_settings.json";
  write_file(file, "a much longer old content than the new one");
  ASSERT_TRUE(write_file_atomically(file, "{}"));
  EXPECT_EQ(read_file(file), "{}");
  EXPECT_EQ(entries(dir_), std::vector<std::string>{"app_settings.json"});

  ASSERT_TRUE(write_file_atomically(file, ""));
  EXPECT_EQ(read_file(file), "");
}

TEST_F(AtomicFileTest, EveryFailedStepKeepsTheOldFileIntact) {
  struct Case {
    FailingOps::Step step;
    std::string error;
  };
  const Case cases[] = {
      {FailingOps::Step::WriteNoSpace, "No space left on device (os error 28)"},
      {FailingOps::Step::WriteZero, "failed to write whole buffer"},
      {FailingOps::Step::Fsync, "Input/output error (os error 5)"},
      {FailingOps::Step::Rename, "Invalid cross-device link (os error 18)"},
  };
  fs::path file = dir_ / "calibration_data_ar_glasses.json";
  for (const auto& c : cases) {
    write_file(file, "old content");
    FailingOps ops(c.step);
    auto result = write_file_atomically(file, "new content that never lands", ops);
    ASSERT_FALSE(result) << c.error;
    EXPECT_EQ(result.error().to_string(), c.error);
    EXPECT_EQ(read_file(file), "old content") << c.error;
    EXPECT_EQ(entries(dir_), std::vector<std::string>{"calibration_data_ar_glasses.json"}) << c.error;
  }
}

TEST_F(AtomicFileTest, WriterKilledBetweenWriteAndRenameLeavesOldFile) {
  fs::path file = dir_ / "app_settings.json";
  write_file(file, "old content");
  pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    FailingOps ops(FailingOps::Step::ExitBeforeRename);
    (void)write_file_atomically(file, "new content", ops);
    _exit(1);  // not reached: the rename step ends the process
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  EXPECT_EQ(read_file(file), "old content");
}

TEST_F(AtomicFileTest, TempFilesOfAKilledWriterGoAtTheNextLoadOrWrite) {
  fs::path file = dir_ / "app_settings.json";
  write_file(file, "old content");
  auto killed_writer = [&] {
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      FailingOps ops(FailingOps::Step::ExitBeforeRename);
      (void)write_file_atomically(file, "new content", ops);
      _exit(1);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
  };
  // Names that only look alike stay, and so does the file of a writer
  // still at work (it holds its lock).
  std::vector<std::string> kept{"app_settings.json",
                                ".app_settings.json.tmp",
                                ".app_settings.json.ABCDEFGH.tmp",
                                ".app_settings.json.abcdefg.tmp",
                                ".app_settings.jsonx.abcdefgh.tmp",
                                ".other.json.abcdefgh.tmp",
                                "app_settings.json.abcdefgh.tmp",
                                ".app_settings.json.live0000.tmp"};
  for (std::size_t i = 1; i < kept.size(); ++i) write_file(dir_ / kept[i], "x");
  const int live = ::open((dir_ / kept.back()).c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_GE(live, 0);
  ASSERT_EQ(::flock(live, LOCK_EX), 0);
  std::sort(kept.begin(), kept.end());

  killed_writer();
  ASSERT_EQ(entries(dir_).size(), kept.size() + 1) << "the killed writer left its temporary file";
  ASSERT_TRUE(Storage::filesystem(file).read_bytes());
  EXPECT_EQ(entries(dir_), kept) << "removed at the next load";

  killed_writer();
  ASSERT_EQ(entries(dir_).size(), kept.size() + 1);
  ASSERT_TRUE(write_file_atomically(file, "newer"));
  EXPECT_EQ(entries(dir_), kept) << "removed at the next write";
  EXPECT_EQ(read_file(file), "newer");
  ::close(live);
}

TEST_F(AtomicFileTest, ReadOnlyFileIsNotReplaced) {
  fs::path file = dir_ / "app_settings.json";
  write_file(file, "old");
  ASSERT_EQ(chmod(file.c_str(), 0444), 0);
  auto result = write_file_atomically(file, "new");
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().code, EACCES);
  EXPECT_EQ(read_file(file), "old");
  EXPECT_EQ(entries(dir_), std::vector<std::string>{"app_settings.json"});
  struct stat st {};
  ASSERT_EQ(stat(file.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0444u);
}

TEST_F(AtomicFileTest, MissingFolderFailsAndKeepsPermissions) {
  auto missing = write_file_atomically(dir_ / "nope" / "x.json", "{}");
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().code, ENOENT);

  fs::path file = dir_ / "private.json";
  write_file(file, "old");
  ASSERT_EQ(chmod(file.c_str(), 0600), 0);
  ASSERT_TRUE(write_file_atomically(file, "new"));
  struct stat st {};
  ASSERT_EQ(stat(file.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0600u);
}

TEST_F(AtomicFileTest, ReadIsBounded) {
  fs::path file = dir_ / "big.json";
  write_file(file, std::string(100, ' '));
  EXPECT_EQ(read_whole_file(file, 100).value().size(), 100u);
  auto too_big = read_whole_file(file, 99);
  ASSERT_FALSE(too_big);
  EXPECT_EQ(too_big.error().code, EFBIG);
  EXPECT_EQ(read_whole_file(dir_).error().code, EISDIR);
}

TEST_F(AtomicFileTest, OnlyFilesAreReadAndAFifoDoesNotHoldTheReader) {
  const fs::path fifo = dir_ / "app_settings.json";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  // Read on a thread of its own: a read that waits for a writer must fail
  // this test, not hang it.
  auto result = std::make_shared<std::promise<tl::expected<std::string, IoError>>>();
  auto read = result->get_future();
  std::thread([fifo, result] { result->set_value(read_whole_file(fifo)); }).detach();
  ASSERT_EQ(read.wait_for(std::chrono::seconds(30)), std::future_status::ready) << "the read waits for a writer";
  const auto got = read.get();
  ASSERT_FALSE(got);
  EXPECT_EQ(got.error(), IoError::custom("InvalidInput", "not a regular file"));
  EXPECT_EQ(got.error().to_string(), "not a regular file");
  // A device is no settings file either.
  EXPECT_EQ(read_whole_file("/dev/null").error(), IoError::custom("InvalidInput", "not a regular file"));
}

}  // namespace
}  // namespace kx::persistent::testing
