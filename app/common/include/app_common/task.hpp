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
// A coroutine whose wait can no longer end (the timer, process, reply or
// screen it waits for is gone without answering) is destroyed where it
// waits, without resuming: its locals are destroyed, its Task never
// completes, and whatever awaits that Task is destroyed in turn; then()
// callbacks of such a Task are dropped without running.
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

/// One entry in ExternalWaits for its lifetime.
struct ExternalWait {
  ExternalWait() { ExternalWaits::enter(); }
  ~ExternalWait() { ExternalWaits::leave(); }
  ExternalWait(const ExternalWait&) = delete;
  ExternalWait& operator=(const ExternalWait&) = delete;
};

/// The one way back into a suspended coroutine. Calling it resumes the
/// coroutine (once); when the last copy goes without having been called,
/// nothing can wake the coroutine any more and its frame is destroyed.
class Wakeup {
 public:
  explicit Wakeup(std::coroutine_handle<> h) : handle_(std::make_shared<Handle>(h)) {}
  void operator()() const { handle_->resume(); }

 private:
  struct Handle {
    std::coroutine_handle<> h;
    explicit Handle(std::coroutine_handle<> c) : h(c) {}
    Handle(const Handle&) = delete;
    Handle& operator=(const Handle&) = delete;
    ~Handle() {
      if (h) h.destroy();
    }
    void resume() {
      if (auto c = std::exchange(h, {})) c.resume();
    }
  };
  std::shared_ptr<Handle> handle_;
};

namespace detail {

struct TaskStateBase {
  std::exception_ptr error;
  bool done = false;
  /// Will never complete: the coroutine or the completer behind it is gone.
  bool abandoned = false;
  std::vector<std::function<void()>> waiters;

  void finish() {
    done = true;
    auto ws = std::move(waiters);
    waiters.clear();
    for (auto& w : ws) w();
  }
  /// Drops the waiters unrun; a coroutine among them is destroyed.
  void abandon() {
    if (done || abandoned) return;
    abandoned = true;
    auto ws = std::move(waiters);
    waiters.clear();
  }
  /// Wakes `h` at completion; destroys it at once when that cannot come.
  void await(std::coroutine_handle<> h) {
    if (abandoned) {
      h.destroy();
      return;
    }
    waiters.push_back(Wakeup(h));
  }
};

template <class T>
struct TaskState : TaskStateBase {
  std::optional<T> value;
};

template <>
struct TaskState<void> : TaskStateBase {};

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
  bool finishing = false;

  PromiseBase() = default;
  PromiseBase(const PromiseBase&) = delete;
  PromiseBase& operator=(const PromiseBase&) = delete;
  /// A frame destroyed before its end: the task will never complete.
  ~PromiseBase() {
    if (!finishing) state->abandon();
  }

  Task get_return_object() { return Task(state); }
  std::suspend_never initial_suspend() noexcept { return {}; }
  FinalAwaiter<TaskState<T>> final_suspend() noexcept {
    finishing = true;
    return {state};
  }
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
      void await_suspend(std::coroutine_handle<> h) {
        auto state = s;  // this awaiter lives in the frame that may be destroyed
        state->await(h);
      }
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
      void await_suspend(std::coroutine_handle<> h) {
        auto state = s;  // this awaiter lives in the frame that may be destroyed
        state->await(h);
      }
      void await_resume() {
        if (s->error) std::rethrow_exception(s->error);
      }
    };
    return Awaiter{state_};
  }

 private:
  std::shared_ptr<State> state_;
};

namespace detail {

/// Shared by the copies of a Completer: when the last one goes without
/// having completed, its task is abandoned.
template <class State>
struct CompleterSource {
  std::shared_ptr<State> state = std::make_shared<State>();
  CompleterSource() = default;
  CompleterSource(const CompleterSource&) = delete;
  CompleterSource& operator=(const CompleterSource&) = delete;
  ~CompleterSource() { state->abandon(); }
};

}  // namespace detail

/// A one-shot value that a callback fills and a coroutine awaits. Copies
/// complete the same task; once every copy is gone uncompleted, the task
/// never completes and its awaiters are destroyed.
template <class T>
class Completer {
 public:
  Completer() : source_(std::make_shared<Source>()) {}
  Task<T> task() const { return Task<T>(source_->state); }
  bool completed() const { return source_->state->done; }
  /// Completes once; later calls do nothing.
  void complete(T value) {
    auto& s = *source_->state;
    if (s.done) return;
    s.value.emplace(std::move(value));
    s.finish();
  }

 private:
  using Source = detail::CompleterSource<typename Task<T>::State>;
  std::shared_ptr<Source> source_;
};

template <>
class Completer<void> {
 public:
  Completer() : source_(std::make_shared<Source>()) {}
  Task<void> task() const { return Task<void>(source_->state); }
  bool completed() const { return source_->state->done; }
  void complete() {
    auto& s = *source_->state;
    if (s.done) return;
    s.finish();
  }

 private:
  using Source = detail::CompleterSource<Task<void>::State>;
  std::shared_ptr<Source> source_;
};

/// Completes with an outside event: counted in ExternalWaits while awaited.
template <class T>
Task<T> external(Task<T> inner) {
  ExternalWait counted;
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
      // Counted until the answer comes or the call is dropped unanswered.
      auto counted = std::make_shared<::kx::app::ExternalWait>();
      call.then([wake = ::kx::app::Wakeup(h), counted](const BridgeResult<T>&) mutable {
        counted.reset();
        wake();
      });
    }
    ::kx::app::Result<T> await_resume() { return ::kx::app::fromBridge(*call.result()); }
  };
  return Awaiter{std::move(call)};
}

}  // namespace kx::bridge
