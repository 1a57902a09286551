#pragma once
// Coroutines of the control application's single event loop.
//
// Task<T> starts at once when it is called (like a future that is already
// running) and finishes on its own whether or not anyone awaits it, so a
// step that the application starts "without awaiting" is simply a Task that
// is dropped. Awaiting a Task, a bridge call (kx::bridge::Async) or a timer
// suspends the caller until the value is there; resumption happens on the
// event loop that completes it.
//
// A Task's value is taken by one consumer: either one co_await or one
// then(). Exceptions escaping a coroutine body are kept and rethrown to the
// awaiter; the code of this application returns Result values instead.
//
// ExternalWaits counts the coroutines suspended on something outside the
// event loop's own timers (a native call, a child process, the network), so
// that tests driving a fake clock know when the loop is merely waiting for
// time to pass.
//
// g++ 12 destroys a braced temporary twice when it lives across a suspension
// inside a co_await expression (`co_await send(Message{x})`): name such a
// value in a declaration first, then await.
//
// Thread: the event loop's thread only.

#include <coroutine>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "app_common/result.hpp"
#include "bridge/async.hpp"

namespace kx::app {

/// Coroutines currently suspended on an outside event.
class ExternalWaits {
 public:
  static int count() { return counter(); }
  static void enter() { ++counter(); }
  static void leave() { --counter(); }

 private:
  static int& counter() {
    static int n = 0;
    return n;
  }
};

namespace detail {

template <class T>
struct TaskState {
  std::optional<T> value;
  std::exception_ptr error;
  bool done = false;
  std::vector<std::function<void()>> waiters;

  void finish() {
    done = true;
    auto ws = std::move(waiters);
    waiters.clear();
    for (auto& w : ws) w();
  }
};

template <>
struct TaskState<void> {
  std::exception_ptr error;
  bool done = false;
  std::vector<std::function<void()>> waiters;

  void finish() {
    done = true;
    auto ws = std::move(waiters);
    waiters.clear();
    for (auto& w : ws) w();
  }
};

/// Destroys the finished frame first, then wakes the waiters, so that the
/// frame's locals are gone before anyone continues.
template <class State>
struct FinalAwaiter {
  std::shared_ptr<State> state;
  bool await_ready() const noexcept { return false; }
  void await_suspend(std::coroutine_handle<> h) noexcept {
    auto s = std::move(state);
    h.destroy();
    s->finish();
  }
  void await_resume() const noexcept {}
};

template <class T, class Task>
struct PromiseBase {
  std::shared_ptr<TaskState<T>> state = std::make_shared<TaskState<T>>();
  Task get_return_object() { return Task(state); }
  std::suspend_never initial_suspend() noexcept { return {}; }
  FinalAwaiter<TaskState<T>> final_suspend() noexcept { return {state}; }
  void unhandled_exception() { state->error = std::current_exception(); }
};

}  // namespace detail

template <class T = void>
class [[nodiscard]] Task {
 public:
  using State = detail::TaskState<T>;

  struct promise_type : detail::PromiseBase<T, Task> {
    template <class U>
    void return_value(U&& v) {
      this->state->value.emplace(std::forward<U>(v));
    }
  };

  Task() = default;
  explicit Task(std::shared_ptr<State> s) : state_(std::move(s)) {}

  /// A task that is already complete.
  static Task ready(T value) {
    auto s = std::make_shared<State>();
    s->value.emplace(std::move(value));
    s->done = true;
    return Task(std::move(s));
  }

  bool done() const { return state_ && state_->done; }
  /// The value once done (null before, or after it was taken).
  const T* peek() const { return done() && state_->value ? &*state_->value : nullptr; }

  /// Runs `f` with the value when the task is done (at once when it is).
  void then(std::function<void(T)> f) {
    auto s = state_;
    auto run = [s, f = std::move(f)] {
      if (s->error) std::rethrow_exception(s->error);
      f(std::move(*s->value));
    };
    if (s->done) run();
    else s->waiters.push_back(std::move(run));
  }

  auto operator co_await() const {
    struct Awaiter {
      std::shared_ptr<State> s;
      bool await_ready() const noexcept { return s->done; }
      void await_suspend(std::coroutine_handle<> h) { s->waiters.push_back([h] { h.resume(); }); }
      T await_resume() {
        if (s->error) std::rethrow_exception(s->error);
        return std::move(*s->value);
      }
    };
    return Awaiter{state_};
  }

 private:
  std::shared_ptr<State> state_;
};

template <>
class [[nodiscard]] Task<void> {
 public:
  using State = detail::TaskState<void>;

  struct promise_type : detail::PromiseBase<void, Task> {
    void return_void() {}
  };

  Task() = default;
  explicit Task(std::shared_ptr<State> s) : state_(std::move(s)) {}

  static Task ready() {
    auto s = std::make_shared<State>();
    s->done = true;
    return Task(std::move(s));
  }

  bool done() const { return state_ && state_->done; }

  void then(std::function<void()> f) {
    auto s = state_;
    auto run = [s, f = std::move(f)] {
      if (s->error) std::rethrow_exception(s->error);
      f();
    };
    if (s->done) run();
    else s->waiters.push_back(std::move(run));
  }

  auto operator co_await() const {
    struct Awaiter {
      std::shared_ptr<State> s;
      bool await_ready() const noexcept { return s->done; }
      void await_suspend(std::coroutine_handle<> h) { s->waiters.push_back([h] { h.resume(); }); }
      void await_resume() {
        if (s->error) std::rethrow_exception(s->error);
      }
    };
    return Awaiter{state_};
  }

 private:
  std::shared_ptr<State> state_;
};

/// A one-shot value that a callback fills and a coroutine awaits.
template <class T>
class Completer {
 public:
  Completer() : state_(std::make_shared<typename Task<T>::State>()) {}
  Task<T> task() const { return Task<T>(state_); }
  bool completed() const { return state_->done; }
  /// Completes once; later calls do nothing.
  void complete(T value) {
    if (state_->done) return;
    state_->value.emplace(std::move(value));
    state_->finish();
  }

 private:
  std::shared_ptr<typename Task<T>::State> state_;
};

template <>
class Completer<void> {
 public:
  Completer() : state_(std::make_shared<Task<void>::State>()) {}
  Task<void> task() const { return Task<void>(state_); }
  bool completed() const { return state_->done; }
  void complete() {
    if (state_->done) return;
    state_->finish();
  }

 private:
  std::shared_ptr<Task<void>::State> state_;
};

/// Completes with an outside event: counted in ExternalWaits while awaited.
template <class T>
Task<T> external(Task<T> inner) {
  ExternalWaits::enter();
  struct Leave {
    ~Leave() { ExternalWaits::leave(); }
  } leave;
  co_return co_await inner;
}

}  // namespace kx::app

namespace kx::bridge {

/// Awaiting a bridge call gives its result as an application result.
template <class T>
auto operator co_await(Async<T> call) {
  struct Awaiter {
    Async<T> call;
    bool await_ready() const { return call.ready(); }
    void await_suspend(std::coroutine_handle<> h) {
      ::kx::app::ExternalWaits::enter();
      call.then([h](const BridgeResult<T>&) {
        ::kx::app::ExternalWaits::leave();
        h.resume();
      });
    }
    ::kx::app::Result<T> await_resume() { return ::kx::app::fromBridge(*call.result()); }
  };
  return Awaiter{std::move(call)};
}

}  // namespace kx::bridge
