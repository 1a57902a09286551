// The Zembra SDK back end against a fake glasses SDK library that records
// every call, answers with scripted results and fires the callbacks.
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <stdlib.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <random>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "ar_drivers/detection.hpp"
#include "ar_drivers/zembra.hpp"
#include "ar_drivers/zembra_sdk.hpp"
#include "base/log.hpp"
#include "fake_glasses_sdk.h"
#include "platform/hid_fake.hpp"

using namespace kx::ar_drivers;
using namespace kx::ar_drivers::zembra;
using namespace std::chrono_literals;
namespace fs = std::filesystem;
using Kind = GlassesError::Kind;
using Calls = std::vector<std::string>;

namespace {

// --- the fake library's control functions ------------------------------------

#define FAKE_SDK_CONTROL(X)                                                                                  \
  X(fake_sdk_reset) X(fake_sdk_set_result) X(fake_sdk_set_device_type) X(fake_sdk_call_count) X(fake_sdk_call) \
  X(fake_sdk_fire_imu_raw) X(fake_sdk_fire_imu_pose) X(fake_sdk_fire_vessa_imu) X(fake_sdk_fire_vessa_camera)  \
  X(fake_sdk_stream_on_start) X(fake_sdk_worker_stuck) X(fake_sdk_samples_delivered) X(fake_sdk_set_pose)      \
  X(fake_sdk_set_film) X(fake_sdk_hold_bind) X(fake_sdk_release_bind) X(fake_sdk_bind_entered)

/// The control side of one fake library, reached through the same loaded
/// copy that the driver uses (a second dlopen of a path gives the same one).
struct FakeSdk {
#define FAKE_MEMBER(name) decltype(&::name) name = nullptr;
  FAKE_SDK_CONTROL(FAKE_MEMBER)
#undef FAKE_MEMBER
  std::string path;

  explicit FakeSdk(std::string library) : path(std::move(library)) {
    void* handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!handle) throw std::runtime_error(dlerror());
#define FAKE_BIND(name)                                                    \
  name = reinterpret_cast<decltype(name)>(dlsym(handle, #name));           \
  if (!name) throw std::runtime_error("missing " #name);
    FAKE_SDK_CONTROL(FAKE_BIND)
#undef FAKE_BIND
  }

  Calls calls(int from = 0) const {
    Calls out;
    for (int i = from; i < fake_sdk_call_count(); ++i) {
      char buffer[256];
      fake_sdk_call(i, buffer, sizeof buffer);
      out.emplace_back(buffer);
    }
    return out;
  }
  /// The calls after the last one named `name`.
  Calls calls_after(const std::string& name) const {
    Calls all = calls();
    auto it = std::find_if(all.rbegin(), all.rend(), [&](const std::string& c) { return c.starts_with(name); });
    return Calls(it.base(), all.end());
  }
  bool called(const std::string& prefix) const {
    Calls all = calls();
    return std::any_of(all.begin(), all.end(), [&](const std::string& c) { return c.starts_with(prefix); });
  }
};

FakeSdk& fake() {
  static FakeSdk instance(FAKE_GLASSES_SDK);
  return instance;
}
FakeSdk& partial_fake() {
  static FakeSdk instance(FAKE_GLASSES_SDK_PARTIAL);
  return instance;
}

class TempDir {
 public:
  TempDir() {
    std::random_device rd;
    path_ = fs::temp_directory_path() / ("kx_zembra_sdk_" + std::to_string(rd()) + std::to_string(rd()));
    fs::create_directories(path_);
  }
  ~TempDir() {
    std::error_code ec;
    fs::remove_all(path_, ec);
  }
  const fs::path& path() const { return path_; }
  fs::path touch(const fs::path& relative, const std::string& content = "not a library") const {
    fs::create_directories((path_ / relative).parent_path());
    std::ofstream(path_ / relative) << content;
    return path_ / relative;
  }

 private:
  fs::path path_;
};

/// Waits for a condition, checking every few milliseconds, for a long time.
template <class F>
bool eventually(F&& condition, std::chrono::seconds limit = 20s) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < deadline) {
    if (condition()) return true;
    std::this_thread::sleep_for(2ms);
  }
  return condition();
}

// --- fixture -----------------------------------------------------------------

class ZembraSdk : public ::testing::Test {
 protected:
  void SetUp() override {
    fake().fake_sdk_reset();
    partial_fake().fake_sdk_reset();
    clear_app_exiting();
    kx::log::set_filter(kx::log::Filter::parse("error,ar_drivers::zembra=debug"));
    kx::log::set_formatter([](kx::log::Level level, std::string_view, std::string_view message, std::string& out) {
      out = fmt::format("{} {}", kx::log::level_name(level), message);
    });
    kx::log::set_sink([this](std::string_view line) {
      std::string l(line);
      if (!l.empty() && l.back() == '\n') l.pop_back();
      std::lock_guard lock(log_mutex_);
      log_.push_back(std::move(l));
    });
    options_.program_folder = dir_.path();
    // The library search starts in the working folder: an empty one of the
    // test's own.
    previous_folder_ = fs::current_path();
    fs::current_path(work_.path());
    options_.sleep = [this](std::chrono::milliseconds d) {
      std::lock_guard lock(log_mutex_);
      sleeps_.push_back(d);
    };
    options_.stat_credentials = std::nullopt;
  }
  void TearDown() override {
    fs::current_path(previous_folder_);
    clear_app_exiting();
    kx::log::set_sink([](std::string_view line) { fwrite(line.data(), 1, line.size(), stderr); });
  }

  static GlassesConfig config(ZembraConfig zembra, bool camera = false) {
    if (!zembra.sdk_path) zembra.sdk_path = fake().path;
    return GlassesConfig{zembra, camera};
  }
  static ZembraConfig zc(bool six_dof = false, bool raw = false, bool stat = true) {
    return ZembraConfig{.enable_6dof = six_dof, .use_raw_imu_mode = raw, .sdk_path = std::nullopt, .enable_stat = stat};
  }

  GlassesResult<std::unique_ptr<ZembraBackend>> load(std::uint16_t pid, const std::optional<GlassesConfig>& cfg,
                                                     ZembraModel model) {
    return load_zembra_sdk(pid, cfg, model, options_);
  }
  std::unique_ptr<ZembraBackend> open(int device_type, std::uint16_t pid, const std::optional<GlassesConfig>& cfg,
                                      ZembraModel model) {
    fake().fake_sdk_set_device_type(device_type);
    auto backend = load(pid, cfg, model);
    EXPECT_TRUE(backend) << backend.error().debug();
    return backend ? std::move(*backend) : nullptr;
  }

  bool logged(std::string_view line) {
    std::lock_guard lock(log_mutex_);
    return std::find(log_.begin(), log_.end(), line) != log_.end();
  }
  int count_logged(std::string_view line) {
    std::lock_guard lock(log_mutex_);
    return static_cast<int>(std::count(log_.begin(), log_.end(), line));
  }
  bool logged_prefix(std::string_view prefix) {
    std::lock_guard lock(log_mutex_);
    return std::any_of(log_.begin(), log_.end(), [&](const std::string& l) { return l.starts_with(prefix); });
  }
  std::string log_text() {
    std::lock_guard lock(log_mutex_);
    std::string all;
    for (const auto& l : log_) all += l + "\n";
    return all;
  }
  std::vector<std::chrono::milliseconds> sleeps() {
    std::lock_guard lock(log_mutex_);
    return sleeps_;
  }

