#include "common_qor/storage_manager.hpp"

#include "common_qor/imu_config.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <charconv>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace {

namespace fs = std::filesystem;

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

using kx::common_qor::ImuConfig;

const char* const kDefaultImuConfigText =
    "{\n"
    "  \"yaw\": {\n"
    "    \"enabled\": true,\n"
    "    \"sensitivity\": 1.0,\n"
    "    \"invert\": false,\n"
    "    \"offset\": 0.0,\n"
    "    \"source\": null\n"
    "  },\n"
    "  \"pitch\": {\n"
    "    \"enabled\": true,\n"
    "    \"sensitivity\": 1.0,\n"
    "    \"invert\": false,\n"
    "    \"offset\": 0.0,\n"
    "    \"source\": null\n"
    "  },\n"
    "  \"roll\": {\n"
    "    \"enabled\": true,\n"
    "    \"sensitivity\": 1.0,\n"
    "    \"invert\": false,\n"
    "    \"offset\": 0.0,\n"
    "    \"source\": null\n"
    "  }\n"
    "}";

TEST_F(StorageManagerTest, MissingFolderGetsTheDefaultWithoutRecoveryLines) {
  ::testing::internal::CaptureStdout();
  auto imu = kx::storage_manager::create_persistent("glasses_imu_config", ImuConfig{});
  auto setups = kx::storage_manager::load_display_setups();
  EXPECT_EQ(::testing::internal::GetCapturedStdout(), "");
  EXPECT_EQ(imu.get(), ImuConfig{});
  EXPECT_TRUE(imu.is_revertible());
  EXPECT_EQ(read_file(storage_ / "glasses_imu_config.json"), kDefaultImuConfigText);
  EXPECT_TRUE(setups.get().setups.empty());
  EXPECT_EQ(read_file(storage_ / "ar_space_display_setups.json"), "{\n  \"setups\": {}\n}");
}

TEST_F(StorageManagerTest, BrokenFileIsDeletedAndReplacedByTheDefault) {
  fs::create_directories(storage_);
  std::ofstream(storage_ / "glasses_imu_config.json") << "{ not json";
  ::testing::internal::CaptureStdout();
  auto p = kx::storage_manager::create_persistent("glasses_imu_config", ImuConfig{});
  EXPECT_EQ(::testing::internal::GetCapturedStdout(),
            "Failed to load persistent data: key must be a string at line 1 column 3\n"
            "Deleted Persistent file: ()\n");
  EXPECT_EQ(p.get(), ImuConfig{});
  EXPECT_EQ(read_file(storage_ / "glasses_imu_config.json"), kDefaultImuConfigText);

  // A stored value is read back as it is; an outside change comes in on reload.
  ASSERT_TRUE(p.update([](ImuConfig& c) { c.yaw.sensitivity = 2; }));
  auto again = kx::storage_manager::create_persistent("glasses_imu_config", ImuConfig{});
  EXPECT_EQ(again.get().yaw.sensitivity, 2.0f);
  ImuConfig outside;
  outside.roll.enabled = false;
  std::ofstream(storage_ / "glasses_imu_config.json", std::ios::trunc) << kx::json::to_string(outside);
  ASSERT_TRUE(again.reload());
  EXPECT_EQ(again.get(), outside);
}

TEST_F(StorageManagerTest, UnrecoverableFileStopsTheProgram) {
  // A folder in place of the file can be neither deleted nor rewritten.
  fs::create_directories(storage_ / "glasses_imu_config.json" / "inside");
  EXPECT_EXIT((void)kx::storage_manager::create_persistent("glasses_imu_config", ImuConfig{}), ::testing::ExitedWithCode(101),
              "failed to initialize persistent data: Filesystem\\(Os \\{ code: 21, kind: IsADirectory");
}

TEST_F(StorageManagerTest, StorageFolderThatIsNotUtf8StopsTheProgram) {
  setenv("XDG_CONFIG_HOME", "/tmp/kx_\xff", 1);
  EXPECT_EXIT((void)kx::storage_manager::storage_dir(), ::testing::ExitedWithCode(101), "not valid UTF-8");
}

}  // namespace
