// The native services library with a recording virtual pad in place of
// uinput: the same services and C entry points as libkelmoxr_native.so,
// built on a platform whose only facility is the pad. Tests load it through
// the bridge and read what the pad was sent with recording_native_*.

#include <cstdlib>
#include <cstring>

#include "bridge/api.hpp"
#include "bridge/native_abi.h"
#include "native/library.hpp"
#include "native/services.hpp"

#define KX_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

std::shared_ptr<kx::platform::RecordingBus>& bus() {
  static auto b = std::make_shared<kx::platform::RecordingBus>(true);
  return b;
}

kx::native::Library& lib() {
  static kx::native::Library library([] {
    kx::native::Platform p;
    p.gamepads = bus();
    return p;
  }());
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
KX_EXPORT void kelmoxr_native_set_poster(kx_native_post_fn post, void* ctx) {
  if (!post) return lib().set_poster(nullptr);
  lib().set_poster([post, ctx](std::int64_t port, std::span<const std::uint8_t> frame) {
    post(ctx, port, frame.data(), static_cast<std::int32_t>(frame.size()));
  });
}
KX_EXPORT std::uint8_t* kelmoxr_native_alloc(std::int32_t size) {
  return static_cast<std::uint8_t*>(std::malloc(static_cast<std::size_t>(size > 0 ? size : 1)));
}
KX_EXPORT std::uint8_t* kelmoxr_native_resize(std::uint8_t* ptr, std::int32_t, std::int32_t size) {
  return static_cast<std::uint8_t*>(std::realloc(ptr, static_cast<std::size_t>(size > 0 ? size : 1)));
}
KX_EXPORT void kelmoxr_native_call_async(std::int32_t id, std::int64_t port, std::uint8_t* ptr, std::int32_t capacity,
                                         std::int32_t length) {
  if (length < 0 || length > capacity) length = 0;
  lib().call_async(id, port, take_request(ptr, length));
}
KX_EXPORT kx_native_reply kelmoxr_native_call_sync(std::int32_t id, std::uint8_t* ptr, std::int32_t capacity,
                                                   std::int32_t length) {
  if (length < 0 || length > capacity) length = 0;
  auto frame = lib().call_sync(id, take_request(ptr, length));
  auto* out = static_cast<std::uint8_t*>(std::malloc(frame.size() ? frame.size() : 1));
  std::memcpy(out, frame.data(), frame.size());
  return {out, static_cast<std::int32_t>(frame.size())};
}
KX_EXPORT void kelmoxr_native_free_reply(std::uint8_t* ptr, std::int32_t) { std::free(ptr); }
KX_EXPORT void kelmoxr_native_VigemService_retain(std::uint64_t address) { lib().gamepads.retain(address); }
KX_EXPORT void kelmoxr_native_VigemService_release(std::uint64_t address) { lib().gamepads.release(address); }

/// Plug-ins and unplugs of the recording pad.
KX_EXPORT int recording_native_connects(void) {
  std::lock_guard lock(bus()->log()->mutex);
  return bus()->log()->connects;
}
KX_EXPORT int recording_native_disconnects(void) {
  std::lock_guard lock(bus()->log()->mutex);
  return bus()->log()->disconnects;
}
/// Copies up to `max` recorded states (7 fields each: buttons, triggers,
/// sticks); returns how many were recorded in all.
KX_EXPORT int recording_native_states(std::int32_t* out, int max) {
  std::lock_guard lock(bus()->log()->mutex);
  const auto& states = bus()->log()->states;
  for (int i = 0; i < max && i < static_cast<int>(states.size()); ++i) {
    const auto& s = states[static_cast<std::size_t>(i)];
    std::int32_t* o = out + 7 * i;
    o[0] = s.buttons;
    o[1] = s.left_trigger;
    o[2] = s.right_trigger;
    o[3] = s.thumb_lx;
    o[4] = s.thumb_ly;
    o[5] = s.thumb_rx;
    o[6] = s.thumb_ry;
  }
  return static_cast<int>(states.size());
}