  TempDir dir_;   // the program's folder
  TempDir work_;  // the working folder
  fs::path previous_folder_;
  ZembraSdkOptions options_;
  std::mutex log_mutex_;
  std::vector<std::string> log_;                 // guarded by log_mutex_
  std::vector<std::chrono::milliseconds> sleeps_;  // guarded by log_mutex_
};

glasses_event::ImuSample sample_of(ZembraBackend& b) {
  auto e = b.read_event();
  EXPECT_TRUE(e) << e.error().debug();
  if (!e || !std::holds_alternative<glasses_event::ImuSample>(*e)) {
    ADD_FAILURE() << "not an IMU sample";
    return {};
  }
  return std::get<glasses_event::ImuSample>(*e);
}

glasses_event::AbsolutePose pose_of(ZembraBackend& b) {
  auto e = b.read_event();
  EXPECT_TRUE(e) << e.error().debug();
  if (!e || !std::holds_alternative<glasses_event::AbsolutePose>(*e)) {
    ADD_FAILURE() << "not a pose";
    return {};
  }
  return std::get<glasses_event::AbsolutePose>(*e);
}

Kind error_kind_of(ZembraBackend& b) {
  auto e = b.read_event();
  return e ? Kind::Other : e.error().kind();
}

std::uint64_t now_micros() {
  return static_cast<std::uint64_t>(
      std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::system_clock::now().time_since_epoch())
          .count());
}

}  // namespace

// --- finding the library -------------------------------------------------------

TEST_F(ZembraSdk, ConfiguredPathThatDoesNotExistFailsWithoutSearching) {
  dir_.touch("libglasses.so");
  const std::string missing = (dir_.path() / "nowhere" / "libglasses.so").string();
  auto r = load(0x1011, GlassesConfig{ZembraConfig{.sdk_path = missing}, false}, ZembraModel::Arvo);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), GlassesError::other_string("Zembra SDK library not found"));
  EXPECT_TRUE(logged("ERROR Zembra SDK library not found at '" + missing + "'")) << log_text();
  EXPECT_FALSE(logged_prefix("INFO Checking directory")) << log_text();
  EXPECT_FALSE(logged_prefix("INFO Setting DLL directory")) << log_text();
  EXPECT_EQ(fake().fake_sdk_call_count(), 0);
}

TEST_F(ZembraSdk, SearchTakesSharedLibrariesWithTheNamedPrefixesFromTheWorkingThenTheProgramFolder) {
  struct Case {
    std::vector<std::string> working;  // files relative to the working folder
    std::vector<std::string> program;  // and to the program's folder
    std::optional<std::string> expected;  // "./..." or "program/..."
  };
  const Case cases[] = {
      // A data file with the prefix is no library; names are taken in order.
      {{}, {"glasses.json", "glasses_b.so", "glasses_a.so"}, "program/glasses_a.so"},
      {{}, {"libglasses.so.2.3", "README"}, "program/libglasses.so.2.3"},
      {{}, {"other.so", "zembra_sdk/zembra_glasses.so"}, "program/zembra_sdk/zembra_glasses.so"},
      {{}, {"libglasses.sox", "glasses.dll", "zembra_sdk/glasses.json", "mylibglasses.so"}, std::nullopt},
      // The working folder and its sub-folder come first.
      {{"glasses_w.so"}, {"libglasses.so"}, "./glasses_w.so"},
      {{"zembra_sdk/libglasses.so"}, {"libglasses.so"}, "./zembra_sdk/libglasses.so"},
      {{"README", "zembra_sdk/glasses.json"}, {"zembra_sdk/libglasses.so"}, "program/zembra_sdk/libglasses.so"},
  };
  for (const auto& c : cases) {
    TempDir working, program;
    fs::current_path(working.path());
    for (const auto& f : c.working) working.touch(f);
    for (const auto& f : c.program) program.touch(f);
    auto found = locate_zembra_sdk(std::nullopt, program.path());
    if (c.expected) {
      ASSERT_TRUE(found) << *c.expected;
      const fs::path expected = c.expected->starts_with("./") ? working.path() / c.expected->substr(2)
                                                                : program.path() / c.expected->substr(8);
      EXPECT_EQ(*found, fs::canonical(expected));
    } else {
      ASSERT_FALSE(found);
      EXPECT_EQ(found.error().message(), "Zembra SDK library not found");
    }
    fs::current_path(work_.path());
  }
  // A folder with a library's name is not one.
  TempDir program;
  fs::create_directories(program.path() / "libglasses.so");
  EXPECT_FALSE(locate_zembra_sdk(std::nullopt, program.path()));

  // Log lines of a hit in the sub-folder.
  TempDir lines;
  lines.touch("zembra_sdk/libglasses.so");
  log_.clear();
  ASSERT_TRUE(locate_zembra_sdk(std::nullopt, lines.path()));
  const fs::path hit = fs::canonical(lines.path() / "zembra_sdk" / "libglasses.so");
  EXPECT_EQ(log_, (Calls{"INFO Checking directory: ./", "INFO Checking directory: ./zembra_sdk/",
                         "INFO Checking directory: " + lines.path().string(),
                         "INFO Checking directory: " + (lines.path() / "zembra_sdk").string(),
                         "INFO Found Zembra SDK library at " + hit.string(),
                         "INFO Setting DLL directory to " + hit.parent_path().string()}));

  // Run from the program's own folder, that folder is searched once.
  fs::current_path(lines.path());
  log_.clear();
  ASSERT_TRUE(locate_zembra_sdk(std::nullopt, lines.path()));
  EXPECT_EQ(log_, (Calls{"INFO Checking directory: ./", "INFO Checking directory: ./zembra_sdk/",
                         "INFO Found Zembra SDK library at " + hit.string(),
                         "INFO Setting DLL directory to " + hit.parent_path().string()}));
  fs::current_path(work_.path());
}

TEST_F(ZembraSdk, RelativeConfiguredPathIsTheWorkingFolders) {
  work_.touch("lib/libglasses.so");
  dir_.touch("program_only/libglasses.so");
  auto found = locate_zembra_sdk(std::string("lib/libglasses.so"), dir_.path());
  ASSERT_TRUE(found);
  EXPECT_EQ(*found, fs::path("lib/libglasses.so")) << "used as configured";
  EXPECT_TRUE(fs::equivalent(*found, work_.path() / "lib/libglasses.so"));
  EXPECT_TRUE(logged("INFO Zembra SDK library found at 'lib/libglasses.so'"));
  // Never the program folder's.
  EXPECT_FALSE(locate_zembra_sdk(std::string("program_only/libglasses.so"), dir_.path()));
  EXPECT_TRUE(logged("ERROR Zembra SDK library not found at 'program_only/libglasses.so'"));
}

TEST_F(ZembraSdk, SearchedFileThatIsNoLibraryFailsWithTheLoadersText) {
  dir_.touch("libglasses.so", std::string(256, 'x'));
  auto r = load(0x1011, std::nullopt, ZembraModel::Arvo);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().kind(), Kind::OtherString);
  EXPECT_NE(r.error().message().find((dir_.path() / "libglasses.so").string()), std::string::npos)
      << r.error().message();
  EXPECT_NE(r.error().message().find("ELF"), std::string::npos) << r.error().message();
}

// --- construction and teardown --------------------------------------------------

