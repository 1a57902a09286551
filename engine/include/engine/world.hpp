#pragma once
// The world: entities with components, resources, message queues and
// observers. Single-threaded: it is used from the thread that runs the app.

#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "base/fatal.hpp"
#include "engine/entity.hpp"
#include "engine/message.hpp"
#include "engine/system_base.hpp"
#include "engine/type_info.hpp"

namespace kx::engine {

/// Triggered when an entity gains a component of type `C` it did not have
/// (after the whole insert). The target is the entity.
template <class C>
struct OnAdd {
  Entity entity;
};
/// Triggered when an entity loses a component of type `C` (removal or
/// despawn), while the component is still there. The target is the entity.
template <class C>
struct OnRemove {
  Entity entity;
};

namespace detail {

class StorageBase {
 public:
  virtual ~StorageBase() = default;
  virtual bool remove(Entity e) = 0;
  virtual bool contains_entity(Entity e) const = 0;
  // Event type of OnRemove<C> and how to trigger it (set by the world).
  std::size_t remove_event = 0;
  void (*fire_remove)(World&, Entity) = nullptr;
};

struct ResourceBoxBase {
  virtual ~ResourceBoxBase() = default;
};

template <class T>
struct ResourceBox final : ResourceBoxBase {
  template <class... Args>
  explicit ResourceBox(Args&&... args) : value(std::forward<Args>(args)...) {}
  T value;
};

}  // namespace detail

/// Sparse-set storage of one component type: a dense array of values, their
/// entities and the tick at which each was added, and an index by entity.
template <class C>
class ComponentStorage final : public detail::StorageBase {
 public:
  static constexpr std::size_t npos = SIZE_MAX;

  std::size_t size() const { return data_.size(); }
  Entity entity_at(std::size_t i) const { return entities_[i]; }
  const Entity* entity_data() const { return entities_.data(); }
  C& at(std::size_t i) { return data_[i]; }
  std::uint64_t added_at(std::size_t i) const { return added_[i]; }

  std::size_t find(Entity e) const {
    if (e.index >= sparse_.size()) return npos;
    const std::uint32_t slot = sparse_[e.index];
    if (slot == 0 || entities_[slot - 1] != e) return npos;
    return slot - 1;
  }
  bool contains(Entity e) const { return find(e) != npos; }
  bool contains_entity(Entity e) const override { return contains(e); }
  C* get(Entity e) {
    const auto i = find(e);
    return i == npos ? nullptr : &data_[i];
  }

  /// Inserts or replaces; a replaced value keeps its added tick.
  C& insert(Entity e, std::uint64_t tick, C value) {
    if (const auto i = find(e); i != npos) {
      data_[i] = std::move(value);
      return data_[i];
    }
    if (e.index >= sparse_.size()) sparse_.resize(e.index + 1, 0);
    data_.push_back(std::move(value));
    entities_.push_back(e);
    added_.push_back(tick);
    sparse_[e.index] = static_cast<std::uint32_t>(data_.size());
    return data_.back();
  }

  bool remove(Entity e) override {
    const auto i = find(e);
    if (i == npos) return false;
    const auto last = data_.size() - 1;
    if (i != last) {
      data_[i] = std::move(data_[last]);
      entities_[i] = entities_[last];
      added_[i] = added_[last];
      sparse_[entities_[i].index] = static_cast<std::uint32_t>(i + 1);
    }
    data_.pop_back();
    entities_.pop_back();
    added_.pop_back();
    sparse_[e.index] = 0;
    return true;
  }

 private:
  std::vector<C> data_;
  std::vector<Entity> entities_;
  std::vector<std::uint64_t> added_;
  std::vector<std::uint32_t> sparse_;  // entity index -> dense index + 1, 0 = absent
};

class World;

class World {
 public:
  World();
  ~World();
  World(const World&) = delete;
  World& operator=(const World&) = delete;

  // ---- entities and components ----

  Entity spawn_empty();
  template <class... Cs>
  Entity spawn(Cs&&... components) {
    const Entity e = spawn_empty();
    insert_all(e, std::forward<Cs>(components)...);
    return e;
  }
  bool is_alive(Entity e) const {
    return e.index < generations_.size() && alive_[e.index] && generations_[e.index] == e.generation;
  }
  /// Despawns the entity and all its descendants and detaches it from its
  /// parent. Returns false when the entity was not alive.
  bool despawn(Entity e);
  std::size_t entity_count() const { return live_count_; }
  /// Every live entity, in index order.
  std::vector<Entity> entities() const;

