#include "app_loader.hpp"

#include <dlfcn.h>

#include <fmt/format.h>

namespace kx::host {

tl::expected<LoadedApp, std::string> loadApp(const std::string& folder) {
  if (folder.empty() || folder.front() != '/')
    return tl::unexpected(fmt::format("the program's folder is not an absolute path: '{}'", folder));
  const std::string path = folder + "/" + app_host::kAppLibraryName;
  void* handle = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!handle) {
    const char* error = ::dlerror();
    return tl::unexpected(fmt::format("cannot load the application: {}", error ? error : path));
  }
  void* symbol = ::dlsym(handle, app_host::kEntryPointName);
  if (!symbol) {
    ::dlclose(handle);
    return tl::unexpected(fmt::format("{} has no entry point {}", path, app_host::kEntryPointName));
  }
  return LoadedApp{handle, reinterpret_cast<KxAppMainFn>(symbol)};
}

}  // namespace kx::host