TEST_F(ZembraSdk, FirstGenerationWithoutConfigurationRunsInPoseModeAndTearsDownInReverse) {
  fs::create_directories(dir_.path() / "zembra_sdk");
  fs::copy_file(fake().path, dir_.path() / "zembra_sdk" / "libglasses.so");
  // The searched copy is a library of its own: control that one.
  FakeSdk copy((dir_.path() / "zembra_sdk" / "libglasses.so").string());
  copy.fake_sdk_reset();

  testing::internal::CaptureStdout();
  auto backend = load(0x1011, std::nullopt, ZembraModel::Arvo);
  const std::string out = testing::internal::GetCapturedStdout();
  ASSERT_TRUE(backend) << backend.error().debug();
  const std::string path = fs::canonical(dir_.path() / "zembra_sdk" / "libglasses.so").string();
  EXPECT_EQ(out, "Zembra SDK library loaded from: " + path +
                     "\nZembra SDK initialized\nZembra SDK version: 9.9.9-fake\n"
                     "Device type: 0 (Gen1 (Arvo/Brisk/Quill/Pema/Pema Quill))\n"
                     "Registering Gen1 IMU pose callback (before init)...\nStarting provider...\nProvider started\n"
                     "Opening IMU (POSE mode, 120Hz)...\nIMU opened in POSE mode at 120Hz\nFirmware version: FW-7.1\n");
  EXPECT_EQ(copy.calls(), (Calls{"GetVersionString()", "xr_device_provider_set_log_level(1)",
                                 "xr_device_provider_is_product_id_valid(4113)",
                                 "xr_device_provider_get_market_name(4113,64)", "xr_device_provider_create(4113)",
                                 "xr_device_provider_get_device_type()", "xr_device_provider_register_imu_pose_callback()",
                                 "xr_device_provider_initialize(null,null)", "xr_device_provider_get_sn_hash()",
                                 "xr_device_provider_start()", "xr_device_provider_open_imu(1,2)",
                                 "xr_device_provider_get_glasses_version()"}));
  EXPECT_EQ(sleeps(), (std::vector<std::chrono::milliseconds>{1000ms})) << "the pause before start";
  EXPECT_TRUE(logged("INFO Zembra device market name: FakeKorr"));
  EXPECT_TRUE(logged("INFO Using Zembra SDK in POSE mode"));
  EXPECT_TRUE(logged("INFO zembra_stat skipped: no statistics credentials are configured"));

  auto& b = **backend;
  EXPECT_EQ(b.serial(), "0109111921293139414951596169717981899199a1a9b1b9c1c9d1d9e1e9f1f9");
  EXPECT_FALSE(b.camera_image()) << "no camera image for device type 0";
  EXPECT_EQ(error_kind_of(b), Kind::PacketTimeout);
  const float pose[7] = {10, 20, 30, 0.1f, 0.2f, 0.3f, 0.9f};
  ASSERT_EQ(copy.fake_sdk_fire_imu_pose(pose), 0);
  const auto p = pose_of(b);
  EXPECT_FALSE(p.position);
  EXPECT_EQ(p.rotation, glm::quat(0.1f, -0.3f, 0.9f, -0.2f)) << "(w, x, y, z) = (d3, -d5, d6, -d4)";
  EXPECT_EQ(copy.fake_sdk_fire_imu_pose(nullptr), 0);
  EXPECT_EQ(error_kind_of(b), Kind::PacketTimeout) << "a null record is ignored";

  backend->reset();
  EXPECT_EQ(copy.calls_after("xr_device_provider_get_glasses_version"),
            (Calls{"xr_device_provider_close_imu(1)", "xr_device_provider_stop()", "xr_device_provider_shutdown()",
                   "xr_device_provider_destroy()"}));
  EXPECT_TRUE(logged("DEBUG Zembra provider torn down"));
}

TEST_F(ZembraSdk, ConstructionFailuresTearDownAsFarAsTheProviderGot) {
  struct Case {
    int device_type;
    std::string failing;  // export whose result is scripted
    int result;
    std::string text;
    Calls after;  // calls after the failing one
  };
  const Calls destroy{"xr_device_provider_destroy()"};
  const Calls shutdown_destroy{"xr_device_provider_shutdown()", "xr_device_provider_destroy()"};
  const Calls stop_shutdown_destroy{"xr_device_provider_stop()", "xr_device_provider_shutdown()",
                                    "xr_device_provider_destroy()"};
  const Case cases[] = {
      {0, "xr_device_provider_is_product_id_valid", 0, "Invalid product ID: 0x1201", {}},
      {0, "xr_device_provider_create", 0, "Failed to create Zembra device provider (is the device connected?)", {}},
      {5, "xr_device_provider_get_device_type", 5, "Failed to register IMU callback: -1", destroy},
      {1, "xr_device_provider_register_imu_raw_callback", -4, "Failed to register IMU callback: -4", destroy},
      {2, "xr_device_provider_register_callbacks_vessa", -1, "Failed to register IMU callback: -1", destroy},
      {0, "xr_device_provider_initialize", -99, "Failed to initialize provider: -99", destroy},
      {0, "xr_device_provider_start", -99, "Failed to start provider: -99", shutdown_destroy},
      {0, "xr_device_provider_open_imu", -1, "Failed to open IMU (-1): param error", stop_shutdown_destroy},
      {0, "xr_device_provider_open_imu", -3, "Failed to open IMU (-3): device type not supported",
       stop_shutdown_destroy},
      {1, "xr_device_provider_open_imu", -2, "Failed to open IMU (-2): USB execution error", stop_shutdown_destroy},
      {1, "xr_device_provider_open_imu", -4, "Failed to open IMU (-4): other error", stop_shutdown_destroy},
      {1, "xr_device_provider_open_imu", -7, "Failed to open IMU (-7): unknown", stop_shutdown_destroy},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.failing + " " + std::to_string(c.result));
    fake().fake_sdk_reset();
    fake().fake_sdk_set_device_type(c.device_type);
    fake().fake_sdk_set_result(c.failing.c_str(), c.result);
    auto r = load(0x1201, config(zc()), ZembraModel::Korr);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), GlassesError::other_string(c.text));
    EXPECT_EQ(fake().calls_after(c.failing), c.after);
  }
  EXPECT_TRUE(logged("ERROR Unknown device type: 5"));
}

TEST_F(ZembraSdk, InformativeStepsThatFailDoNotStopConstruction) {
  fake().fake_sdk_set_result("xr_device_provider_get_market_name", -1);
  fake().fake_sdk_set_result("xr_device_provider_get_sn_hash", -99);
  fake().fake_sdk_set_result("xr_device_provider_get_glasses_version", -7);
  fake().fake_sdk_set_result("xr_device_provider_set_dof_type_vessa", -4);
  testing::internal::CaptureStdout();
  auto b = open(2, 0x1201, config(zc(true)), ZembraModel::Korr);
  const std::string out = testing::internal::GetCapturedStdout();
  ASSERT_TRUE(b);
  EXPECT_FALSE(b->serial());
  EXPECT_TRUE(logged("WARN Failed to get Zembra SN hash: -99"));
  EXPECT_TRUE(logged("WARN Failed to set DOF type to 6DOF"));
  EXPECT_FALSE(logged_prefix("INFO Zembra device market name"));
  EXPECT_EQ(out.find("Firmware version"), std::string::npos);
  // The wrapper falls back to the product id.
  ZembraDriver driver(std::move(b), 0x1201, ZembraModel::Korr);
  EXPECT_EQ(*driver.serial(), "4609");
}

