#pragma once
/* The exported entry points of the native services library (C linkage).
 *
 *   content hash      kelmoxr_native_content_hash() -> i32
 *   set-up            kelmoxr_native_set_poster(post, ctx): where replies and
 *                     stream items go; called once before the first call
 *   request buffers   kelmoxr_native_alloc(size), kelmoxr_native_resize(ptr, old, new)
 *   calls             kelmoxr_native_call_async(id, port, ptr, capacity, length)
 *                     kelmoxr_native_call_sync(id, ptr, capacity, length) -> reply
 *                     kelmoxr_native_free_reply(ptr, length)
 *   object counts     kelmoxr_native_<Type>_retain(address), _release(address)
 *
 * A request buffer passes to the library with the call; the caller neither
 * frees nor touches it afterwards. The poster is called from the library's
 * threads with a frame that the callee copies before it returns.
 */

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef void (*kx_native_post_fn)(void* ctx, int64_t port, const uint8_t* data, int32_t length);

typedef struct kx_native_reply {
  uint8_t* ptr;
  int32_t length;
} kx_native_reply;

typedef int32_t (*kx_native_content_hash_fn)(void);
typedef void (*kx_native_set_poster_fn)(kx_native_post_fn post, void* ctx);
typedef uint8_t* (*kx_native_alloc_fn)(int32_t size);
typedef uint8_t* (*kx_native_resize_fn)(uint8_t* ptr, int32_t old_size, int32_t new_size);
typedef void (*kx_native_call_async_fn)(int32_t id, int64_t port, uint8_t* ptr, int32_t capacity, int32_t length);
typedef kx_native_reply (*kx_native_call_sync_fn)(int32_t id, uint8_t* ptr, int32_t capacity, int32_t length);
typedef void (*kx_native_free_reply_fn)(uint8_t* ptr, int32_t length);
typedef void (*kx_native_count_fn)(uint64_t address);

#define KX_NATIVE_CONTENT_HASH "kelmoxr_native_content_hash"
#define KX_NATIVE_SET_POSTER "kelmoxr_native_set_poster"
#define KX_NATIVE_ALLOC "kelmoxr_native_alloc"
#define KX_NATIVE_RESIZE "kelmoxr_native_resize"
#define KX_NATIVE_CALL_ASYNC "kelmoxr_native_call_async"
#define KX_NATIVE_CALL_SYNC "kelmoxr_native_call_sync"
#define KX_NATIVE_FREE_REPLY "kelmoxr_native_free_reply"
/* Count functions: "kelmoxr_native_" + type name + "_retain" / "_release". */
#define KX_NATIVE_COUNT_PREFIX "kelmoxr_native_"

#ifdef __cplusplus
}
#endif
