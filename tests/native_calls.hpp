#pragma once
// Test support for the native services library seen through the bridge: a
// manual executor stands in for the control application's event loop, and
// calls are awaited on it.

#include <chrono>

#include <gtest/gtest.h>

#include "bridge/native_lib.hpp"

namespace kx::bridge::native_test {

// How long a test waits for something that is sure to happen.
inline constexpr std::chrono::seconds kPatience{30};

inline ManualExecutor& executor() {
  static ManualExecutor* e = new ManualExecutor();
  return *e;
}

/// The call's result once the executor has run it, or a "no reply" error.
template <class T>
BridgeResult<T> wait(Async<T> a) {
  executor().run_until([&] { return a.ready(); }, kPatience);
  if (!a.ready()) return tl::unexpected(BridgeError::of(BridgeErrorKind::State, "no reply"));
  return *a.result();
}

/// The call's value; a failure fails the test and gives a default value.
template <class T>
T ok(Async<T> a) {
  auto r = wait(std::move(a));
  EXPECT_TRUE(r.has_value()) << (r ? "" : to_string(r.error()));
  return r ? *r : T{};
}

}  // namespace kx::bridge::native_test