// --- events ------------------------------------------------------------------

TEST_F(ZembraSdk, ImuCallbacksMapTheAxesOfEachDeviceType) {
  struct Case {
    const char* name;
    int device_type;
    bool raw_mode;
    const char* registration;
    const char* open_imu;  // none for Vessa
    glm::vec3 accel, gyro;
  };
  const float d[9] = {1, 2, 3, 4, 5, 6, 7, 8, 9};
  const Case cases[] = {
      {"Gen1 raw", 0, true, "xr_device_provider_register_imu_raw_callback()", "xr_device_provider_open_imu(0,2)",
       {4, 5, 6}, {2, -1, 3}},
      {"Gen2", 1, false, "xr_device_provider_register_imu_raw_callback()", "xr_device_provider_open_imu(0,2)",
       {4, 5, 6}, {-1, -3, -2}},
      {"Vessa", 2, false, "xr_device_provider_register_callbacks_vessa(null,null,set,null)", nullptr, {1, 2, 3},
       {4, 5, 6}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fake().fake_sdk_reset();
    auto b = open(c.device_type, 0x1201, config(zc(false, c.raw_mode)), ZembraModel::Korr);
    ASSERT_TRUE(b);
    EXPECT_TRUE(fake().called(c.registration));
    EXPECT_EQ(fake().called("xr_device_provider_open_imu"), c.open_imu != nullptr);
    if (c.open_imu) {
      EXPECT_TRUE(fake().called(c.open_imu));
    }

    const std::uint64_t before = now_micros();
    ASSERT_EQ(c.device_type == 2 ? fake().fake_sdk_fire_vessa_imu(d) : fake().fake_sdk_fire_imu_raw(d), 0);
    const auto s = sample_of(*b);
    EXPECT_EQ(s.accelerometer, c.accel);
    EXPECT_EQ(s.gyroscope, c.gyro);
    EXPECT_GE(s.timestamp, before);
    EXPECT_LE(s.timestamp, now_micros());
    EXPECT_FALSE(s.position);
    if (c.device_type == 2) {
      EXPECT_FALSE(s.magnetometer) << "Vessa has no magnetometer";
      continue;
    }
    EXPECT_EQ(s.magnetometer, glm::vec3(7, 8, 9));
    const float quiet[9] = {0, 0, 0, 0, 0, 0, 0, 0, 0};
    fake().fake_sdk_fire_imu_raw(quiet);
    EXPECT_FALSE(sample_of(*b).magnetometer) << "an all-zero magnetometer is absent";
    const float faint[9] = {0, 0, 0, 0, 0, 0, 0, 0.001f, 0};
    fake().fake_sdk_fire_imu_raw(faint);
    EXPECT_EQ(sample_of(*b).magnetometer, glm::vec3(0, 0.001f, 0));
    const float nan[9] = {0, 0, 0, 0, 0, 0, NAN, 0, 0};
    fake().fake_sdk_fire_imu_raw(nan);
    EXPECT_TRUE(sample_of(*b).magnetometer) << "NaN counts as a reading";
  }
}

TEST_F(ZembraSdk, VessaPollsThePoseWith6DofAndResetsIt) {
  auto b = open(2, 0x1201, config(zc(true)), ZembraModel::Korr);
  ASSERT_TRUE(b);
  EXPECT_TRUE(fake().called("xr_device_provider_set_dof_type_vessa(1)"));
  EXPECT_FALSE(fake().called("xr_device_provider_open_imu"));
  const auto image = b->camera_image();
  ASSERT_TRUE(image);
  const auto& stereo = std::get<camera_image::Stereo>(*image);
  EXPECT_TRUE(stereo.left.empty() && stereo.right.empty());

  const float p[7] = {0.5f, -1.0f, 2.0f, 0.7f, 0.1f, 0.2f, 0.3f};
  fake().fake_sdk_set_pose(p, 0);
  for (int i = 0; i < 3; ++i) {
    const auto pose = pose_of(*b);
    EXPECT_EQ(pose.position, glm::vec3(0.5f, -1.0f, 2.0f));
    EXPECT_EQ(pose.rotation, glm::quat(0.7f, 0.1f, 0.2f, 0.3f));
  }
  EXPECT_EQ(count_logged("INFO Zembra: Pose initialized"), 1);
  EXPECT_TRUE(fake().called("xr_device_provider_get_gl_pose_vessa(0)"));

  b->reset_pose(pose_reset::ResetPose{});
  EXPECT_TRUE(logged("INFO Zembra: Pose reset"));
  pose_of(*b);
  EXPECT_EQ(count_logged("INFO Zembra: Pose initialized"), 2) << "the first pose after a reset";
  b->reset_pose(pose_reset::ResetOrigin{{1, 2, 3, 4, 5, 6, 7}});
  EXPECT_TRUE(fake().called("xr_device_provider_reset_origin_vessa(1,2,3,4,5,6,7)"));
  fake().fake_sdk_set_result("xr_device_provider_reset_pose_vessa", -3);
  b->reset_pose(pose_reset::ResetPose{});
  EXPECT_TRUE(logged("ERROR Failed to reset pose: -3"));

  // A sample that arrives meanwhile gives way to the fetched pose.
  fake().fake_sdk_set_result("xr_device_provider_reset_pose_vessa", 0);
  const float imu[6] = {1, 2, 3, 4, 5, 6};
  fake().fake_sdk_fire_vessa_imu(imu);
  EXPECT_EQ(pose_of(*b).position, glm::vec3(0.5f, -1.0f, 2.0f));
  fake().fake_sdk_set_pose(p, 1);
  EXPECT_EQ(error_kind_of(*b), Kind::PacketTimeout) << "no tracking, and the sample was dropped";
  fake().fake_sdk_set_result("xr_device_provider_get_gl_pose_vessa", -3);
  EXPECT_EQ(error_kind_of(*b), Kind::PacketTimeout) << "a failed fetch is silent";
  EXPECT_FALSE(logged_prefix("ERROR Zembra: no pose"));
}

TEST_F(ZembraSdk, VessaIn3DofDoesNotPoll) {
  auto b = open(2, 0x1211, config(zc(false)), ZembraModel::Korr);
  ASSERT_TRUE(b);
  EXPECT_TRUE(fake().called("xr_device_provider_set_dof_type_vessa(0)"));
  for (int i = 0; i < 3; ++i) EXPECT_EQ(error_kind_of(*b), Kind::PacketTimeout);
  EXPECT_FALSE(fake().called("xr_device_provider_get_gl_pose_vessa"));
}

TEST_F(ZembraSdk, SecondGenerationWithoutImuPollsAndEndsWithAnErrorWhenThatGivesNothing) {
  fake().fake_sdk_set_result("xr_device_provider_open_imu", -3);
  fake().fake_sdk_set_result("xr_device_provider_get_gl_pose_vessa", -4);  // what the library answers type 1
  auto b = open(1, 0x1101, config(zc(false)), ZembraModel::PemaSorrel);
  ASSERT_TRUE(b);
  EXPECT_TRUE(logged("WARN Gen2 open_imu returned -3; using get_gl_pose_vessa polling for pose"));
  // No head tracking at all: an error, which ends the connection and which
  // the bridge hands on to the user like any lost glasses.
  auto read = b->read_event();
  ASSERT_FALSE(read);
  EXPECT_EQ(read.error(), GlassesError::other_string("Zembra glasses answer no command: the IMU did not open and "
                                                     "get_gl_pose_vessa answers -4; head tracking is unavailable"));
  EXPECT_TRUE(logged("ERROR Zembra: the glasses give no head pose (get_gl_pose_vessa answers -4); head tracking is "
                     "unavailable"))
      << log_text();
  b.reset();

  // Where the library gives the pose, it is polled in 3DoF too; not tracking
  // yet is no error.
  fake().fake_sdk_reset();
  fake().fake_sdk_set_result("xr_device_provider_open_imu", -3);
  b = open(1, 0x1101, config(zc(false)), ZembraModel::PemaSorrel);
  ASSERT_TRUE(b);
  const float p[7] = {0, 0, 0, 1, 0, 0, 0};
  fake().fake_sdk_set_pose(p, 1);
  EXPECT_EQ(error_kind_of(*b), Kind::PacketTimeout);
  fake().fake_sdk_set_pose(p, 0);
  EXPECT_EQ(pose_of(*b).rotation, glm::quat(1, 0, 0, 0)) << "polled in 3DoF too";

  b.reset();
  EXPECT_EQ(fake().calls_after("xr_device_provider_get_gl_pose_vessa"),
            (Calls{"xr_device_provider_stop()", "xr_device_provider_shutdown()", "xr_device_provider_destroy()"}))
      << "no IMU to close";
}

TEST_F(ZembraSdk, VessaAtApplicationExitSkipsDestroy) {
  auto b = open(2, 0x1201, config(zc(true)), ZembraModel::Korr);
  ASSERT_TRUE(b);
  const float p[7] = {0, 0, 0, 1, 0, 0, 0};
  fake().fake_sdk_set_pose(p, 0);
  mark_app_exiting();
  const int before = fake().fake_sdk_call_count();
  EXPECT_EQ(error_kind_of(*b), Kind::PacketTimeout);
  EXPECT_EQ(fake().fake_sdk_call_count(), before) << "nothing touches the device while exiting";
  b.reset();
  EXPECT_EQ(fake().calls(before), (Calls{"xr_device_provider_stop()", "xr_device_provider_shutdown()"}));
  EXPECT_TRUE(logged("DEBUG Skipping xr_device_provider_destroy on Vessa app exit; libvessa_vio finalizes at "
                     "process exit"));
  EXPECT_EQ(sleeps().back(), 200ms);

  // Dropped while the application runs on: destroyed.
  clear_app_exiting();
  fake().fake_sdk_reset();
  b = open(2, 0x1201, config(zc(true)), ZembraModel::Korr);
  b.reset();
  EXPECT_EQ(fake().calls_after("xr_device_provider_get_glasses_version"),
            (Calls{"xr_device_provider_stop()", "xr_device_provider_shutdown()", "xr_device_provider_destroy()"}));
}

TEST_F(ZembraSdk, CameraFramesAreDownscaledCopies) {
  auto b = open(2, 0x1201, config(zc(), true), ZembraModel::Korr);
  ASSERT_TRUE(b);
  EXPECT_TRUE(fake().called("xr_device_provider_register_callbacks_vessa(null,null,set,set)"));
  EXPECT_FALSE(b->poll_camera_frame());

  std::vector<std::uint8_t> left(3840 * 1080 * 3), right(3840 * 1080 * 3);
  for (std::size_t i = 0; i < left.size(); ++i) {
    left[i] = static_cast<std::uint8_t>(i);
    right[i] = static_cast<std::uint8_t>(i * 7);
  }
  struct Case {
    int width, height;
    bool with_right;
    std::uint32_t w, h;
  };
  const Case cases[] = {{3840, 1080, true, 1280, 360}, {2, 1, false, 1, 1}, {640, 480, true, 213, 160}};
  for (const auto& c : cases) {
    ASSERT_EQ(fake().fake_sdk_fire_vessa_camera(left.data(), c.with_right ? right.data() : nullptr, 12.75, c.width,
                                                c.height),
              0);
    auto frame = b->poll_camera_frame();
    ASSERT_TRUE(frame) << c.width;
    EXPECT_EQ(frame->width, c.w);
    EXPECT_EQ(frame->height, c.h);
    EXPECT_EQ(frame->timestamp, 12u);
    const auto& img = std::get<camera_image::Stereo>(frame->image);
    const std::size_t n = std::size_t{c.w} * 3 * c.h;
    ASSERT_EQ(img.left.size(), n);
    EXPECT_TRUE(std::equal(img.left.begin(), img.left.end(), left.begin()));
    EXPECT_EQ(img.right.size(), c.with_right ? n : 0u);
    if (c.with_right) {
      EXPECT_TRUE(std::equal(img.right.begin(), img.right.end(), right.begin()));
    }
  }
  EXPECT_EQ(std::size_t{1280} * 3 * 360, 1382400u);
  // Frames without an image or a size are ignored.
  fake().fake_sdk_fire_vessa_camera(nullptr, right.data(), 1.0, 640, 480);
  fake().fake_sdk_fire_vessa_camera(left.data(), right.data(), 1.0, 0, 480);
  fake().fake_sdk_fire_vessa_camera(left.data(), right.data(), 1.0, 640, -1);
  EXPECT_FALSE(b->poll_camera_frame());

  // Without the camera setting no camera callback is registered.
  fake().fake_sdk_reset();
  auto plain = open(2, 0x1201, config(zc(), false), ZembraModel::Korr);
  EXPECT_TRUE(fake().called("xr_device_provider_register_callbacks_vessa(null,null,set,null)"));
}

TEST_F(ZembraSdk, SamplesOfOneDriverNeverReachTheNext) {
  auto first = open(0, 0x1011, config(zc(false, true)), ZembraModel::Arvo);
  const float d[9] = {1, 2, 3, 4, 5, 6, 7, 8, 9};
  for (int i = 0; i < 5; ++i) fake().fake_sdk_fire_imu_raw(d);
  first.reset();
  fake().fake_sdk_fire_imu_raw(d);  // the old registration, after teardown
  auto second = open(0, 0x1011, config(zc(false, true)), ZembraModel::Arvo);
  EXPECT_EQ(error_kind_of(*second), Kind::PacketTimeout) << "nothing left over";
  fake().fake_sdk_fire_imu_raw(d);
  EXPECT_EQ(sample_of(*second).accelerometer, glm::vec3(4, 5, 6));
}

TEST_F(ZembraSdk, TeardownReleasesLibraryThreadsBlockedOnAFullChannel) {
  fake().fake_sdk_stream_on_start(1000);
  auto b = open(0, 0x1011, config(zc(false, true)), ZembraModel::Arvo);
  ASSERT_TRUE(b);
  // Nobody reads: the library's thread fills the channel and then waits.
  ASSERT_TRUE(eventually([] { return fake().fake_sdk_samples_delivered() >= 128; }));
  b.reset();  // stop joins the library's thread
  EXPECT_EQ(fake().fake_sdk_worker_stuck(), 0);
  EXPECT_TRUE(fake().called("xr_device_provider_destroy()"));
  EXPECT_FALSE(logged_prefix("ERROR Error sending event")) << "no complaint about the channel it closed";
}

TEST_F(ZembraSdk, UnpluggedGlassesEndTheConnectionOnceTheLibraryFallsSilent) {
  std::atomic<bool> attached{true};
  std::atomic<int> asked{0};
  options_.device_present = [&] {
    ++asked;
    return attached.load();
  };
  options_.silence_check = 0ms;  // asked at every silent read
  for (const int type : {0, 2}) {
    SCOPED_TRACE(type);
    fake().fake_sdk_reset();
    auto b = type == 0 ? open(0, 0x1011, config(zc(false, true)), ZembraModel::Arvo)
                       : open(2, 0x1201, config(zc(true)), ZembraModel::Korr);
    ASSERT_TRUE(b);
    attached = true;
    asked = 0;
    if (type == 2) {
      const float p[7] = {0, 0, 0, 1, 0, 0, 0};
      fake().fake_sdk_set_pose(p, 1);  // polled, not tracking: as silent as no samples
    }
    // Attached but quiet: time-outs, and the question is asked.
    EXPECT_EQ(error_kind_of(*b), Kind::PacketTimeout);
    EXPECT_GE(asked.load(), 1);
    // Samples flow: nobody asks.
    const float d[9] = {1, 2, 3, 4, 5, 6, 7, 8, 9};
    const float v[6] = {1, 2, 3, 4, 5, 6};
    asked = 0;
    if (type == 0) fake().fake_sdk_fire_imu_raw(d);
    else fake().fake_sdk_fire_vessa_imu(v);
    EXPECT_TRUE(b->read_event());
    EXPECT_EQ(asked.load(), 0);
    // Unplugged: the library goes quiet and the glasses are gone.
    attached = false;
    auto read = b->read_event();
    ASSERT_FALSE(read);
    EXPECT_EQ(read.error(), GlassesError::other_string("Zembra glasses disconnected"));
  }
}

TEST_F(ZembraSdk, ReadingWhileExitingTouchesNothing) {
  auto b = open(0, 0x1011, config(zc(false, true)), ZembraModel::Arvo);
  const float d[9] = {1, 2, 3, 4, 5, 6, 7, 8, 9};
  fake().fake_sdk_fire_imu_raw(d);
  mark_app_exiting();
  EXPECT_EQ(error_kind_of(*b), Kind::PacketTimeout);
  clear_app_exiting();
  EXPECT_EQ(sample_of(*b).accelerometer, glm::vec3(4, 5, 6)) << "the sample waited";
}

// --- settings ----------------------------------------------------------------

TEST_F(ZembraSdk, SupportedSettingsAndMaximaByModelAndDeviceType) {
  using S = SettingKind;
  struct Case {
    ZembraModel model;
    int device_type;
    int native_mode;  // xr_device_provider_native_get_mode
    std::vector<S> supported;
    std::optional<std::uint8_t> brightness, volume, film, distance;
  };
  const std::vector<S> native{S::Brightness, S::Volume,           S::FilmMode,         S::NativeDof,
                              S::NativeDisplaySize, S::NativeDisplayMode, S::NativeDisplayDistance};
  const Case cases[] = {
      {ZembraModel::Arvo, 0, 0, {S::Brightness, S::Volume, S::FilmMode, S::DisplayMode}, 6, 7, 1, std::nullopt},
      {ZembraModel::ArvoBrisk, 0, 0, {S::FilmMode, S::DisplayMode}, std::nullopt, std::nullopt, 1, std::nullopt},
      {ZembraModel::Quill, 0, 0, {S::Brightness, S::Volume, S::FilmMode, S::DisplayMode}, 8, 8, 1, std::nullopt},
      {ZembraModel::PemaDovin, 0, 0, {S::Brightness, S::Volume, S::FilmMode, S::DisplayMode}, 8, 8, 1, std::nullopt},
      {ZembraModel::PemaSorrel, 2, 0, {S::Brightness, S::Volume, S::FilmMode, S::DisplayMode}, 8, 8, 1,
       std::nullopt},
      {ZembraModel::Korr, 1, 0, {S::Brightness, S::Volume, S::FilmMode, S::DisplayMode}, 8, 15, 8, std::nullopt},
      {ZembraModel::Korr, 1, -4, {S::Brightness, S::Volume, S::FilmMode, S::DisplayMode}, 8, 15, 8, std::nullopt},
      {ZembraModel::Korr, 1, 1, native, 8, 15, 8, 10},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(model_info(c.model).name) + " type " + std::to_string(c.device_type) + " native " +
                 std::to_string(c.native_mode));
    fake().fake_sdk_reset();
    auto b = open(c.device_type, 0x1201, config(zc()), c.model);
    ASSERT_TRUE(b);
    fake().fake_sdk_set_result("xr_device_provider_native_get_mode", c.native_mode);
    EXPECT_EQ(b->supported_settings(), c.supported);
    EXPECT_EQ(b->setting_max(S::Brightness), c.brightness);
    EXPECT_EQ(b->setting_max(S::Volume), c.volume);
    EXPECT_EQ(b->setting_max(S::FilmMode), c.film);
    EXPECT_EQ(b->setting_max(S::NativeDisplayDistance), c.distance);
    for (auto none : {S::DisplayMode, S::NativeDof, S::NativeDisplaySize, S::NativeDisplayMode})
      EXPECT_EQ(b->setting_max(none), std::nullopt);
  }
}

