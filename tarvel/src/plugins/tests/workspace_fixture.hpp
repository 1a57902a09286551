#pragma once
// Test support for the workspace input: an app on a fake clock with the
// settings values in a temp storage folder, and collectors that keep every
// message of a type written during the test.

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "common_qor/storage_manager.hpp"
#include "data/glass_state.hpp"
#include "engine/app.hpp"
#include "engine/system.hpp"
#include "engine/time.hpp"

namespace tarvel::plugins::testing {

template <class T>
struct Collected {
  std::vector<T> items;
};

/// An app whose settings live in a temp folder that goes with it.
struct WorkspaceFixture {
  std::filesystem::path dir;
  kx::engine::App app;
  std::shared_ptr<kx::engine::FakeClock> clock = std::make_shared<kx::engine::FakeClock>();

  WorkspaceFixture() {
    std::string templ = (std::filesystem::temp_directory_path() / "tarvel-input-XXXXXX").string();
    dir = mkdtemp(templ.data());
    setenv("XDG_CONFIG_HOME", dir.c_str(), 1);
    app.set_clock(clock);
  }
  ~WorkspaceFixture() {
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
  }

  /// Keeps every message of type T from now on (read in the last schedule).
  template <class T>
  void collect() {
    app.insert_resource(Collected<T>{});
    app.add_systems(kx::engine::Schedule::Last,
                    [](kx::engine::MessageReader<T> in, kx::engine::ResMut<Collected<T>> out) {
                      for (const T& m : in.read()) out->items.push_back(m);
                    });
  }
  template <class T>
  std::vector<T>& collected() {
    return app.world().resource<Collected<T>>().items;
  }
  /// Takes what was collected so far.
  template <class T>
  std::vector<T> take() {
    return std::exchange(collected<T>(), {});
  }

  void frame(std::chrono::nanoseconds advance = std::chrono::milliseconds(16)) {
    clock->advance(advance);
    app.update();
  }

  /// The glasses' settings value, as the glasses manager would insert it.
  void connect_glasses() {
    app.insert_resource(
        kx::storage_manager::create_persistent("glasses_state_test", kx::tarvel::data::GlassState::with_key("test")));
  }
};

}  // namespace tarvel::plugins::testing
