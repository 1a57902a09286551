// The library's C entry points. Nothing thrown crosses them.

#include <cstdlib>
#include <cstring>

#include "bridge/api.hpp"
#include "bridge/native_abi.h"
#include "bridge/reply.hpp"
#include "native/library.hpp"
#include "native/services.hpp"

#define KX_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

kx::native::Library& lib() {
  // Built on first use; lives until the library is unloaded. Its log lines
  // follow KELMOXR_LOG, like the renderer's.
  static const bool logging = (kx::log::init_from_env(kx::native::kDefaultLogDirectives), true);
  (void)logging;
  static kx::native::Library library(kx::native::default_platform());
  return library;
}

std::vector<std::uint8_t> take_request(std::uint8_t* ptr, std::int32_t length) {
  std::vector<std::uint8_t> bytes;
  if (ptr && length > 0) bytes.assign(ptr, ptr + length);
  std::free(ptr);
  return bytes;
}

}  // namespace

KX_EXPORT std::int32_t kelmoxr_native_content_hash(void) { return kx::bridge::kContentHash; }

KX_EXPORT void kelmoxr_native_set_poster(kx_native_post_fn post, void* ctx) try {
  if (!post) {
    lib().set_poster(nullptr);
    return;
  }
  lib().set_poster([post, ctx](std::int64_t port, std::span<const std::uint8_t> frame) {
    post(ctx, port, frame.data(), static_cast<std::int32_t>(frame.size()));
  });
} catch (...) {
}

KX_EXPORT std::uint8_t* kelmoxr_native_alloc(std::int32_t size) {
  return static_cast<std::uint8_t*>(std::malloc(static_cast<std::size_t>(size > 0 ? size : 1)));
}

KX_EXPORT std::uint8_t* kelmoxr_native_resize(std::uint8_t* ptr, std::int32_t, std::int32_t new_size) {
  return static_cast<std::uint8_t*>(std::realloc(ptr, static_cast<std::size_t>(new_size > 0 ? new_size : 1)));
}

KX_EXPORT void kelmoxr_native_call_async(std::int32_t id, std::int64_t port, std::uint8_t* ptr, std::int32_t capacity,
                                         std::int32_t length) try {
  if (length < 0 || length > capacity) length = 0;
  lib().call_async(id, port, take_request(ptr, length));
} catch (...) {
}

KX_EXPORT kx_native_reply kelmoxr_native_call_sync(std::int32_t id, std::uint8_t* ptr, std::int32_t capacity,
                                                   std::int32_t length) try {
  if (length < 0 || length > capacity) length = 0;
  auto request = take_request(ptr, length);
  auto frame = lib().call_sync(id, request);
  auto* out = static_cast<std::uint8_t*>(std::malloc(frame.size() ? frame.size() : 1));
  if (!out) return {nullptr, 0};
  std::memcpy(out, frame.data(), frame.size());
  return {out, static_cast<std::int32_t>(frame.size())};
} catch (...) {
  return {nullptr, 0};
}

KX_EXPORT void kelmoxr_native_free_reply(std::uint8_t* ptr, std::int32_t) { std::free(ptr); }

#define KX_COUNT_FUNCTIONS(Type, registry)                                                   \
  KX_EXPORT void kelmoxr_native_##Type##_retain(std::uint64_t address) try {                 \
    if (!lib().registry.retain(address)) KX_WARN(kx::native::kLog, "retain of unknown " #Type); \
  } catch (...) {                                                                            \
  }                                                                                          \
  KX_EXPORT void kelmoxr_native_##Type##_release(std::uint64_t address) try {                \
    if (!lib().registry.release(address)) KX_WARN(kx::native::kLog, "release of unknown " #Type); \
  } catch (...) {                                                                            \
  }

KX_COUNT_FUNCTIONS(SocketService, sockets)
KX_COUNT_FUNCTIONS(GlassesService, glasses)
KX_COUNT_FUNCTIONS(VirtualDisplay, displays)
KX_COUNT_FUNCTIONS(CaptureTargetService, capture_targets)
KX_COUNT_FUNCTIONS(VigemService, gamepads)
KX_COUNT_FUNCTIONS(ImuConfigPersistent, imu_configs)
KX_COUNT_FUNCTIONS(ZiVivazDisplaySetupManager, setup_managers)
KX_COUNT_FUNCTIONS(ArDisplaySetupState, setup_states)