TEST_F(ZembraSdk, SettingsTranslateValuesCodesAndErrors) {
  using S = SettingKind;
  auto gen1 = open(0, 0x1131, config(zc()), ZembraModel::Pema);
  ASSERT_TRUE(gen1);
  auto& b = *gen1;
  struct Get {
    S kind;
    const char* getter;
    int result;
    GlassesResult<GlassesSetting> expected;
  };
  const auto err = [](const char* text) { return tl::unexpected(GlassesError::other_string(text)); };
  const Get gets[] = {
      {S::Brightness, "xr_device_provider_get_brightness_level", 0x105, GlassesSetting{S::Brightness, 5}},
      {S::Brightness, "xr_device_provider_get_brightness_level", -7, err("device rejected (-7)")},
      {S::Volume, "xr_device_provider_get_volume_level", 7, GlassesSetting{S::Volume, 7}},
      {S::DisplayMode, "xr_device_provider_get_display_mode", 0x45, GlassesSetting{S::DisplayMode, 3}},
      {S::DisplayMode, "xr_device_provider_get_display_mode", 0x32, GlassesSetting{S::DisplayMode, 2}},
      {S::DisplayMode, "xr_device_provider_get_display_mode", 0x99, err("Unknown bypass display mode: 153")},
      {S::DisplayMode, "xr_device_provider_get_display_mode", -3, err("USB execution error (-3)")},
      {S::FilmMode, "xr_device_provider_get_film_mode", -6, err("data parse error (-6)")},
  };
  for (const auto& g : gets) {
    SCOPED_TRACE(std::string(g.getter) + " " + std::to_string(g.result));
    fake().fake_sdk_set_result(g.getter, g.result);
    EXPECT_EQ(b.get_setting(g.kind), g.expected);
  }
  // Not in the supported list of a type-0 device, yet writable.
  EXPECT_EQ(b.get_setting(S::NativeDisplayDistance), tl::unexpected(GlassesError::not_supported()));
  fake().fake_sdk_set_result("xr_device_provider_native_set_display_distance", -4);
  EXPECT_EQ(b.set_setting({S::NativeDisplayDistance, 3}), tl::unexpected(GlassesError::other_string("not supported (-4)")));

  struct Set {
    GlassesSetting setting;
    std::optional<std::string> call;  // none: refused before any call
  };
  const Set sets[] = {
      {{S::Brightness, 4}, "xr_device_provider_set_brightness_level(4)"},
      {{S::Volume, 12}, "xr_device_provider_set_volume_level(12)"},
      {{S::DisplayMode, 0}, "xr_device_provider_set_display_mode(0x31)"},
      {{S::DisplayMode, 1}, "xr_device_provider_set_display_mode(0x34)"},
      {{S::DisplayMode, 3}, "xr_device_provider_set_display_mode(0x45)"},
      {{S::DisplayMode, 4}, std::nullopt},
      {{S::FilmMode, 0}, "xr_device_provider_set_film_mode(0)"},
      {{S::FilmMode, 1}, "xr_device_provider_set_film_mode(1)"},
      {{S::NativeDof, 2}, "xr_device_provider_native_set_dof(2)"},
      {{S::NativeDisplaySize, 3}, "xr_device_provider_native_set_display_size(3)"},
      {{S::NativeDisplayMode, 2}, "xr_device_provider_native_set_display_mode(0x3A)"},
      {{S::NativeDisplayMode, 5}, "xr_device_provider_native_set_display_mode(0x40)"},
      {{S::NativeDisplayMode, 6}, "xr_device_provider_native_set_display_mode(0x42)"},
      {{S::NativeDisplayMode, 4}, std::nullopt},
  };
  for (const auto& s : sets) {
    const int before = fake().fake_sdk_call_count();
    auto r = b.set_setting(s.setting);
    if (s.call) {
      EXPECT_TRUE(r) << *s.call;
      EXPECT_EQ(fake().calls(before), Calls{*s.call});
    } else {
      EXPECT_EQ(r, tl::unexpected(GlassesError::not_supported()));
      EXPECT_EQ(fake().fake_sdk_call_count(), before);
    }
  }
  fake().fake_sdk_set_result("xr_device_provider_set_brightness_level", -1);
  EXPECT_EQ(b.set_setting({S::Brightness, 9}), tl::unexpected(GlassesError::other_string("invalid parameter (-1)")));

  // Film of a type-0 device is on or off.
  fake().fake_sdk_set_result("xr_device_provider_get_film_mode", 0);
  for (auto [level, value] : {std::pair{0.0f, 0}, {0.3f, 1}, {1.0f, 1}}) {
    fake().fake_sdk_set_film(level);
    EXPECT_EQ(b.get_setting(S::FilmMode), (GlassesSetting{S::FilmMode, static_cast<std::uint8_t>(value)}));
  }
}

