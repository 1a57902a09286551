// The runtime's process-wide configuration and its worker pool.

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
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

/// A fixed set of workers that serve one parallel_for at a time. The parts
/// of a job are handed out one by one, to whichever thread asks first, so
/// that a thread the system set aside does not hold the others up. A
/// waiting thread looks again for a short while, giving its CPU to any
/// other thread that wants it each time (a spinning thread would take the
/// CPU from the ones that work on a busy machine), then sleeps on a futex
/// (`std::atomic::wait`).
class Pool {
 public:
  explicit Pool(unsigned threads) {
    // Every BLAS call runs on one thread; the pool spreads work itself.
    blas::use_single_thread();
    for (unsigned i = 1; i < threads; ++i) {
      workers_.emplace_back([this] { work(); });
    }
  }
  /// The most parts one job has (the ticket counts them in 16 bits).
  static constexpr std::size_t kMaxParts = 0xFFFF;

  unsigned threads() const { return static_cast<unsigned>(workers_.size()) + 1; }

  void run(std::size_t parts, const std::function<void(std::size_t)>& part) {
    if (parts > kMaxParts) kx::fatal("Pool::run: more parts than its ticket counts");
    std::lock_guard caller(caller_mutex_);
    // The job first, then the ticket that hands out its parts (release),
    // then the wake-up.
    job_ = &part;
    remaining_.store(static_cast<std::uint32_t>(parts), std::memory_order_relaxed);
    const std::uint32_t job = generation_.load(std::memory_order_relaxed) + 1;
    ticket_.store(std::uint64_t{job} << 32 | std::uint64_t{parts} << 16, std::memory_order_release);
    generation_.store(job, std::memory_order_release);
    generation_.notify_all();
    t_inside_pool = true;
    take_parts(job);
    t_inside_pool = false;
    // The parts other threads took.
    wait_while(remaining_, [](std::uint32_t left) { return left != 0; });
  }

 private:
  /// How long a waiting thread looks again before it sleeps: about the gap
  /// between the layers of a pass, so that the next layer's job needs no
  /// wake-up (one costs tens of microseconds, and a pass has a hundred jobs).
  static constexpr auto kPoll = std::chrono::microseconds(100);

  /// Waits while `busy(value)` holds: polls that yield the CPU, then a
  /// futex sleep.
  template <class Busy>
  static std::uint32_t wait_while(const std::atomic<std::uint32_t>& value, Busy busy) {
    std::uint32_t v = value.load(std::memory_order_acquire);
    const auto poll_until = std::chrono::steady_clock::now() + kPoll;
    while (busy(v) && std::chrono::steady_clock::now() < poll_until) {
      std::this_thread::yield();
      v = value.load(std::memory_order_acquire);
    }
    while (busy(v)) {
      value.wait(v, std::memory_order_acquire);
      v = value.load(std::memory_order_acquire);
    }
    return v;
  }

  /// Runs parts of job `job` until none is left to take. The ticket holds
  /// the job's number, its count of parts and its next part in one word, so
  /// a thread that comes late to a job that has ended takes nothing from the
  /// next one, nor measures the old job by the next one's count.
  void take_parts(std::uint32_t job) {
    for (;;) {
      std::uint64_t ticket = ticket_.load(std::memory_order_acquire);
      do {
        if (ticket >> 32 != job || (ticket & 0xFFFFu) >= ((ticket >> 16) & 0xFFFFu)) return;
      } while (!ticket_.compare_exchange_weak(ticket, ticket + 1, std::memory_order_acq_rel));
      (*job_)(static_cast<std::size_t>(ticket & 0xFFFFu));
      if (remaining_.fetch_sub(1, std::memory_order_acq_rel) == 1) remaining_.notify_one();
    }
  }

  void work() {
    kx::set_thread_name("hand-runtime");
    t_inside_pool = true;
    std::uint32_t seen = generation_.load(std::memory_order_acquire);
    for (;;) {
      seen = wait_while(generation_, [seen](std::uint32_t g) { return g == seen; });
      take_parts(seen);
    }
  }

  std::mutex caller_mutex_;  // one parallel_for at a time
  const std::function<void(std::size_t)>* job_ = nullptr;  // published by ticket_
  std::atomic<std::uint64_t> ticket_{0};         // job number << 32 | parts << 16 | next part
  std::atomic<std::uint32_t> remaining_{0};      // parts not yet done
  std::atomic<std::uint32_t> generation_{0};     // the latest job's number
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
  const std::size_t parts = std::min<std::size_t>({p.threads(), Pool::kMaxParts, (n + min_chunk - 1) / min_chunk});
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