  /// Inserts (or replaces) components. Returns false when the entity is dead.
  template <class... Cs>
  bool insert(Entity e, Cs&&... components) {
    if (!is_alive(e)) return false;
    insert_all(e, std::forward<Cs>(components)...);
    return true;
  }
  template <class C>
  bool remove(Entity e) {
    auto* s = storage<C>();
    if (s == nullptr || !s->contains(e)) return false;
    if (has_observers(s->remove_event)) trigger_targets(OnRemove<C>{e}, e);
    if constexpr (std::is_same_v<C, Parent>) {
      detach_from_parent(e);
      return true;
    } else {
      return s->remove(e);
    }
  }
  template <class C>
  C* get(Entity e) {
    auto* s = storage<C>();
    return s == nullptr ? nullptr : s->get(e);
  }
  template <class C>
  bool has(Entity e) const {
    auto* s = const_cast<World*>(this)->storage<C>();
    return s != nullptr && s->contains(e);
  }

  /// Makes `child` the last child of `parent` (moving it from a previous
  /// parent). Ignored when either is dead or when it would make a cycle.
  void add_child(Entity parent, Entity child);

  template <class C>
  ComponentStorage<std::remove_cvref_t<C>>* storage() {
    using T = std::remove_cvref_t<C>;
    const auto i = detail::type_index<T>();
    if (i >= storages_.size() || !storages_[i]) return nullptr;
    return static_cast<ComponentStorage<T>*>(storages_[i].get());
  }
  template <class C>
  ComponentStorage<std::remove_cvref_t<C>>& storage_or_create() {
    using T = std::remove_cvref_t<C>;
    const auto i = detail::type_index<T>();
    if (i >= storages_.size()) storages_.resize(i + 1);
    if (!storages_[i]) {
      auto s = std::make_unique<ComponentStorage<T>>();
      s->remove_event = detail::type_index<OnRemove<T>>();
      s->fire_remove = [](World& w, Entity e) { w.trigger_targets(OnRemove<T>{e}, e); };
      storages_[i] = std::move(s);
    }
    return static_cast<ComponentStorage<T>&>(*storages_[i]);
  }

  // ---- resources ----

  /// Inserts a resource, replacing one of the same type.
  template <class T>
  T& insert_resource(T value) {
    using R = std::remove_cvref_t<T>;
    auto& slot = resource_slot(detail::type_index<R>());
    slot = std::make_unique<detail::ResourceBox<R>>(std::move(value));
    return static_cast<detail::ResourceBox<R>&>(*slot).value;
  }
  /// Inserts a default-constructed resource unless one exists.
  template <class T>
  T& init_resource() {
    auto& slot = resource_slot(detail::type_index<T>());
    if (!slot) slot = std::make_unique<detail::ResourceBox<T>>();
    return static_cast<detail::ResourceBox<T>&>(*slot).value;
  }
  template <class T>
  T* get_resource() {
    const auto i = detail::type_index<T>();
    if (i >= resources_.size() || !resources_[i]) return nullptr;
    return &static_cast<detail::ResourceBox<std::remove_cvref_t<T>>&>(*resources_[i]).value;
  }
  template <class T>
  const T* get_resource() const {
    return const_cast<World*>(this)->get_resource<T>();
  }
  /// The resource; a missing resource stops the program.
  template <class T>
  T& resource(kx::SourceLoc where = kx::SourceLoc::current()) {
    if (auto* r = get_resource<T>()) return *r;
    missing_resource(detail::type_name<T>(), where);
  }
  template <class T>
  bool contains_resource() const {
    return get_resource<T>() != nullptr;
  }
  template <class T>
  void remove_resource() {
    const auto i = detail::type_index<T>();
    if (i < resources_.size()) resources_[i].reset();
  }

  // ---- messages ----

  /// Registers the queue of a message type (idempotent).
  template <class T>
  Messages<T>& init_messages() {
    if (auto* q = get_resource<Messages<T>>()) return *q;
    message_updaters_.push_back([](World& w) {
      if (auto* q = w.get_resource<Messages<T>>()) q->update();
    });
    return insert_resource(Messages<T>{});
  }
  template <class T>
  void write_message(T message) {
    init_messages<T>().write(std::move(message));
  }
  /// Drops the messages every reader has seen; once per frame.
  void update_messages();

  // ---- observers and triggers ----

  /// Adds an observer: a system whose parameters include `On<E>`. Observers
  /// of one event run in the order they were added. (Defined in observer.hpp.)
  template <class F>
  void add_observer(F observer);
  /// Adds an observer that runs only for triggers aimed at `watched`; it
  /// goes away with the entity. (Defined in observer.hpp.)
  template <class F>
  void observe_entity(Entity watched, F observer);
  /// `watched` is the placeholder for an observer of every target.
  void add_observer_system(std::size_t event_type, std::unique_ptr<SystemBase> system,
                           Entity watched = kPlaceholderEntity);