TEST_F(ZembraSdk, SecondGenerationFilmAndNativeSettings) {
  using S = SettingKind;
  auto b = open(1, 0x1201, config(zc()), ZembraModel::Korr);
  ASSERT_TRUE(b);
  int before = fake().fake_sdk_call_count();
  EXPECT_TRUE(b->set_setting({S::FilmMode, 4}));
  EXPECT_EQ(fake().calls(before), Calls{"xr_device_provider_set_film_mode(0.5)"});
  for (auto [level, value] : {std::pair{0.5f, 4}, {0.0f, 0}, {1.0f, 8}, {0.44f, 4}, {2.0f, 8}, {-1.0f, 0}, {NAN, 0}}) {
    fake().fake_sdk_set_film(level);
    EXPECT_EQ(b->get_setting(S::FilmMode), (GlassesSetting{S::FilmMode, static_cast<std::uint8_t>(value)})) << level;
  }

  fake().fake_sdk_set_result("xr_device_provider_native_get_mode", 1);
  struct Get {
    S kind;
    const char* getter;
    int result;
    GlassesResult<GlassesSetting> expected;
  };
  const auto err = [](const char* text) { return tl::unexpected(GlassesError::other_string(text)); };
  const Get gets[] = {
      {S::NativeDof, "xr_device_provider_native_get_dof", 2, GlassesSetting{S::NativeDof, 2}},
      {S::NativeDof, "xr_device_provider_native_get_dof", 3, err("Unknown native DOF mode: 3")},
      {S::NativeDisplaySize, "xr_device_provider_native_get_display_size", 4, GlassesSetting{S::NativeDisplaySize, 4}},
      {S::NativeDisplaySize, "xr_device_provider_native_get_display_size", 5, err("Unknown native display size: 5")},
      {S::NativeDisplayMode, "xr_device_provider_native_get_display_mode", 0x3A,
       GlassesSetting{S::NativeDisplayMode, 2}},
      {S::NativeDisplayMode, "xr_device_provider_native_get_display_mode", 0x37, err("Unknown native display mode: 55")},
      {S::NativeDisplayDistance, "xr_device_provider_native_get_display_distance", 7,
       GlassesSetting{S::NativeDisplayDistance, 7}},
      {S::NativeDisplayDistance, "xr_device_provider_native_get_display_distance", -4, err("not supported (-4)")},
  };
  for (const auto& g : gets) {
    fake().fake_sdk_set_result(g.getter, g.result);
    EXPECT_EQ(b->get_setting(g.kind), g.expected) << g.getter << " " << g.result;
  }
  EXPECT_EQ(b->get_setting(S::DisplayMode), tl::unexpected(GlassesError::not_supported())) << "native mode is on";
}

