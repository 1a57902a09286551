#pragma once
// Systems: free functions or lambdas whose parameters say what they touch.
//
//   void move_players(Res<Time> time, Query<Transform, With<Player>> q, Commands cmd);
//
// Parameters: `Res<T>` (read), `ResMut<T>` (write), `Option<Res<T>>`,
// `Option<ResMut<T>>` (maybe missing), `Commands`, `Query<...>`,
// `MessageReader<T>`, `MessageWriter<T>`, `Local<T>` (state kept between runs
// of this system), `World&` (exclusive access), and in observers `On<E>`.
// A missing resource behind `Res`/`ResMut` stops the program naming the
// system and the type.

#include <memory>
#include <optional>
#include <string>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

#include "base/fatal.hpp"
#include "engine/commands.hpp"
#include "engine/message.hpp"
#include "engine/query.hpp"
#include "engine/system_base.hpp"
#include "engine/world.hpp"

namespace kx::engine {

/// Read access to a resource.
template <class T>
class Res {
 public:
  using Value = std::remove_const_t<T>;
  explicit Res(const Value* v) : v_(v) {}
  const Value& operator*() const { return *v_; }
  const Value* operator->() const { return v_; }
  const Value& get() const { return *v_; }

 private:
  const Value* v_;
};

/// Write access to a resource.
template <class T>
class ResMut {
 public:
  explicit ResMut(T* v) : v_(v) {}
  T& operator*() const { return *v_; }
  T* operator->() const { return v_; }
  T& get() const { return *v_; }

 private:
  T* v_;
};

template <class T>
class Option<Res<T>> {
 public:
  using Value = std::remove_const_t<T>;
  explicit Option(const Value* v) : v_(v) {}
  explicit operator bool() const { return v_ != nullptr; }
  bool has_value() const { return v_ != nullptr; }
  const Value& operator*() const { return *v_; }
  const Value* operator->() const { return v_; }
  const Value* get() const { return v_; }

 private:
  const Value* v_;
};

template <class T>
class Option<ResMut<T>> {
 public:
  explicit Option(T* v) : v_(v) {}
  explicit operator bool() const { return v_ != nullptr; }
  bool has_value() const { return v_ != nullptr; }
  T& operator*() const { return *v_; }
  T* operator->() const { return v_; }
  T* get() const { return v_; }

 private:
  T* v_;
};

/// State owned by one system and kept between its runs.
template <class T>
class Local {
 public:
  explicit Local(T* v) : v_(v) {}
  T& operator*() const { return *v_; }
  T* operator->() const { return v_; }
  T& get() const { return *v_; }

 private:
  T* v_;
};

/// Reads the messages of type `T` this system has not seen yet.
template <class T>
class MessageReader {
 public:
  MessageReader(const Messages<T>* queue, MessageCursor* cursor) : q_(queue), c_(cursor) {}
  /// The unseen messages; they count as seen from now on.
  MessageRange<T> read() { return read_messages(*q_, *c_); }
  std::size_t size() const {
    const auto begin = c_->next < q_->first_id() ? q_->first_id() : c_->next;
    return static_cast<std::size_t>(q_->next_id() - begin);
  }
  bool empty() const { return size() == 0; }
  /// Marks every unseen message as seen.
  void clear() { c_->next = q_->next_id(); }

 private:
  const Messages<T>* q_;
  MessageCursor* c_;
};

/// Writes messages of type `T`.
template <class T>
class MessageWriter {
 public:
  explicit MessageWriter(Messages<T>* queue) : q_(queue) {}
  void write(T message) const { q_->write(std::move(message)); }
  template <class... Args>
  void emplace(Args&&... args) const {
    q_->emplace(std::forward<Args>(args)...);
  }

 private:
  Messages<T>* q_;
};

/// The event an observer runs for.
template <class E>
class On {
 public:
  On(const E* e, Entity target) : e_(e), target_(target) {}
  const E& event() const { return *e_; }
  const E& operator*() const { return *e_; }
  const E* operator->() const { return e_; }
  /// The entity the event was aimed at; `kPlaceholderEntity` if none.
  Entity target() const { return target_; }

