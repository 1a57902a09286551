#pragma once
// Loading the control application's library and finding its entry point.

#include <string>

#include <tl/expected.hpp>

#include "app_host/entry.hpp"

namespace kx::host {

struct LoadedApp {
  void* handle = nullptr;  // never closed: the application lives as long as the process
  KxAppMainFn main = nullptr;
};

/// Loads `folder`/libkelmoxr_app.so (an absolute folder, so no search path
/// is consulted) and looks up its entry point.
/// Errors: the library cannot be loaded (the loader's text), or it has no
/// entry point.
tl::expected<LoadedApp, std::string> loadApp(const std::string& folder);

}  // namespace kx::host