TEST(ZembraSdkErrors, ResultCodesHaveTexts) {
  const std::pair<int, const char*> cases[] = {
      {-1, "invalid parameter (-1)"},    {-2, "USB unavailable (-2)"},       {-3, "USB execution error (-3)"},
      {-4, "not supported (-4)"},        {-5, "no data (-5)"},               {-6, "data parse error (-6)"},
      {-7, "device rejected (-7)"},      {-8, "calibration init error (-8)"}, {-9, "serial fetch error (-9)"},
      {-10, "invalid state (-10)"},      {-99, "unknown error (-99)"},       {-11, "unknown Zembra SDK error (-11)"},
      {5, "unknown Zembra SDK error (5)"},
  };
  for (auto [code, text] : cases) EXPECT_EQ(zembra_sdk_error(code), GlassesError::other_string(text));
}

TEST_F(ZembraSdk, MissingExportsFailOnlyTheOperationsThatNeedThem) {
  partial_fake().fake_sdk_set_device_type(0);
  auto b = load_zembra_sdk(0x1131, GlassesConfig{ZembraConfig{.sdk_path = partial_fake().path}, false},
                           ZembraModel::Pema, options_);
  ASSERT_TRUE(b) << b.error().debug();
  auto r = (*b)->get_setting(SettingKind::Brightness);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().kind(), Kind::OtherString);
  EXPECT_TRUE(r.error().message().starts_with("Expected function, got error. ")) << r.error().message();
  EXPECT_NE(r.error().message().find("xr_device_provider_get_brightness_level"), std::string::npos);
  EXPECT_TRUE((*b)->get_setting(SettingKind::Volume)) << "its neighbours still work";
}

// --- statistics report -----------------------------------------------------------

