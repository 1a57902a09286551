#pragma once
// A listening that ends when its handle goes away (or on cancel()).

#include <functional>
#include <memory>

namespace kx::webxr {

class WebxrSubscription {
 public:
  WebxrSubscription() = default;
  explicit WebxrSubscription(std::function<void()> cancel) : cancel_(std::move(cancel)) {}
  WebxrSubscription(WebxrSubscription&& o) noexcept : cancel_(std::exchange(o.cancel_, nullptr)) {}
  WebxrSubscription& operator=(WebxrSubscription&& o) noexcept {
    if (this != &o) {
      cancel();
      cancel_ = std::exchange(o.cancel_, nullptr);
    }
    return *this;
  }
  WebxrSubscription(const WebxrSubscription&) = delete;
  WebxrSubscription& operator=(const WebxrSubscription&) = delete;
  ~WebxrSubscription() { cancel(); }

  explicit operator bool() const { return static_cast<bool>(cancel_); }
  void cancel() {
    if (auto f = std::exchange(cancel_, nullptr)) f();
  }

 private:
  std::function<void()> cancel_;
};

}  // namespace kx::webxr
