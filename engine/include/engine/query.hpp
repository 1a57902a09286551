#pragma once
// Queries over entities and their components.
//
//   Query<Entity, Transform, const Name, With<Screen>, Without<Hidden>>
//
// Items: `T` (mutable reference), `const T` (const reference), `Entity`,
// `Option<T>` / `Option<const T>` (pointer, null when absent). Filters:
// `With<T>`, `Without<T>`, `Added<T>` (added since the system last ran).
// A query with one item yields that item; with several, a tuple of them:
//   for (auto [e, t] : q) ...
// Structural changes during iteration go through Commands.

#include <cstdint>
#include <optional>
#include <tuple>
#include <type_traits>
#include <vector>

#include "engine/world.hpp"

namespace kx::engine {

template <class T>
struct With {};
template <class T>
struct Without {};
template <class T>
struct Added {};
/// A maybe-missing value: in a query, a component that may be absent; as a
/// system parameter, `Option<Res<T>>` / `Option<ResMut<T>>`.
template <class T>
class Option;

namespace detail {

struct Ticks {
  std::uint64_t last_run = 0;
  std::uint64_t this_run = 0;
};

// One element of a query: an item or a filter.
template <class X>
struct Access {
  using C = std::remove_const_t<X>;
  using Fetch = X&;
  static constexpr bool is_item = true;
  static constexpr bool required = true;
  ComponentStorage<C>* s = nullptr;
  void init(World& w) { s = w.storage<C>(); }
  std::size_t size() const { return s ? s->size() : 0; }
  const Entity* entities() const { return nullptr; }
  bool matches(Entity e, const Ticks&) const { return s != nullptr && s->contains(e); }
  std::tuple<Fetch> fetch(Entity e) const { return std::tuple<Fetch>(*s->get(e)); }
};

template <>
struct Access<Entity> {
  using Fetch = Entity;
  static constexpr bool is_item = true;
  static constexpr bool required = false;
  void init(World&) {}
  bool matches(Entity, const Ticks&) const { return true; }
  std::tuple<Entity> fetch(Entity e) const { return std::tuple<Entity>(e); }
};

template <class X>
struct Access<Option<X>> {
  using C = std::remove_const_t<X>;
  using Fetch = X*;
  static constexpr bool is_item = true;
  static constexpr bool required = false;
  ComponentStorage<C>* s = nullptr;
  void init(World& w) { s = w.storage<C>(); }
  bool matches(Entity, const Ticks&) const { return true; }
  std::tuple<Fetch> fetch(Entity e) const { return std::tuple<Fetch>(s ? s->get(e) : nullptr); }
};

template <class X>
struct Access<With<X>> {
  using C = std::remove_const_t<X>;
  static constexpr bool is_item = false;
  static constexpr bool required = true;
  ComponentStorage<C>* s = nullptr;
  void init(World& w) { s = w.storage<C>(); }
  bool matches(Entity e, const Ticks&) const { return s != nullptr && s->contains(e); }
  std::tuple<> fetch(Entity) const { return {}; }
};

template <class X>
struct Access<Without<X>> {
  using C = std::remove_const_t<X>;
  static constexpr bool is_item = false;
  static constexpr bool required = false;
  ComponentStorage<C>* s = nullptr;
  void init(World& w) { s = w.storage<C>(); }
  bool matches(Entity e, const Ticks&) const { return s == nullptr || !s->contains(e); }
  std::tuple<> fetch(Entity) const { return {}; }
};

template <class X>
struct Access<Added<X>> {
  using C = std::remove_const_t<X>;
  static constexpr bool is_item = false;
  static constexpr bool required = true;
  ComponentStorage<C>* s = nullptr;
  void init(World& w) { s = w.storage<C>(); }
  bool matches(Entity e, const Ticks& t) const {
    if (s == nullptr) return false;
    const auto i = s->find(e);
    if (i == ComponentStorage<C>::npos) return false;
    const auto added = s->added_at(i);
    return added > t.last_run && added <= t.this_run;
  }
  std::tuple<> fetch(Entity) const { return {}; }
};

}  // namespace detail

template <class... Ts>
class Query {
  using Accesses = std::tuple<detail::Access<Ts>...>;
  static constexpr std::size_t kItems = ((detail::Access<Ts>::is_item ? 1 : 0) + ... + 0);
  static constexpr bool kAnyRequired = (detail::Access<Ts>::required || ...);