 private:
  const E* e_;
  Entity target_;
};

namespace detail {

[[noreturn]] void missing_system_resource(std::string_view system, std::string_view type);

struct NoState {};

template <class P>
struct Param {
  static_assert(sizeof(P) == 0, "not a system parameter");
};

template <>
struct Param<World> {
  using State = NoState;
  static State init(World&, SystemMeta&) { return {}; }
  static World& fetch(State&, World& w, SystemMeta&) { return w; }
  static void apply(State&, World&) {}
  static void skip(State&, World&) {}
};

template <class T>
struct Param<Res<T>> {
  using State = NoState;
  using V = std::remove_const_t<T>;
  static State init(World&, SystemMeta&) { return {}; }
  static Res<T> fetch(State&, World& w, SystemMeta& m) {
    const V* v = w.get_resource<V>();
    if (v == nullptr) missing_system_resource(m.name, type_name<V>());
    return Res<T>(v);
  }
  static void apply(State&, World&) {}
  static void skip(State&, World&) {}
};

template <class T>
struct Param<ResMut<T>> {
  using State = NoState;
  static State init(World&, SystemMeta&) { return {}; }
  static ResMut<T> fetch(State&, World& w, SystemMeta& m) {
    T* v = w.get_resource<T>();
    if (v == nullptr) missing_system_resource(m.name, type_name<T>());
    return ResMut<T>(v);
  }
  static void apply(State&, World&) {}
  static void skip(State&, World&) {}
};

template <class T>
struct Param<Option<Res<T>>> {
  using State = NoState;
  static State init(World&, SystemMeta&) { return {}; }
  static Option<Res<T>> fetch(State&, World& w, SystemMeta&) {
    return Option<Res<T>>(w.get_resource<std::remove_const_t<T>>());
  }
  static void apply(State&, World&) {}
  static void skip(State&, World&) {}
};

template <class T>
struct Param<Option<ResMut<T>>> {
  using State = NoState;
  static State init(World&, SystemMeta&) { return {}; }
  static Option<ResMut<T>> fetch(State&, World& w, SystemMeta&) { return Option<ResMut<T>>(w.get_resource<T>()); }
  static void apply(State&, World&) {}
  static void skip(State&, World&) {}
};

template <class T>
struct Param<Local<T>> {
  using State = T;
  static State init(World&, SystemMeta&) { return T{}; }
  static Local<T> fetch(State& s, World&, SystemMeta&) { return Local<T>(&s); }
  static void apply(State&, World&) {}
  static void skip(State&, World&) {}
};

template <>
struct Param<Commands> {
  using State = CommandQueue;
  static State init(World&, SystemMeta&) { return {}; }
  static Commands fetch(State& s, World& w, SystemMeta&) { return Commands(w, s); }
  static void apply(State& s, World& w) { s.apply(w); }
  static void skip(State&, World&) {}
};

template <class... Ts>
struct Param<Query<Ts...>> {
  using State = NoState;
  static State init(World&, SystemMeta&) { return {}; }
  static Query<Ts...> fetch(State&, World& w, SystemMeta& m) { return Query<Ts...>(w, m.last_run, m.this_run); }
  static void apply(State&, World&) {}
  static void skip(State&, World&) {}
};

template <class T>
struct Param<MessageReader<T>> {
  // A registered cursor keeps messages until this reader has seen them;
  // observers read with a plain cursor (they run only when triggered).
  struct State {
    std::shared_ptr<MessageCursor> registered;
    MessageCursor plain;
    MessageCursor* cursor() { return registered ? registered.get() : &plain; }
  };
  static State init(World& w, SystemMeta& m) {
    auto& q = w.init_messages<T>();
    State s;
    if (m.is_observer) {
      s.plain = q.unregistered_cursor();
    } else {
      s.registered = q.register_reader();
    }
    return s;
  }
  static MessageReader<T> fetch(State& s, World& w, SystemMeta&) {
    return MessageReader<T>(&w.init_messages<T>(), s.cursor());
  }
  static void apply(State&, World&) {}
  static void skip(State& s, World& w) { s.cursor()->next = w.init_messages<T>().next_id(); }
};

template <class T>
struct Param<MessageWriter<T>> {
  using State = NoState;
  static State init(World& w, SystemMeta&) {
    w.init_messages<T>();
    return {};
  }
  static MessageWriter<T> fetch(State&, World& w, SystemMeta&) { return MessageWriter<T>(&w.init_messages<T>()); }
  static void apply(State&, World&) {}
  static void skip(State&, World&) {}
};

template <class E>
struct Param<On<E>> {
  using State = NoState;
  static State init(World&, SystemMeta&) { return {}; }
  static On<E> fetch(State&, World& w, SystemMeta&) { return On<E>(&w.current_event<E>(), w.current_target<E>()); }
  static void apply(State&, World&) {}
  static void skip(State&, World&) {}
};

// The parameter type a function argument asks for.
template <class A>
using param_t = std::remove_cvref_t<A>;
// What is handed to the function for that argument.
template <class A>
using fetch_t = std::conditional_t<std::is_same_v<param_t<A>, World>, World&, param_t<A>>;

template <class F, class = void>
struct FnSig {};
template <class F>
struct FnSig<F, std::void_t<decltype(&F::operator())>> : FnSig<decltype(&F::operator())> {};
template <class R, class... A>
struct FnSig<R (*)(A...), void> {
  using type = R(A...);
};
template <class R, class... A>
struct FnSig<R(A...), void> {
  using type = R(A...);
};
template <class C, class R, class... A>
struct FnSig<R (C::*)(A...) const, void> {
  using type = R(A...);
};
template <class C, class R, class... A>
struct FnSig<R (C::*)(A...), void> {
  using type = R(A...);
};

template <class T>
struct IsOn : std::false_type {
  using event = void;
};
template <class E>
struct IsOn<On<E>> : std::true_type {
  using event = E;
};

template <class... A>
struct FindEvent {
  using type = void;
};
template <class A, class... Rest>
struct FindEvent<A, Rest...> {
  using type = std::conditional_t<IsOn<param_t<A>>::value, typename IsOn<param_t<A>>::event,
                                  typename FindEvent<Rest...>::type>;
};

template <class Sig>
struct EventOf;
template <class R, class... A>
struct EventOf<R(A...)> {
  using type = typename FindEvent<A...>::type;
};

}  // namespace detail

/// A function or lambda usable as a system.
template <class F>
concept SystemFunction = requires { typename detail::FnSig<std::decay_t<F>>::type; };

/// The event type an observer function takes through `On<E>` (void if none).
template <class F>
using observer_event_t = typename detail::EventOf<typename detail::FnSig<std::decay_t<F>>::type>::type;

template <class F, class Sig = typename detail::FnSig<F>::type>
class FunctionSystem;

template <class F, class R, class... A>
class FunctionSystem<F, R(A...)> final : public SystemBase {
  static_assert(std::is_void_v<R> || std::is_same_v<R, bool>, "a system returns void or bool");

