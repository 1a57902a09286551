// Zembra glasses over the glasses SDK library: locating and loading it,
// bringing the provider up in the library's required order, reading events
// and tearing the provider down.

#include "sdk_driver.hpp"

#include <algorithm>
#include <array>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <system_error>
#include <vector>

#include <fmt/format.h>

#include "base/log.hpp"
#include "base/text.hpp"

namespace kx::ar_drivers::zembra {
namespace fs = std::filesystem;

namespace {

constexpr const char* kTarget = "ar_drivers::zembra";
constexpr std::array<std::string_view, 3> kLibraryPrefixes{"libglasses", "glasses", "zembra_glasses"};
constexpr std::uint8_t kImuFrequencyCode = 2;  // announced as 120 Hz
constexpr std::chrono::milliseconds kPollWait{2};
constexpr std::chrono::seconds kStartPause{1};
constexpr std::chrono::milliseconds kNoDestroyPause{200};

void print_out(const std::string& line) {
  std::fputs((line + "\n").c_str(), stdout);
  std::fflush(stdout);
}

/// A zero-terminated text from a library buffer, or "unknown" when it is
/// not valid text.
std::string buffer_text(const char* buffer, std::size_t capacity) {
  const std::string_view bytes(buffer, std::find(buffer, buffer + capacity, '\0') - buffer);
  return kx::is_valid_utf8(bytes) ? std::string(bytes) : std::string("unknown");
}

std::string duration_text(std::chrono::milliseconds d) {
  if (d.count() % 1000 == 0) return fmt::format("{}s", d.count() / 1000);
  return fmt::format("{}ms", d.count());
}

std::string_view device_type_label(int type) {
  switch (type) {
    case 0: return "Gen1 (Arvo/Brisk/Quill/Pema/Pema Quill)";
    case 1: return "Gen2 (Pema Sorrel)";
    case 2: return "Vessa (Korr)";
    default: return "Unknown";
  }
}

std::string_view open_imu_failure_text(int result) {
  switch (result) {
    case -1: return "param error";
    case -2: return "USB execution error";
    case -3: return "device type not supported";
    case -4: return "other error";
    default: return "unknown";
  }
}

/// A name of a shared library: "x.so" or a versioned "x.so.1.2".
bool is_shared_library_name(std::string_view name) {
  const auto at = name.find(".so");
  if (at == std::string_view::npos || at == 0) return false;
  const std::string_view rest = name.substr(at + 3);
  if (rest.empty()) return true;
  if (rest.front() != '.' || rest.size() < 2) return false;
  return std::all_of(rest.begin(), rest.end(), [](char c) { return c == '.' || (c >= '0' && c <= '9'); });
}

bool matches_library(const fs::directory_entry& entry) {
  const std::string name = entry.path().filename().string();
  if (!kx::is_valid_utf8(name)) return false;
  const bool prefixed = std::any_of(kLibraryPrefixes.begin(), kLibraryPrefixes.end(),
                                    [&](std::string_view p) { return name.starts_with(p); });
  if (!prefixed || !is_shared_library_name(name)) return false;
  std::error_code ec;
  return entry.is_regular_file(ec);
}

std::optional<fs::path> search_folder(const fs::path& folder) {
  KX_INFO(kTarget, "Checking directory: {}", folder.string());
  std::error_code ec;
  fs::directory_iterator it(folder, ec);
  if (ec) return std::nullopt;
  // Directory listings have no order on Linux; take the names in order so
  // the same folder always gives the same library.
  std::vector<fs::directory_entry> entries;
  for (; it != fs::directory_iterator(); it.increment(ec)) {
    if (ec) break;
    if (matches_library(*it)) entries.push_back(*it);
  }
  if (entries.empty()) return std::nullopt;
  std::sort(entries.begin(), entries.end(),
            [](const auto& a, const auto& b) { return a.path().filename() < b.path().filename(); });
  return entries.front().path();
}

/// The rest of a teardown, once no statistics report can touch the provider.
void finish_teardown(ProviderTeardown& t, bool destroy, const ZembraSdkOptions& options) {
  auto& lib = *t.library;
  if (t.flags.imu_open) {
    (void)call_export(lib.xr_device_provider_close_imu, t.handle, t.flags.imu_mode != 0);
    t.flags.imu_open = false;
  }
  if (t.flags.started) {
    (void)call_export(lib.xr_device_provider_stop, t.handle);
    t.flags.started = false;
  }
  if (t.flags.initialized) {
    (void)call_export(lib.xr_device_provider_shutdown, t.handle);
    t.flags.initialized = false;
  }
  if (destroy) {
    (void)call_export(lib.xr_device_provider_destroy, t.handle);
  } else {
    KX_DEBUG(kTarget,
             "Skipping xr_device_provider_destroy on Vessa app exit; libvessa_vio finalizes at process exit");
    options.sleep(kNoDestroyPause);
  }
  if (t.slot) release_callback_slot(*t.slot);
}

/// Fails construction after the provider exists: tears it down first.
template <class T = std::unique_ptr<ZembraBackend>>
GlassesResult<T> fail_after_create(ProviderTeardown t, const ZembraSdkOptions& options, GlassesError error) {
  teardown_zembra_provider(std::move(t), true, options);
  return tl::unexpected(std::move(error));
}

}  // namespace

std::optional<StatCredentials> stat_credentials_from_env() {
  const char* key = std::getenv("KELMOXR_ZEMBRA_STAT_APP_KEY");
  const char* id = std::getenv("KELMOXR_ZEMBRA_STAT_APP_ID");
  if (!key || !*key || !id || !*id) return std::nullopt;
  return StatCredentials{key, id};
}

fs::path running_program_folder() {
  std::error_code ec;
  const fs::path exe = fs::read_symlink("/proc/self/exe", ec);
  if (ec) return {};
  return exe.parent_path();
}

GlassesResult<fs::path> locate_zembra_sdk(const std::optional<std::string>& sdk_path, const fs::path& program_folder) {
  const auto not_found = [] { return tl::unexpected(GlassesError::other_string("Zembra SDK library not found")); };
  if (sdk_path) {
    // As configured: a relative path is the working folder's.
    const fs::path path(*sdk_path);
    std::error_code ec;
    if (!path.empty() && fs::exists(path, ec)) {
      KX_INFO(kTarget, "Zembra SDK library found at '{}'", *sdk_path);
      return path;
    }
    KX_ERROR(kTarget, "Zembra SDK library not found at '{}'", *sdk_path);
    return not_found();
  }
  // The working folder first, then the program's own (where the library is
  // installed beside the renderer), unless that is the same folder.
  std::vector<fs::path> folders{"./", "./zembra_sdk/"};
  std::error_code same_ec;
  if (!program_folder.empty() && !fs::equivalent(program_folder, ".", same_ec)) {
    folders.push_back(program_folder);
    folders.push_back(program_folder / "zembra_sdk");
  }
  for (const fs::path& folder : folders) {
    auto found = search_folder(folder);
    if (!found) continue;
    std::error_code ec;
    fs::path path = fs::canonical(fs::absolute(*found, ec), ec);
    if (ec || path.empty()) path = *found;
    KX_INFO(kTarget, "Found Zembra SDK library at {}", path.string());
    // The library's own dependencies are found through its run path; there
    // is no process-wide search folder to point at its folder.
    if (path.has_parent_path()) KX_INFO(kTarget, "Setting DLL directory to {}", path.parent_path().string());
    return path;
  }
  return not_found();
}

GlassesResult<std::unique_ptr<ZembraBackend>> load_zembra_sdk(std::uint16_t product_id,
                                                              const std::optional<GlassesConfig>& config,
                                                              ZembraModel model) {
  return load_zembra_sdk(product_id, config, model, ZembraSdkOptions{});
}

GlassesResult<std::unique_ptr<ZembraBackend>> load_zembra_sdk(std::uint16_t product_id,
                                                              const std::optional<GlassesConfig>& config,
                                                              ZembraModel model, const ZembraSdkOptions& options) {
  const std::optional<ZembraConfig> zembra = config ? config->zembra : std::nullopt;
  const bool pose_mode = !(zembra && zembra->use_raw_imu_mode);
  const bool six_dof = zembra && zembra->enable_6dof;
  const bool report_stats = !zembra || zembra->enable_stat;
  const bool camera_callback = config && config->enable_camera_callback;

  // 1-3: find, load, announce.
  auto path = locate_zembra_sdk(zembra ? zembra->sdk_path : std::nullopt, options.program_folder);
  if (!path) return tl::unexpected(path.error());
  auto loaded = GlassesLibrary::load(path->string());
  if (!loaded) return tl::unexpected(GlassesError::other_string(loaded.error()));
  print_out(fmt::format("Zembra SDK library loaded from: {}", path->string()));

  // 4: from here on, dropping `lib` unloads the library.
  std::shared_ptr<GlassesLibrary> lib = GlassesLibrary::bind(*loaded);
  const auto fail = [](GlassesError e) -> GlassesResult<std::unique_ptr<ZembraBackend>> {
    return tl::unexpected(std::move(e));
  };

  // 5-6
  print_out("Zembra SDK initialized");
  // The version, the log level, the market name, the serial hash and the
  // firmware version only inform: a library without them still runs.
  auto version = call_export(lib->GetVersionString);
  const char* version_text = version ? *version : nullptr;
  print_out(fmt::format("Zembra SDK version: {}",
                        version_text && kx::is_valid_utf8(version_text) ? version_text : "unknown"));
  (void)call_export(lib->xr_device_provider_set_log_level, 1);

  // 7
  const int pid = product_id;
  auto valid = call_export(lib->xr_device_provider_is_product_id_valid, pid);
  if (!valid) return fail(valid.error());
  if (*valid != 1) return fail(GlassesError::other_string(fmt::format("Invalid product ID: 0x{:04X}", product_id)));

  // 8
  {
    std::array<char, 64> name{};
    int length = static_cast<int>(name.size());
    auto r = call_export(lib->xr_device_provider_get_market_name, pid, name.data(), &length);
    if (r && *r == 0) KX_INFO(kTarget, "Zembra device market name: {}", buffer_text(name.data(), name.size()));
  }

  // 9
  auto created = call_export(lib->xr_device_provider_create, pid);
  if (!created) return fail(created.error());
  if (!*created)
    return fail(GlassesError::other_string("Failed to create Zembra device provider (is the device connected?)"));
  void* handle = *created;
  KX_INFO(kTarget, "Zembra: Provider created");
  ProviderTeardown provider{lib, handle, {}, std::nullopt, std::nullopt};

  // 10-11
  auto type_result = call_export(lib->xr_device_provider_get_device_type, handle);
  if (!type_result) return fail_after_create(std::move(provider), options, type_result.error());
  const int device_type = *type_result;
  print_out(fmt::format("Device type: {} ({})", device_type, device_type_label(device_type)));
  KX_INFO(kTarget, "Using Zembra SDK in {} mode", pose_mode ? "POSE" : "RAW");

  // 12: callbacks before initialisation. Each provider calls back through a
  // slot of its own.
  const auto slot = acquire_callback_slot();
  if (!slot)
    return fail_after_create(std::move(provider), options,
                             GlassesError::other_string("Failed to register IMU callback: no free callback slot"));
  provider.slot = slot;
  const ZembraCallbacks& callbacks = callbacks_of(*slot);
  GlassesResult<int> registered = -1;
  std::uint8_t imu_mode = 0;
  switch (device_type) {
    case 2: {
      print_out("Registering Vessa callbacks (before init)...");
      auto dof = call_export(lib->xr_device_provider_set_dof_type_vessa, handle, six_dof ? 1 : 0);
      if (!dof) return fail_after_create(std::move(provider), options, dof.error());
      if (*dof != 0) KX_WARN(kTarget, "Failed to set DOF type to {}DOF", six_dof ? 6 : 3);
      registered = call_export(lib->xr_device_provider_register_callbacks_vessa, handle, nullptr, nullptr,
                               callbacks.vessa_imu, camera_callback ? callbacks.vessa_camera : nullptr);
      break;
    }
    case 1:
      print_out("Registering Gen2 IMU raw callback (before init)...");
      registered = call_export(lib->xr_device_provider_register_imu_raw_callback, handle, callbacks.gen2_imu);
      imu_mode = 0;
      break;
    case 0:
      print_out("Registering Gen1 IMU pose callback (before init)...");
      if (pose_mode) {
        registered = call_export(lib->xr_device_provider_register_imu_pose_callback, handle, callbacks.imu_pose);
        imu_mode = 1;
      } else {
        registered = call_export(lib->xr_device_provider_register_imu_raw_callback, handle, callbacks.imu_raw);
        imu_mode = 0;
      }
      break;
    default:
      KX_ERROR(kTarget, "Unknown device type: {}", device_type);
      registered = -1;
      break;
  }
  if (!registered) return fail_after_create(std::move(provider), options, registered.error());
  if (*registered != 0)
    return fail_after_create(std::move(provider), options,
                             GlassesError::other_string(fmt::format("Failed to register IMU callback: {}", *registered)));

  // 13
  auto init = call_export(lib->xr_device_provider_initialize, handle, nullptr, nullptr);
  if (!init) return fail_after_create(std::move(provider), options, init.error());
  if (*init != 0)
    return fail_after_create(std::move(provider), options,
                             GlassesError::other_string(fmt::format("Failed to initialize provider: {}", *init)));
  provider.flags.initialized = true;

  // 14
  std::optional<std::string> serial;
  {
    std::array<std::uint8_t, 32> hash{};
    auto r = call_export(lib->xr_device_provider_get_sn_hash, handle, hash.data());
    if (!r || *r != 0) {
      KX_WARN(kTarget, "Failed to get Zembra SN hash: {}", r ? std::to_string(*r) : r.error().to_string());
    } else {
      std::string text;
      for (auto b : hash) text += fmt::format("{:02x}", b);
      KX_INFO(kTarget, "Zembra SN hash: {}", text);
      serial = std::move(text);
    }
  }

  // 15-16
  options.sleep(kStartPause);
  print_out("Starting provider...");
  auto started = call_export(lib->xr_device_provider_start, handle);
  if (!started) return fail_after_create(std::move(provider), options, started.error());
  if (*started != 0)
    return fail_after_create(std::move(provider), options,
                             GlassesError::other_string(fmt::format("Failed to start provider: {}", *started)));
  provider.flags.started = true;
  print_out("Provider started");

  // The driver's channels: the callbacks deliver from now on.
  ZembraChannels channels = open_zembra_channels(*slot);
  const auto fail_running = [&](GlassesError e) {
    retire_zembra_channels(channels);
    return fail_after_create(std::move(provider), options, std::move(e));
  };

  // 17
  bool polling = false;
  bool polling_only_source = false;
  if (device_type == 2) {
    polling = true;
  } else {
    print_out("Opening IMU (POSE mode, 120Hz)...");
    auto opened = call_export(lib->xr_device_provider_open_imu, handle, imu_mode != 0, kImuFrequencyCode);
    if (!opened) return fail_running(opened.error());
    if (*opened == 0) {
      provider.flags.imu_open = true;
      provider.flags.imu_mode = imu_mode;
      print_out("IMU opened in POSE mode at 120Hz");
    } else if (device_type == 1 && *opened == -3) {
      KX_WARN(kTarget, "Gen2 open_imu returned -3; using get_gl_pose_vessa polling for pose");
      polling = true;
      // Without the IMU stream the polled pose is all there is, so it is
      // polled in 3DoF as well.
      polling_only_source = true;
    } else {
      return fail_running(GlassesError::other_string(
          fmt::format("Failed to open IMU ({}): {}", *opened, open_imu_failure_text(*opened))));
    }
  }

  // 18
  std::optional<std::thread> stat_thread;
  if (report_stats) {
    if (options.stat_credentials)
      stat_thread = start_stat_reporter(lib, handle, *options.stat_credentials, channels.sink);
    else
      KX_INFO(kTarget, "zembra_stat skipped: no statistics credentials are configured");
  }

  // 19
  {
    std::array<char, 64> firmware{};
    int length = static_cast<int>(firmware.size());
    auto r = call_export(lib->xr_device_provider_get_glasses_version, handle, firmware.data(), &length);
    if (r && *r == 0) print_out(fmt::format("Firmware version: {}", buffer_text(firmware.data(), firmware.size())));
  }

  // 20
  ZembraOfficialDriver::Parts parts;
  parts.channels = std::move(channels);
  parts.serial = std::move(serial);
  if (device_type == 2) parts.camera_image = camera_image::Stereo{};
  parts.library = std::move(lib);
  parts.handle = handle;
  parts.stat_thread = std::move(stat_thread);
  parts.flags = provider.flags;
  parts.product_id = product_id;
  parts.device_type = device_type;
  parts.polling = polling;
  parts.polling_only_source = polling_only_source;
  parts.six_dof = six_dof;
  parts.model = model;
  parts.options = options;
  provider.library.reset();  // the driver owns the provider now
  return std::unique_ptr<ZembraBackend>(std::make_unique<ZembraOfficialDriver>(std::move(parts)));
}

void teardown_zembra_provider(ProviderTeardown t, bool destroy, const ZembraSdkOptions& options) {
  if (!t.handle) {
    if (t.slot) release_callback_slot(*t.slot);
    return;
  }
  if (!t.stat_thread) {
    finish_teardown(t, destroy, options);
    return;
  }

  // Wait for the report on a joining thread. Whoever finds it still
  // running hands the rest of the teardown over to that thread.
  struct Handover {
    std::mutex mutex;
    std::condition_variable done;
    bool joined = false;       // guarded by mutex
    bool handed_over = false;  // guarded by mutex
    std::optional<ProviderTeardown> rest;
  };
  auto handover = std::make_shared<Handover>();
  std::thread report = std::move(*t.stat_thread);
  t.stat_thread.reset();
  std::thread joiner;
  try {
    joiner = std::thread([handover, report = std::move(report), destroy, options]() mutable {
      report.join();
      std::unique_lock lock(handover->mutex);
      handover->joined = true;
      if (handover->handed_over) {
        lock.unlock();
        finish_teardown(*handover->rest, destroy, options);
        handover->rest.reset();
        return;
      }
      lock.unlock();
      handover->done.notify_all();
    });
  } catch (const std::system_error& e) {
    // The report still holds the provider: leave provider and library alone
    // for the rest of the process rather than pull them away from it.
    KX_ERROR(kTarget, "Failed to wait for background thread: {}; leaving the Zembra provider running", e.what());
    report.detach();
    new std::shared_ptr<GlassesLibrary>(t.library);  // never unloaded
    return;
  }

  std::unique_lock lock(handover->mutex);
  if (handover->done.wait_for(lock, options.stat_wait, [&] { return handover->joined; })) {
    lock.unlock();
    joiner.join();
    finish_teardown(t, destroy, options);
    return;
  }
  handover->handed_over = true;
  handover->rest = std::move(t);
  lock.unlock();
  KX_WARN(kTarget, "Timed out after {} waiting for background thread; continuing teardown",
          duration_text(options.stat_wait));
  joiner.detach();
}

ZembraOfficialDriver::~ZembraOfficialDriver() {
  // Nobody reads the channels any more: release library threads that wait
  // on them before the provider is stopped.
  const std::size_t slot = p_.channels.slot;
  retire_zembra_channels(p_.channels);
  const bool exiting = app_exiting();
  const bool destroy = !(exiting && p_.polling);
  teardown_zembra_provider(ProviderTeardown{p_.library, p_.handle, p_.flags, std::move(p_.stat_thread), slot},
                           destroy, p_.options);
  if (!destroy) p_.handle = nullptr;
  KX_DEBUG(kTarget, "Zembra provider torn down");
  p_.library.reset();
}

GlassesResult<GlassesEvent> ZembraOfficialDriver::read_event() {
  if (app_exiting()) return tl::unexpected(GlassesError::packet_timeout());
  auto received = p_.channels.events.recv_timeout(kPollWait);
  if (received && std::holds_alternative<glasses_event::ZembraStatReport>(*received)) return std::move(*received);
  if (!received && received.error() == kx::ChannelError::Disconnected)
    return tl::unexpected(GlassesError::other("Zembra event channel disconnected"));
  const auto now = std::chrono::steady_clock::now();
  const bool poll = p_.polling && (p_.six_dof || p_.polling_only_source);
  if (poll && (received || !app_exiting())) {
    auto pose = fetch_pose();
    if (!pose) return tl::unexpected(std::move(pose.error()));
    if (*pose) {
      last_delivery_ = now;
      return std::move(**pose);
    }
  }
  if (received) {
    last_delivery_ = now;
    return std::move(*received);
  }
  // The library just goes quiet when the glasses are unplugged. After a
  // while without anything, look whether they are still attached.
  if (p_.options.device_present && now - last_delivery_ >= p_.options.silence_check) {
    last_delivery_ = now;
    if (!p_.options.device_present()) {
      KX_ERROR(kTarget, "Zembra glasses 0x{:04X} are no longer attached", p_.product_id);
      return tl::unexpected(GlassesError::other_string("Zembra glasses disconnected"));
    }
  }
  return tl::unexpected(GlassesError::packet_timeout());
}

GlassesResult<std::optional<GlassesEvent>> ZembraOfficialDriver::fetch_pose() {
  glasses_pose pose{};
  int status = -1;
  auto r = call_export(p_.library->xr_device_provider_get_gl_pose_vessa, p_.handle, &pose, 0.0, &status);
  if (r && *r == 0 && status == 0) {
    if (!pose_initialized_) {
      KX_INFO(kTarget, "Zembra: Pose initialized");
      pose_initialized_ = true;
    }
    const auto& q = pose.orientation;
    return glasses_event::AbsolutePose{glm::vec3(pose.position[0], pose.position[1], pose.position[2]),
                                       glm::quat(q[0], q[1], q[2], q[3])};
  }
  // No pose while tracking starts is no news. But where the IMU did not open
  // either, a library that refuses the pose before it ever gave one leaves
  // no head tracking at all: that ends the connection, so the user hears of
  // it. A refusal once poses came is passed over (an unplug is found by the
  // silence check).
  if (p_.polling_only_source && !pose_initialized_ && !(r && *r == 0)) {
    const std::string why = r ? fmt::format("get_gl_pose_vessa answers {}", *r) : r.error().to_string();
    KX_ERROR(kTarget, "Zembra: the glasses give no head pose ({}); head tracking is unavailable", why);
    return tl::unexpected(GlassesError::other_string(
        fmt::format("Zembra glasses answer no command: the IMU did not open and {}; head tracking is unavailable",
                    why)));
  }
  return std::optional<GlassesEvent>();
}

void ZembraOfficialDriver::reset_pose(const PoseReset& reset) {
  auto& lib = *p_.library;
  GlassesResult<int> r = std::visit(
      [&](const auto& v) -> GlassesResult<int> {
        using T = std::decay_t<decltype(v)>;
        if constexpr (std::is_same_v<T, pose_reset::ResetOrigin>) {
          std::array<float, 7> pose = v.pose;
          return call_export(lib.xr_device_provider_reset_origin_vessa, p_.handle, pose.data());
        } else {
          return call_export(lib.xr_device_provider_reset_pose_vessa, p_.handle);
        }
      },
      reset);
  if (r && *r == 0) {
    KX_INFO(kTarget, "Zembra: Pose reset");
    pose_initialized_ = false;
  } else {
    KX_ERROR(kTarget, "Failed to reset pose: {}", r ? std::to_string(*r) : r.error().to_string());
  }
}

std::optional<std::string_view> ZembraOfficialDriver::serial() const {
  if (!p_.serial) return std::nullopt;
  return std::string_view(*p_.serial);
}

std::optional<CameraFrame> ZembraOfficialDriver::poll_camera_frame() {
  auto frame = p_.channels.camera.try_recv();
  if (!frame) return std::nullopt;
  return std::move(*frame);
}

}  // namespace kx::ar_drivers::zembra
