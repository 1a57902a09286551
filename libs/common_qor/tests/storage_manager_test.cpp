#include "common_qor/storage_manager.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <charconv>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace {

namespace fs = std::filesystem;

struct Volume {
  int level = 3;
  bool operator==(const Volume&) const = default;
};

}  // namespace

// A stand-in JSON form {"level": N} for the test record.
template <>
struct kx::persistent::JsonCodec<Volume> {
  static tl::expected<std::string, JsonError> write(const Volume& v, bool pretty) {
    return pretty ? fmt::format("{{\n  \"level\": {}\n}}", v.level) : fmt::format("{{\"level\":{}}}", v.level);
  }
  static tl::expected<Volume, JsonError> read(std::string_view text) {
    constexpr std::string_view kHead = "{\n  \"level\": ";
    Volume v;
    if (text.substr(0, kHead.size()) != kHead || text.back() != '}')
      return tl::unexpected(JsonError{"expected value", 1, 1});
    auto [end, ec] = std::from_chars(text.data() + kHead.size(), text.data() + text.size() - 2, v.level);
    if (ec != std::errc() || end != text.data() + text.size() - 2) return tl::unexpected(JsonError{"expected value", 2, 12});
    return v;
  }
};

namespace {

std::string read_file(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

class StorageManagerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    config_ = fs::temp_directory_path() / ("kx_storage_" + std::to_string(getpid()) + "_" +
                                           ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(config_);
    setenv("XDG_CONFIG_HOME", config_.c_str(), 1);
    storage_ = config_ / "kelmo_xr" / "storage";
  }
  void TearDown() override { fs::remove_all(config_); }

  fs::path config_;
  fs::path storage_;
};

TEST_F(StorageManagerTest, FolderAndFileNames) {
  EXPECT_EQ(kx::storage_manager::storage_dir(), storage_.string());
  EXPECT_EQ(kx::storage_manager::storage_file_path("app_settings"), (storage_ / "app_settings.json").string());
  EXPECT_FALSE(fs::exists(storage_));  // nothing is created here

  unsetenv("XDG_CONFIG_HOME");
  setenv("HOME", config_.c_str(), 1);
  EXPECT_EQ(kx::storage_manager::storage_dir(), (config_ / ".config" / "kelmo_xr" / "storage").string());
}

TEST_F(StorageManagerTest, GlassesKeysAndTheirFiles) {
  struct Case {
    std::string_view glasses;
    std::string_view key;
  };
  const Case cases[] = {
      {"My Glasses 2", "my_glasses_2"},
      {"Air  Pro", "air__pro"},
      {"ÄRGLAS One", "ärglas_one"},
      {"Tab\tName", "tab\tname"},
  };
  for (const auto& c : cases) EXPECT_EQ(kx::storage_manager::glasses_key(c.glasses), c.key);
  EXPECT_EQ(kx::storage_manager::storage_file_path("glasses_state_" + kx::storage_manager::glasses_key("My Glasses 2")),
            (storage_ / "glasses_state_my_glasses_2.json").string());

  // Whatever a device calls itself, its file stays in the storage folder.
  for (std::string_view hostile : {"../../../.bashrc", "x/../../y", "..", "a\nb\0c"}) {
    fs::path p = kx::storage_manager::storage_file_path("glasses_state_" + kx::storage_manager::glasses_key(hostile));
    EXPECT_EQ(p.parent_path(), storage_) << hostile;
  }
}

TEST_F(StorageManagerTest, MissingFolderGetsTheDefaultWithoutRecoveryLines) {
  ::testing::internal::CaptureStdout();
  auto p = kx::storage_manager::create_persistent("volume", Volume{4});
  EXPECT_EQ(::testing::internal::GetCapturedStdout(), "");
  EXPECT_EQ(p.get(), Volume{4});
  EXPECT_TRUE(p.is_revertible());
  EXPECT_EQ(read_file(storage_ / "volume.json"), "{\n  \"level\": 4\n}");
}

TEST_F(StorageManagerTest, BrokenFileIsDeletedAndReplacedByTheDefault) {
  fs::create_directories(storage_);
  std::ofstream(storage_ / "volume.json") << "{ not json";
  ::testing::internal::CaptureStdout();
  auto p = kx::storage_manager::create_persistent("volume", Volume{4});
  EXPECT_EQ(::testing::internal::GetCapturedStdout(),
            "Failed to load persistent data: expected value at line 1 column 1\n"
            "Deleted Persistent file: ()\n");
  EXPECT_EQ(p.get(), Volume{4});
  EXPECT_EQ(read_file(storage_ / "volume.json"), "{\n  \"level\": 4\n}");

  // A stored value is read back as it is.
  ASSERT_TRUE(p.update([](Volume& v) { v.level = 9; }));
  EXPECT_EQ(kx::storage_manager::create_persistent("volume", Volume{4}).get(), Volume{9});
}

TEST_F(StorageManagerTest, UnrecoverableFileStopsTheProgram) {
  // A folder in place of the file can be neither deleted nor rewritten.
  fs::create_directories(storage_ / "volume.json" / "inside");
  EXPECT_EXIT((void)kx::storage_manager::create_persistent("volume", Volume{}), ::testing::ExitedWithCode(101),
              "failed to initialize persistent data: Filesystem\\(Os \\{ code: 21, kind: IsADirectory");
}

TEST_F(StorageManagerTest, StorageFolderThatIsNotUtf8StopsTheProgram) {
  setenv("XDG_CONFIG_HOME", "/tmp/kx_\xff", 1);
  EXPECT_EXIT((void)kx::storage_manager::storage_dir(), ::testing::ExitedWithCode(101), "not valid UTF-8");
}

}  // namespace
