#pragma once
// The Zembra back end over the glasses SDK library (libglasses.so), which
// is loaded at run time and bound by name, never linked.
//
// Where the library is looked for: the configured `sdk_path` when that file
// exists (a relative one is the working folder's, as with any path), else
// the first shared library (".so" file) whose name begins with "libglasses",
// "glasses" or "zembra_glasses" in the working folder ("./"), its
// "zembra_sdk" sub-folder, then the running program's folder and its
// "zembra_sdk" sub-folder.

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>

#include "ar_drivers/config.hpp"
#include "ar_drivers/zembra.hpp"

namespace kx::ar_drivers::zembra {

/// The usage-statistics service's credentials, handed to the library's
/// reporter. They are settings, never part of the program.
struct StatCredentials {
  std::string app_key;
  std::string app_id;
};

/// The credentials from the environment variables
/// KELMOXR_ZEMBRA_STAT_APP_KEY and KELMOXR_ZEMBRA_STAT_APP_ID; none when
/// either is unset or empty. (Where the report goes is the library's own
/// setting, GLASSES_STAT_HOST.)
std::optional<StatCredentials> stat_credentials_from_env();

/// The folder of the running program (from /proc/self/exe); empty when it
/// cannot be read.
std::filesystem::path running_program_folder();

/// What the back end takes from its surroundings; tests replace the waits.
struct ZembraSdkOptions {
  /// Searched for the library after the working folder.
  std::filesystem::path program_folder = running_program_folder();
  /// The fixed pauses: 1 s before the provider starts, 200 ms after a
  /// teardown without destroy.
  std::function<void(std::chrono::milliseconds)> sleep = [](std::chrono::milliseconds d) {
    std::this_thread::sleep_for(d);
  };
  /// How long a teardown waits for the statistics report.
  std::chrono::milliseconds stat_wait{3000};
  /// Without credentials the statistics report is not sent.
  std::optional<StatCredentials> stat_credentials = stat_credentials_from_env();
  /// Whether the glasses are still attached; asked once the library has
  /// delivered nothing for `silence_check`. Absent: never asked.
  std::function<bool()> device_present;
  std::chrono::milliseconds silence_check{1000};
};

/// Finds the library as described at the top. Errors: `OtherString`
/// "Zembra SDK library not found".
GlassesResult<std::filesystem::path> locate_zembra_sdk(const std::optional<std::string>& sdk_path,
                                                       const std::filesystem::path& program_folder);

/// Loads and starts the SDK back end for the glasses `product_id`.
/// Thread: the bridge thread; the library calls back on its own threads.
GlassesResult<std::unique_ptr<ZembraBackend>> load_zembra_sdk(std::uint16_t product_id,
                                                              const std::optional<GlassesConfig>& config,
                                                              ZembraModel model, const ZembraSdkOptions& options);

/// The text of a library result code: `OtherString` "<meaning> (<code>)".
GlassesError zembra_sdk_error(int code);

/// Whether this process has a statistics report that succeeded or is
/// still running (a report is made at most once successfully per process).
bool zembra_stat_reported();

}  // namespace kx::ar_drivers::zembra
