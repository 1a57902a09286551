// A stand-in library whose call interface differs from the application's:
// every entry point exists, the content hash does not match, and calls are
// counted so that a test can see that none was made.

#include <atomic>
#include <cstdlib>

#include "bridge/api.hpp"
#include "bridge/native_abi.h"

#define FAKE_EXPORT extern "C" __attribute__((visibility("default")))

namespace {
std::atomic<int> calls{0};
}

FAKE_EXPORT std::int32_t kelmoxr_native_content_hash(void) { return kx::bridge::kContentHash ^ 0x5a5a; }
FAKE_EXPORT void kelmoxr_native_set_poster(kx_native_post_fn, void*) {}
FAKE_EXPORT std::uint8_t* kelmoxr_native_alloc(std::int32_t size) {
  return static_cast<std::uint8_t*>(std::malloc(static_cast<std::size_t>(size > 0 ? size : 1)));
}
FAKE_EXPORT std::uint8_t* kelmoxr_native_resize(std::uint8_t* p, std::int32_t, std::int32_t n) {
  return static_cast<std::uint8_t*>(std::realloc(p, static_cast<std::size_t>(n > 0 ? n : 1)));
}
FAKE_EXPORT void kelmoxr_native_call_async(std::int32_t, std::int64_t, std::uint8_t* p, std::int32_t, std::int32_t) {
  ++calls;
  std::free(p);
}
FAKE_EXPORT kx_native_reply kelmoxr_native_call_sync(std::int32_t, std::uint8_t* p, std::int32_t, std::int32_t) {
  ++calls;
  std::free(p);
  return {nullptr, 0};
}
FAKE_EXPORT void kelmoxr_native_free_reply(std::uint8_t* p, std::int32_t) { std::free(p); }
FAKE_EXPORT int fake_native_calls(void) { return calls.load(); }
