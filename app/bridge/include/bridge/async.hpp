#pragma once
// Results of bridge calls as they arrive on the executor's thread.
//
// Async<T>: one pending result; `then` runs once it is complete (at once
// when it already is). Stream<T>: items, then at most one error, then the
// end; what arrives before the first listener is kept in order and handed
// over when it listens.
//
// Thread: both are used on the executor's thread only.

#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <utility>
#include <variant>

#include "bridge/reply.hpp"

namespace kx::bridge {

template <class T>
class Async {
 public:
  using Result = BridgeResult<T>;

  Async() : state_(std::make_shared<State>()) {}
  static Async failed(BridgeError e) {
    Async a;
    a.complete(tl::unexpected(std::move(e)));
    return a;
  }

  bool ready() const { return state_->result.has_value(); }
  /// The result once complete, else null.
  const Result* result() const { return state_->result ? &*state_->result : nullptr; }

  void then(std::function<void(const Result&)> cb) {
    if (state_->result) {
      cb(*state_->result);
      return;
    }
    state_->callbacks.push_back(std::move(cb));
  }

  void complete(Result r) {
    if (state_->result) return;
    state_->result = std::move(r);
    auto cbs = std::move(state_->callbacks);
    for (auto& cb : cbs) cb(*state_->result);
  }

 private:
  struct State {
    std::optional<Result> result;
    std::vector<std::function<void(const Result&)>> callbacks;
  };
  std::shared_ptr<State> state_;
};

template <class T>
class Stream {
 public:
  struct Listener {
    std::function<void(const T&)> on_item;
    std::function<void(const BridgeError&)> on_error;
    std::function<void()> on_done;
  };

  Stream() : state_(std::make_shared<State>()) {}

  /// Starts listening; buffered events are delivered at once, in order.
  void listen(Listener l) {
    state_->listener = std::move(l);
    state_->listening = true;
    auto pending = std::move(state_->pending);
    for (auto& ev : pending) deliver(std::move(ev));
  }
  /// Stops listening; the stream ends and its port closes.
  void cancel() {
    if (state_->ended) return;
    state_->ended = true;
    state_->pending.clear();
    close_port();
  }
  bool ended() const { return state_->ended; }

  // --- feeding (the bridge) ------------------------------------------------
  void push(T item) { feed(Event{std::move(item)}); }
  void fail(BridgeError e) { feed(Event{std::move(e)}); }
  void finish() { feed(Event{std::monostate{}}); }
  void set_on_close(std::function<void()> f) { state_->on_close = std::move(f); }

 private:
  using Event = std::variant<std::monostate, T, BridgeError>;  // monostate = end
  struct State {
    bool listening = false;
    bool ended = false;
    bool closed_by_feed = false;
    Listener listener;
    std::deque<Event> pending;
    std::function<void()> on_close;
  };

  void feed(Event ev) {
    if (state_->closed_by_feed) return;
    if (!std::holds_alternative<T>(ev)) {
      state_->closed_by_feed = true;
      close_port();
    }
    if (!state_->listening) {
      state_->pending.push_back(std::move(ev));
      return;
    }
    deliver(std::move(ev));
  }

  void close_port() {
    auto f = std::move(state_->on_close);
    state_->on_close = nullptr;
    if (f) f();
  }

  void deliver(Event ev) {
    if (state_->ended) return;
    auto& l = state_->listener;
    if (auto* item = std::get_if<T>(&ev)) {
      if (l.on_item) l.on_item(*item);
      return;
    }
    state_->ended = true;
    if (auto* err = std::get_if<BridgeError>(&ev)) {
      if (l.on_error) l.on_error(*err);
    }
    if (l.on_done) l.on_done();
  }

  std::shared_ptr<State> state_;
};

}  // namespace kx::bridge