TEST_F(ZembraSdk, StatisticsAreReportedOncePerProcessAndRetriedAfterFailures) {
  const StatCredentials credentials{"0123456789AB", "0A1B2C3D-4E5F-6071-8293-A4B5C6D7E8F9"};
  options_.stat_credentials = credentials;
  ASSERT_FALSE(zembra_stat_reported()) << "this test is the only one whose report succeeds";
  const auto stat_event = [](ZembraBackend& b) -> std::optional<glasses_event::ZembraStatReport> {
    std::optional<glasses_event::ZembraStatReport> seen;
    eventually([&] {
      auto e = b.read_event();
      if (e && std::holds_alternative<glasses_event::ZembraStatReport>(*e))
        seen = std::get<glasses_event::ZembraStatReport>(*e);
      return seen.has_value();
    });
    return seen;
  };

  // Switched off: nothing happens.
  auto off = open(0, 0x1011, config(zc(false, false, false)), ZembraModel::Arvo);
  EXPECT_FALSE(fake().called("xr_stat_reporter"));
  off.reset();
  EXPECT_FALSE(zembra_stat_reported());

  // No credentials configured: nothing is sent.
  options_.stat_credentials = std::nullopt;
  fake().fake_sdk_reset();
  auto anonymous = open(0, 0x1011, config(zc()), ZembraModel::Arvo);
  EXPECT_FALSE(fake().called("xr_stat_reporter"));
  EXPECT_TRUE(logged("INFO zembra_stat skipped: no statistics credentials are configured"));
  anonymous.reset();
  options_.stat_credentials = credentials;

  // The reporter refuses to start: logged, and the flag stays clear.
  fake().fake_sdk_reset();
  fake().fake_sdk_set_result("xr_stat_reporter_init", -1);
  auto refused = open(0, 0x1011, config(zc()), ZembraModel::Arvo);
  EXPECT_TRUE(logged("ERROR zembra_stat init failed: -1"));
  EXPECT_FALSE(fake().called("xr_stat_reporter_glasses_bind"));
  EXPECT_FALSE(zembra_stat_reported());
  refused.reset();

  // The library lacks the bind export.
  partial_fake().fake_sdk_set_device_type(0);
  auto partial = load_zembra_sdk(0x1011, GlassesConfig{ZembraConfig{.sdk_path = partial_fake().path}, false},
                                 ZembraModel::Arvo, options_);
  ASSERT_TRUE(partial);
  EXPECT_TRUE(logged_prefix("ERROR xr_stat_reporter_glasses_bind: Expected function, got error. ")) << log_text();
  EXPECT_FALSE(zembra_stat_reported());
  partial->reset();

  // A failed bind reaches the bridge with its message; the next driver tries again.
  fake().fake_sdk_reset();
  fake().fake_sdk_set_result("xr_stat_reporter_glasses_bind", -5);
  auto failing = open(0, 0x1011, config(zc()), ZembraModel::Arvo);
  auto report = stat_event(*failing);
  ASSERT_TRUE(report);
  EXPECT_FALSE(report->ok);
  EXPECT_EQ(report->message,
            "Could not collect bind params (the device has not finished initializing or the firmware refused to "
            "provide a serial number).");
  failing.reset();
  EXPECT_TRUE(logged("INFO zembra_stat init success"));
  EXPECT_TRUE(logged("INFO zembra_stat result error: -5 | None"));
  EXPECT_FALSE(zembra_stat_reported());

  // A report that outlasts the wait: the provider is shut down only after it.
  fake().fake_sdk_reset();
  fake().fake_sdk_hold_bind(1);
  fake().fake_sdk_set_result("xr_stat_reporter_glasses_bind", -99);
  options_.stat_wait = 10ms;
  auto slow = open(0, 0x1011, config(zc()), ZembraModel::Arvo);
  ASSERT_TRUE(eventually([] { return fake().fake_sdk_bind_entered() == 1; }));
  slow.reset();
  EXPECT_TRUE(logged("WARN Timed out after 10ms waiting for background thread; continuing teardown")) << log_text();
  EXPECT_FALSE(fake().called("xr_device_provider_stop")) << "the report still uses the provider";
  fake().fake_sdk_release_bind();
  ASSERT_TRUE(eventually([] { return fake().called("xr_device_provider_destroy()"); }));
  EXPECT_EQ(fake().calls_after("xr_stat_reporter_glasses_bind returns"),
            (Calls{"xr_device_provider_close_imu(1)", "xr_device_provider_stop()", "xr_device_provider_shutdown()",
                   "xr_device_provider_destroy()"}));
  options_.stat_wait = 3000ms;
  ASSERT_TRUE(eventually([] { return !zembra_stat_reported(); }));

  // Success, without any glasses configuration (the library is searched
  // for): reported once for the whole process.
  fs::copy_file(fake().path, dir_.path() / "libglasses.so");
  FakeSdk searched((dir_.path() / "libglasses.so").string());
  searched.fake_sdk_reset();
  auto first = load(0x1011, std::nullopt, ZembraModel::Arvo);
  ASSERT_TRUE(first) << first.error().debug();
  report = stat_event(**first);
  ASSERT_TRUE(report);
  EXPECT_TRUE(report->ok);
  EXPECT_FALSE(report->message);
  EXPECT_TRUE(searched.called("xr_stat_reporter_init(0123456789AB,0A1B2C3D-4E5F-6071-8293-A4B5C6D7E8F9,KelmoXR)"));
  EXPECT_TRUE(searched.called("xr_stat_reporter_glasses_bind(null)"));
  first->reset();
  EXPECT_TRUE(zembra_stat_reported());
  EXPECT_TRUE(logged("INFO zembra_stat result success"));

  fake().fake_sdk_reset();
  auto second = open(0, 0x1011, config(zc()), ZembraModel::Arvo);
  EXPECT_FALSE(fake().called("xr_stat_reporter"));
  EXPECT_TRUE(logged("INFO zembra_stat already initialized (or in-flight) this session, skipping"));
}

// --- selection -------------------------------------------------------------------

TEST_F(ZembraSdk, AutodetectionDrivesModelsSixAndSevenThroughTheSdk) {
  struct Case {
    std::uint16_t pid;
    int device_type;
    const char* name;
  };
  for (const Case c : {Case{0x1101, 2, "Zembra Pema Sorrel"}, Case{0x1201, 1, "Zembra Korr"}}) {
    fake().fake_sdk_reset();
    fake().fake_sdk_set_device_type(c.device_type);
    auto backend = std::make_shared<kx::platform::FakeHidBackend>();
    backend->add_device({.path = "z0", .vendor_id = 0x35CA, .product_id = c.pid, .interface_number = 0});
    auto access = HidAccess::create(backend);
    ASSERT_TRUE(access);
    DriverFactory factory;
    factory.hid = [access] { return access; };
    auto driver = autodetect_glasses(config(zc(false, false, false)), factory);
    ASSERT_TRUE(driver) << driver.error().debug();
    EXPECT_EQ((*driver)->name(), c.name);
    EXPECT_TRUE(fake().called("xr_device_provider_create(" + std::to_string(c.pid) + ")"));
    EXPECT_TRUE(logged("INFO Using official Zembra driver"));
    EXPECT_EQ(*(*driver)->serial(), "0109111921293139414951596169717981899199a1a9b1b9c1c9d1d9e1e9f1f9");
  }
  // Without the library these models have no other way.
  auto backend = std::make_shared<kx::platform::FakeHidBackend>();
  backend->add_device({.path = "z0", .vendor_id = 0x35CA, .product_id = 0x1201, .interface_number = 0});
  auto access = HidAccess::create(backend);
  DriverFactory factory;
  factory.hid = [access] { return access; };
  auto missing = connect_glasses(ar_device_type::Zembra{},
                                 GlassesConfig{ZembraConfig{.sdk_path = (dir_.path() / "none.so").string()}, false},
                                 factory);
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error(), GlassesError::other("Zembra requires official SDK"));
  EXPECT_TRUE(logged("ERROR Failed to create official Zembra driver: Zembra SDK library not found"));
}