 public:
  explicit FunctionSystem(F f, bool is_observer = false) : f_(std::move(f)) {
    meta_.name = std::string(detail::type_name<F>());
    meta_.is_observer = is_observer;
  }

  void initialize(World& world) override {
    states_.emplace(detail::Param<detail::param_t<A>>::init(world, meta_)...);
  }

  bool run(World& world) override {
    if constexpr (std::is_void_v<R>) {
      run_typed(world);
      return true;
    } else {
      return run_typed(world);
    }
  }

  R run_typed(World& world) {
    meta_.this_run = world.increment_change_tick();
    if constexpr (std::is_void_v<R>) {
      invoke(world, std::index_sequence_for<A...>{});
      finish(world);
    } else {
      R r = invoke(world, std::index_sequence_for<A...>{});
      finish(world);
      return r;
    }
  }

  void skip(World& world) override {
    [&]<std::size_t... I>(std::index_sequence<I...>) {
      (detail::Param<detail::param_t<A>>::skip(std::get<I>(*states_), world), ...);
    }(std::index_sequence_for<A...>{});
  }

  std::string_view name() const override { return meta_.name; }

 private:
  template <std::size_t... I>
  R invoke(World& world, std::index_sequence<I...>) {
    std::tuple<detail::fetch_t<A>...> args{
        detail::Param<detail::param_t<A>>::fetch(std::get<I>(*states_), world, meta_)...};
    return f_(std::get<I>(args)...);
  }

  void finish(World& world) {
    // Changes applied now are newer than this run, so the next run of this
    // system sees what it spawned itself as added.
    world.increment_change_tick();
    [&]<std::size_t... I>(std::index_sequence<I...>) {
      (detail::Param<detail::param_t<A>>::apply(std::get<I>(*states_), world), ...);
    }(std::index_sequence_for<A...>{});
    meta_.last_run = meta_.this_run;
  }

  F f_;
  SystemMeta meta_;
  std::optional<std::tuple<typename detail::Param<detail::param_t<A>>::State...>> states_;
};

/// Makes a boxed system from a function or lambda.
template <class F>
std::unique_ptr<SystemBase> make_system(F f) {
  return std::make_unique<FunctionSystem<std::decay_t<F>>>(std::move(f));
}

template <class F>
void World::add_observer(F observer) {
  using E = observer_event_t<F>;
  static_assert(!std::is_void_v<E>, "an observer takes an On<E> parameter");
  add_observer_system(detail::type_index<E>(),
                      std::make_unique<FunctionSystem<std::decay_t<F>>>(std::move(observer), true));
}

template <class F>
void World::observe_entity(Entity watched, F observer) {
  using E = observer_event_t<F>;
  static_assert(!std::is_void_v<E>, "an observer takes an On<E> parameter");
  add_observer_system(detail::type_index<E>(),
                      std::make_unique<FunctionSystem<std::decay_t<F>>>(std::move(observer), true), watched);
}

template <class F>
auto World::run_system_once(F system) {
  FunctionSystem<std::decay_t<F>> s(std::move(system));
  s.initialize(*this);
  return s.run_typed(*this);
}

}  // namespace kx::engine
