// The runtime's process-wide configuration and its worker pool.

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>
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

/// A fixed set of workers that serve one parallel_for at a time.
class Pool {
 public:
  explicit Pool(unsigned threads) {
    // Every BLAS call runs on one thread; the pool spreads the work itself.
    blas::use_single_thread();
    for (unsigned i = 1; i < threads; ++i) {
      workers_.emplace_back([this](std::stop_token stop) { work(stop); });
    }
  }
  ~Pool() {
    {
      std::lock_guard lock(mutex_);
      stopping_ = true;
    }
    wake_.notify_all();
    for (auto& w : workers_) w.request_stop();
  }

  unsigned threads() const { return static_cast<unsigned>(workers_.size()) + 1; }

  void run(std::size_t parts, const std::function<void(std::size_t)>& part) {
    std::lock_guard caller(caller_mutex_);
    {
      std::lock_guard lock(mutex_);
      job_ = &part;
      parts_ = parts;
      next_.store(0);
      done_ = 0;
      ++generation_;
    }
    wake_.notify_all();
    t_inside_pool = true;
    const std::size_t mine = drain();
    t_inside_pool = false;
    std::unique_lock lock(mutex_);
    done_ += mine;
    finished_.wait(lock, [&] { return done_ == parts_ && active_ == 0; });
    job_ = nullptr;
  }

 private:
  std::size_t drain() {
    std::size_t count = 0;
    for (std::size_t i = next_.fetch_add(1); i < parts_; i = next_.fetch_add(1)) {
      (*job_)(i);
      ++count;
    }
    return count;
  }

  void work(std::stop_token) {
    kx::set_thread_name("hand-runtime");
    t_inside_pool = true;
    std::uint64_t seen = 0;
    for (;;) {
      {
        std::unique_lock lock(mutex_);
        wake_.wait(lock, [&] { return stopping_ || (job_ != nullptr && generation_ != seen); });
        if (stopping_) return;
        seen = generation_;
        ++active_;
      }
      const std::size_t mine = drain();
      std::lock_guard lock(mutex_);
      done_ += mine;
      --active_;
      if (done_ == parts_ && active_ == 0) finished_.notify_all();
    }
  }

  std::mutex caller_mutex_;  // one parallel_for at a time
  std::mutex mutex_;
  std::condition_variable wake_;
  std::condition_variable finished_;
  const std::function<void(std::size_t)>* job_ = nullptr;  // guarded by mutex_
  std::size_t parts_ = 0;                                   // guarded by mutex_
  std::size_t done_ = 0;                                    // guarded by mutex_
  std::size_t active_ = 0;                                  // workers inside drain(); guarded by mutex_
  std::uint64_t generation_ = 0;                            // guarded by mutex_
  bool stopping_ = false;                                   // guarded by mutex_
  std::atomic<std::size_t> next_{0};
  std::vector<std::jthread> workers_;  // last: stopped and joined first
};

Pool& pool() {
  static Pool p([] {
    std::lock_guard lock(g_config_mutex);
    g_config_fixed = true;
    return std::max(g_config.threads, 1u);
  }());
  return p;
}

}  // namespace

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