  /// Runs every observer of `E` now, in the order they were added, each
  /// followed by its commands (so triggers they queue run depth-first before
  /// the next observer). A trigger nobody observes does nothing.
  template <class E>
  void trigger(E event) {
    trigger_targets(std::move(event), kPlaceholderEntity);
  }
  /// Triggers an event aimed at an entity; observers read it with
  /// `On<E>::target()`.
  template <class E>
  void trigger_targets(E event, Entity target) {
    const auto type = detail::type_index<E>();
    if (!has_observers(type)) return;
    const std::size_t count = observers_[type].size();
    event_stack_.push_back({type, &event, target});
    for (std::size_t i = 0; i < count; ++i) {
      // Looked up again each time: an observer may add observers (and a
      // despawn may remove entity observers).
      const auto found = observers_.find(type);
      if (found == observers_.end() || i >= found->second.size()) break;
      const Entity watched = found->second[i].watched;
      if (watched != kPlaceholderEntity && watched != target) continue;
      std::shared_ptr<SystemBase> observer = found->second[i].system;
      observer->run(*this);
    }
    event_stack_.pop_back();
  }
  bool has_observers(std::size_t event_type) const {
    return !observers_.empty() && observers_.find(event_type) != observers_.end();
  }
  /// The event being delivered to the running observer.
  template <class E>
  const E& current_event() const {
    return *static_cast<const E*>(current_delivery(detail::type_index<E>()).event);
  }
  /// The target of the event being delivered (placeholder when untargeted).
  template <class E>
  Entity current_target() const {
    return current_delivery(detail::type_index<E>()).target;
  }

  // ---- systems ----

  /// Runs a system once with fresh state and applies its commands; returns
  /// the function's result. (Defined in system.hpp.)
  template <class F>
  auto run_system_once(F system);

  std::uint64_t change_tick() const { return change_tick_; }
  std::uint64_t increment_change_tick() { return ++change_tick_; }

 private:
  struct Delivery {
    std::size_t type;
    const void* event;
    Entity target;
  };
  const Delivery& current_delivery(std::size_t type) const;

  // Inserts every component, then announces the new ones.
  template <class... Cs>
  void insert_all(Entity e, Cs&&... components) {
    if constexpr (sizeof...(Cs) > 0) {
      const bool fresh[] = {insert_one(e, std::forward<Cs>(components))...};
      if (observers_.empty()) return;
      std::size_t i = 0;
      (announce_add<std::remove_cvref_t<Cs>>(e, fresh[i++]), ...);
    }
  }
  template <class T>
  void announce_add(Entity e, bool fresh) {
    if (fresh && has_observers(detail::type_index<OnAdd<T>>()) && is_alive(e)) trigger_targets(OnAdd<T>{e}, e);
  }
  // Returns whether the entity did not have the component before.
  template <class C>
  bool insert_one(Entity e, C&& component) {
    using T = std::remove_cvref_t<C>;
    if constexpr (std::is_same_v<T, Parent>) {
      const bool fresh = !has<Parent>(e);
      add_child(component.entity, e);
      return fresh && has<Parent>(e);
    } else {
      auto& s = storage_or_create<T>();
      const bool fresh = !s.contains(e);
      s.insert(e, change_tick_, std::forward<C>(component));
      return fresh;
    }
  }
  void detach_from_parent(Entity child);
  std::unique_ptr<detail::ResourceBoxBase>& resource_slot(std::size_t index) {
    if (index >= resources_.size()) resources_.resize(index + 1);
    return resources_[index];
  }
  [[noreturn]] static void missing_resource(std::string_view type, kx::SourceLoc where);

  std::vector<std::uint32_t> generations_;
  std::vector<bool> alive_;
  std::vector<std::uint32_t> free_;
  std::size_t live_count_ = 0;
  std::vector<std::unique_ptr<detail::StorageBase>> storages_;
  std::vector<std::unique_ptr<detail::ResourceBoxBase>> resources_;
  std::vector<void (*)(World&)> message_updaters_;
  struct ObserverEntry {
    std::shared_ptr<SystemBase> system;
    Entity watched;  // placeholder: every target
  };
  void remove_entity_observers(Entity e);
  std::unordered_map<std::size_t, std::vector<ObserverEntry>> observers_;
  std::size_t entity_observer_count_ = 0;
  std::vector<Delivery> event_stack_;
  std::uint64_t change_tick_ = 1;
};

}  // namespace kx::engine
