// The runtime's process-wide configuration and its worker pool.

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <unordered_map>
#include <vector>

#include "base/fatal.hpp"
#include "blas.hpp"
#include "hand_detection/tensor.hpp"

namespace kx::hand_detection::runtime {

namespace {

std::mutex g_config_mutex;
bool g_config_fixed = false;  // guarded by g_config_mutex
RuntimeConfig g_config{std::clamp(std::thread::hardware_concurrency(), 1u, 4u)};  // guarded by g_config_mutex

thread_local bool t_inside_pool = false;

/// A fixed set of workers that serve one parallel_for at a time. Between
/// the layers of a pass the workers spin briefly on the job counter instead
/// of sleeping, so a new job starts within microseconds; after
/// `kSpin` without work they sleep on a condition variable.
class Pool {
 public:
  explicit Pool(unsigned threads) {
    // Every BLAS call runs on one thread; the pool spreads work itself.
    blas::use_single_thread();
    for (unsigned i = 1; i < threads; ++i) {
      workers_.emplace_back([this] { work(); });
    }
  }
  unsigned threads() const { return static_cast<unsigned>(workers_.size()) + 1; }

  void run(std::size_t parts, const std::function<void(std::size_t)>& part) {
    std::lock_guard caller(caller_mutex_);
    // Publish the job before the counter that hands out its parts.
    job_.store(&part);
    parts_.store(parts);
    done_.store(0);
    next_.store(0);
    generation_.fetch_add(1);
    if (sleepers_.load() > 0) {
      {
        std::lock_guard lock(mutex_);
      }
      wake_.notify_all();
    }
    t_inside_pool = true;
    const std::size_t mine = drain();
    t_inside_pool = false;
    done_.fetch_add(mine);
    // Wait for the other parts, and for every worker to leave the job.
    while (done_.load() != parts || active_.load() != 0) pause();
  }

 private:
  static constexpr auto kSpin = std::chrono::microseconds(200);

  static void pause() {
#if defined(__x86_64__) || defined(__i386__)
    __builtin_ia32_pause();
#endif
  }

  std::size_t drain() {
    std::size_t count = 0;
    for (std::size_t i = next_.fetch_add(1); i < parts_.load(); i = next_.fetch_add(1)) {
      (*job_.load())(i);
      ++count;
    }
    return count;
  }

  void work() {
    kx::set_thread_name("hand-runtime");
    t_inside_pool = true;
    std::uint64_t seen = generation_.load();
    for (;;) {
      // Spin a little, then sleep until a new job or the end.
      const auto spin_until = std::chrono::steady_clock::now() + kSpin;
      int polls = 0;
      while (generation_.load() == seen) {
        pause();
        if (++polls % 64 == 0 && std::chrono::steady_clock::now() > spin_until) {
          std::unique_lock lock(mutex_);
          sleepers_.fetch_add(1);
          wake_.wait(lock, [&] { return generation_.load() != seen; });
          sleepers_.fetch_sub(1);
          break;
        }
      }
      seen = generation_.load();
      active_.fetch_add(1);
      const std::size_t mine = drain();
      done_.fetch_add(mine);
      active_.fetch_sub(1);
    }
  }

  std::mutex caller_mutex_;  // one parallel_for at a time
  std::mutex mutex_;         // only for sleeping workers
  std::condition_variable wake_;
  std::atomic<const std::function<void(std::size_t)>*> job_{nullptr};
  std::atomic<std::size_t> parts_{0};
  std::atomic<std::size_t> next_{0};
  std::atomic<std::size_t> done_{0};
  std::atomic<std::size_t> active_{0};  // workers inside drain()
  std::atomic<std::uint64_t> generation_{0};
  std::atomic<int> sleepers_{0};
  std::vector<std::thread> workers_;  // run until the process ends (the pool is never destroyed)
};

Pool& pool() {
  // Never destroyed: the renderer may end while its detector thread is still
  // inside a pass, and the workers must outlive it; they sleep until exit.
  static Pool* p = new Pool([] {
    std::lock_guard lock(g_config_mutex);
    g_config_fixed = true;
    return std::max(g_config.threads, 1u);
  }());
  return *p;
}

}  // namespace

namespace detail {

namespace {
constexpr std::size_t kCacheBytes = 256u << 20;

/// Whether this thread's cache is still there: other thread-local buffers
/// may be destroyed after it at thread exit, and then free their blocks
/// directly. (Trivially destructible, so it outlives the cache.)
thread_local bool t_cache_gone = false;

/// Free blocks of this thread by size.
struct BlockCache {
  std::unordered_multimap<std::size_t, void*> blocks;
  std::size_t bytes = 0;
  ~BlockCache() {
    for (auto& [size, p] : blocks) ::operator delete(p);
    t_cache_gone = true;
  }
};
thread_local BlockCache t_cache;
}  // namespace

void* acquire_block(std::size_t bytes) {
  if (t_cache_gone) return ::operator new(bytes);
  auto it = t_cache.blocks.find(bytes);
  if (it == t_cache.blocks.end()) return ::operator new(bytes);
  void* p = it->second;
  t_cache.blocks.erase(it);
  t_cache.bytes -= bytes;
  return p;
}

void release_block(void* p, std::size_t bytes) noexcept {
  if (p == nullptr) return;
  if (t_cache_gone) {
    ::operator delete(p);
    return;
  }
  try {
    if (t_cache.bytes + bytes <= kCacheBytes) {
      t_cache.blocks.emplace(bytes, p);
      t_cache.bytes += bytes;
      return;
    }
  } catch (...) {
    // No room for the bookkeeping: give the block back instead.
  }
  ::operator delete(p);
}

}  // namespace detail

tl::expected<void, std::string> set_runtime_config(RuntimeConfig config) {
  std::lock_guard lock(g_config_mutex);
  if (g_config_fixed) return tl::unexpected(std::string("the runtime configuration is already set"));
  g_config = config;
  g_config_fixed = true;
  return {};
}

RuntimeConfig runtime_config() {
  std::lock_guard lock(g_config_mutex);
  return g_config;
}

void parallel_for(std::size_t n, const std::function<void(std::size_t, std::size_t)>& fn, std::size_t min_chunk) {
  if (n == 0) return;
  min_chunk = std::max<std::size_t>(min_chunk, 1);
  if (t_inside_pool) {
    fn(0, n);
    return;
  }
  Pool& p = pool();
  const std::size_t parts = std::min<std::size_t>(p.threads(), (n + min_chunk - 1) / min_chunk);
  if (parts <= 1) {
    fn(0, n);
    return;
  }
  const std::function<void(std::size_t)> part = [&](std::size_t i) {
    const std::size_t begin = n * i / parts;
    const std::size_t end = n * (i + 1) / parts;
    if (begin < end) fn(begin, end);
  };
  p.run(parts, part);
}

}  // namespace kx::hand_detection::runtime