  using FullItem = decltype(std::tuple_cat(std::declval<detail::Access<Ts>&>().fetch(Entity{})...));

 public:
  /// What one match yields: the single item, or a tuple of the items.
  using Item = std::conditional_t<kItems == 1, std::tuple_element_t<0, FullItem>, FullItem>;
  /// `get`/`single` result: a pointer for a single reference item, else an
  /// optional.
  using Result = std::conditional_t<std::is_reference_v<Item>, std::remove_reference_t<Item>*, std::optional<Item>>;

  Query(World& world, std::uint64_t last_run, std::uint64_t this_run) : world_(&world), ticks_{last_run, this_run} {
    std::apply([&](auto&... a) { (a.init(world), ...); }, access_);
    choose_driver();
  }

  class iterator {
   public:
    using difference_type = std::ptrdiff_t;
    using value_type = Item;
    iterator() = default;
    iterator(const Query* q, std::size_t i) : q_(q), i_(i) { skip(); }
    Item operator*() const { return q_->make_item(q_->driver_at(i_)); }
    iterator& operator++() {
      ++i_;
      skip();
      return *this;
    }
    void operator++(int) { ++*this; }
    friend bool operator==(const iterator& a, const iterator& b) { return a.i_ == b.i_; }

   private:
    void skip() {
      while (i_ < q_->driver_size_ && !q_->matches(q_->driver_at(i_))) ++i_;
    }
    const Query* q_ = nullptr;
    std::size_t i_ = 0;
  };

  iterator begin() const { return iterator(this, 0); }
  iterator end() const { return iterator(this, driver_size_); }

  template <class F>
  void each(F&& f) const {
    for (std::size_t i = 0; i < driver_size_; ++i) {
      const Entity e = driver_at(i);
      if (!matches(e)) continue;
      std::apply(f, full_item(e));
    }
  }

  bool contains(Entity e) const { return world_->is_alive(e) && matches(e); }
  Result get(Entity e) const {
    if (!contains(e)) return Result{};
    return wrap(make_item(e));
  }
  /// The only match; empty when there are none or several.
  Result single() const {
    auto it = begin();
    if (it == end()) return Result{};
    auto first = it;
    ++it;
    if (it != end()) return Result{};
    return wrap(*first);
  }
  std::size_t count() const {
    std::size_t n = 0;
    for (std::size_t i = 0; i < driver_size_; ++i) n += matches(driver_at(i)) ? 1 : 0;
    return n;
  }
  bool empty() const { return begin() == end(); }

 private:
  static Result wrap(Item item) {
    if constexpr (std::is_reference_v<Item>) {
      return &item;
    } else {
      return Result(std::move(item));
    }
  }

  // Drives iteration by the smallest storage among the required
  // components; without any, by every live entity.
  void choose_driver() {
    if constexpr (kAnyRequired) {
      std::size_t best = SIZE_MAX;
      auto consider = [&](auto& acc) {
        using A = std::remove_cvref_t<decltype(acc)>;
        if constexpr (A::required) {
          const std::size_t n = acc.s ? acc.s->size() : 0;
          if (n < best) {
            best = n;
            driver_ = n ? acc.s->entity_data() : nullptr;
            driver_size_ = n;
          }
        }
      };
      std::apply([&](auto&... a) { (consider(a), ...); }, access_);
    } else {
      all_ = world_->entities();
      use_all_ = true;
      driver_size_ = all_.size();
    }
  }

  Entity driver_at(std::size_t i) const { return use_all_ ? all_[i] : driver_[i]; }

  bool matches(Entity e) const {
    return std::apply([&](const auto&... a) { return (a.matches(e, ticks_) && ...); }, access_);
  }
  FullItem full_item(Entity e) const {
    return std::apply([&](const auto&... a) { return std::tuple_cat(a.fetch(e)...); }, access_);
  }
  Item make_item(Entity e) const {
    if constexpr (kItems == 1) {
      return std::get<0>(full_item(e));
    } else {
      return full_item(e);
    }
  }

  World* world_;
  detail::Ticks ticks_;
  Accesses access_;
  const Entity* driver_ = nullptr;
  std::size_t driver_size_ = 0;
  std::vector<Entity> all_;
  bool use_all_ = false;
};

}  // namespace kx::engine
