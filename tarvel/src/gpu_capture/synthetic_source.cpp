#include "gpu_capture/synthetic_source.hpp"

#include <cstring>

namespace kx::tarvel::gpu_capture {

void SyntheticFeed::push(std::uint32_t width, std::uint32_t height, std::uint32_t bgra) {
  Frame f{width, height, std::vector<std::uint8_t>(static_cast<std::size_t>(width) * height * 4)};
  for (std::size_t i = 0; i < f.pixels.size(); i += 4) std::memcpy(&f.pixels[i], &bgra, 4);
  {
    std::lock_guard lock(mutex_);
    queue_.push_back(std::move(f));
  }
  changed_.notify_all();
}

void SyntheticFeed::close() {
  {
    std::lock_guard lock(mutex_);
    closed_ = true;
  }
  changed_.notify_all();
}

std::size_t SyntheticFeed::grabbed() const {
  std::lock_guard lock(mutex_);
  return grab_times_.size();
}

std::vector<std::chrono::steady_clock::time_point> SyntheticFeed::grab_times() const {
  std::lock_guard lock(mutex_);
  return grab_times_;
}

tl::expected<SourceEvent, std::string> SyntheticSource::wait(std::chrono::steady_clock::time_point deadline) {
  std::unique_lock lock(feed_->mutex_);
  feed_->changed_.wait_until(lock, deadline,
                             [&] { return !feed_->queue_.empty() || feed_->closed_ || feed_->interrupted_; });
  feed_->interrupted_ = false;
  if (!feed_->queue_.empty()) return SourceEvent::Changed;
  if (feed_->closed_) return SourceEvent::Closed;
  return SourceEvent::Timeout;
}

tl::expected<Grab, std::string> SyntheticSource::grab() {
  std::lock_guard lock(feed_->mutex_);
  if (feed_->queue_.empty()) return Grab{feed_->closed_ ? GrabStatus::Closed : GrabStatus::Skipped, {}};
  SyntheticFeed::Frame f = std::move(feed_->queue_.front());
  feed_->queue_.pop_front();
  feed_->grab_times_.push_back(std::chrono::steady_clock::now());
  current_ = std::move(f.pixels);
  return Grab{GrabStatus::Frame, SourceFrame{current_.data(), f.width, f.height, static_cast<std::size_t>(f.width) * 4, {}}};
}

void SyntheticSource::interrupt() {
  {
    std::lock_guard lock(feed_->mutex_);
    feed_->interrupted_ = true;
  }
  feed_->changed_.notify_all();
}

}  // namespace kx::tarvel::gpu_capture
