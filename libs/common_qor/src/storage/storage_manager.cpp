#include "common_qor/storage_manager.hpp"

#include "base/text.hpp"
#include "persistent/file_name.hpp"
#include "platform/paths.hpp"

namespace kx::storage_manager {

std::string storage_dir() {
  auto config = kx::platform::config_dir();
  if (!config)
    kx::fatal("failed to determine the storage folder: neither XDG_CONFIG_HOME nor a home folder is set");
  std::string dir = (*config / "kelmo_xr" / "storage").native();
  if (!kx::is_valid_utf8(dir)) kx::fatal(fmt::format("the storage folder {} is not valid UTF-8", kx::utf8_lossy(dir)));
  return dir;
}

std::string storage_file_path(std::string_view name) {
  return persistent::file_in_folder(storage_dir(), fmt::format("{}.json", name)).native();
}

std::string glasses_key(std::string_view glasses_name) {
  return persistent::to_lower_unicode(kx::replace_all(glasses_name, " ", "_"));
}

persistent::Persistent<common_qor::ZiVivazDisplaySetup> load_display_setups() {
  return create_persistent("ar_space_display_setups", common_qor::ZiVivazDisplaySetup{});
}

}  // namespace kx::storage_manager
