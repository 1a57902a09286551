#pragma once
// Deferred world changes. A system's commands are applied right after the
// system has run (an observer's right after the observer), in the order they
// were queued.

#include <memory>
#include <utility>
#include <vector>

#include "base/log.hpp"
#include "engine/world.hpp"

namespace kx::engine {

/// A queue of deferred world changes.
class CommandQueue {
 public:
  template <class F>
  void push(F&& f) {
    commands_.push_back(std::make_unique<Command<std::decay_t<F>>>(std::forward<F>(f)));
  }
  bool empty() const { return commands_.empty(); }
  std::size_t size() const { return commands_.size(); }

  /// Applies and clears the queue. Commands queued while applying (by
  /// observers run from a trigger) go to those observers' own queues.
  void apply(World& world) {
    if (commands_.empty()) return;
    auto pending = std::move(commands_);
    commands_.clear();
    for (auto& c : pending) c->apply(world);
    // Keep the allocation when nothing new was queued meanwhile.
    if (commands_.empty()) {
      pending.clear();
      commands_ = std::move(pending);
    }
  }

 private:
  struct CommandBase {
    virtual ~CommandBase() = default;
    virtual void apply(World& world) = 0;
  };
  template <class F>
  struct Command final : CommandBase {
    explicit Command(F fn) : f(std::move(fn)) {}
    void apply(World& world) override { f(world); }
    F f;
  };
  std::vector<std::unique_ptr<CommandBase>> commands_;
};

class Commands;

/// Commands on one entity.
class EntityCommands {
 public:
  EntityCommands(Commands& commands, Entity entity) : commands_(&commands), entity_(entity) {}
  Entity id() const { return entity_; }

  template <class... Cs>
  EntityCommands& insert(Cs... components);
  template <class... Cs>
  EntityCommands& remove();
  /// Despawns the entity with all its descendants.
  void despawn();
  /// Spawns children: `f` receives a `ChildSpawner&` and calls its `spawn`.
  template <class F>
  EntityCommands& with_children(F&& f);
  EntityCommands& add_child(Entity child);
  /// Triggers `event` aimed at this entity when the queue is applied.
  template <class E>
  EntityCommands& trigger(E event);
  /// Adds an observer for triggers aimed at this entity (an `On<E>`
  /// system); it is removed when the entity is despawned.
  template <class F>
  EntityCommands& observe(F observer);

 private:
  Commands* commands_;
  Entity entity_;
};

/// Spawns children of one parent (inside `with_children`).
class ChildSpawner {
 public:
  ChildSpawner(Commands& commands, Entity parent) : commands_(&commands), parent_(parent) {}
  template <class... Cs>
  EntityCommands spawn(Cs... components);
  Entity parent() const { return parent_; }

 private:
  Commands* commands_;
  Entity parent_;
};

/// The deferred-change handle a system receives as a parameter. Entity ids
/// are handed out at once; the entity gets its components when the queue is
/// applied.
class Commands {
 public:
  Commands(World& world, CommandQueue& queue) : world_(&world), queue_(&queue) {}

  template <class... Cs>
  EntityCommands spawn(Cs... components) {
    const Entity e = world_->spawn_empty();
    if constexpr (sizeof...(Cs) > 0) {
      queue_->push([e, ... cs = std::move(components)](World& w) mutable {
        if (!w.insert(e, std::move(cs)...)) warn_dead(e);
      });
    }
    return EntityCommands(*this, e);
  }
  EntityCommands spawn_empty() { return EntityCommands(*this, world_->spawn_empty()); }
  EntityCommands entity(Entity e) { return EntityCommands(*this, e); }

  template <class T>
  void insert_resource(T value) {
    queue_->push([v = std::move(value)](World& w) mutable { w.insert_resource(std::move(v)); });
  }
  template <class T>
  void init_resource() {
    queue_->push([](World& w) { w.init_resource<T>(); });
  }
  template <class T>
  void remove_resource() {
    queue_->push([](World& w) { w.remove_resource<T>(); });
  }
  template <class T>
  void write_message(T message) {
    queue_->push([m = std::move(message)](World& w) mutable { w.write_message(std::move(m)); });
  }
  /// Triggers `event` when the queue is applied.
  template <class E>
  void trigger(E event) {
    queue_->push([ev = std::move(event)](World& w) mutable { w.trigger(std::move(ev)); });
  }
  /// Queues any change: `f(World&)`.
  template <class F>
  void queue(F&& f) {
    queue_->push(std::forward<F>(f));
  }

  World& world() { return *world_; }
  CommandQueue& raw_queue() { return *queue_; }

  static void warn_dead(Entity e) {
    KX_WARN("engine::commands", "entity {}v{} no longer exists; command dropped", e.index, e.generation);
  }

 private:
  World* world_;
  CommandQueue* queue_;
};

template <class... Cs>
EntityCommands& EntityCommands::insert(Cs... components) {
  const Entity e = entity_;
  commands_->queue([e, ... cs = std::move(components)](World& w) mutable {
    if (!w.insert(e, std::move(cs)...)) Commands::warn_dead(e);
  });
  return *this;
}

template <class... Cs>
EntityCommands& EntityCommands::remove() {
  const Entity e = entity_;
  commands_->queue([e](World& w) { (w.remove<Cs>(e), ...); });
  return *this;
}

inline void EntityCommands::despawn() {
  const Entity e = entity_;
  commands_->queue([e](World& w) {
    if (!w.despawn(e)) Commands::warn_dead(e);
  });
}

inline EntityCommands& EntityCommands::add_child(Entity child) {
  const Entity parent = entity_;
  commands_->queue([parent, child](World& w) { w.add_child(parent, child); });
  return *this;
}

template <class E>
EntityCommands& EntityCommands::trigger(E event) {
  const Entity e = entity_;
  commands_->queue([e, ev = std::move(event)](World& w) mutable { w.trigger_targets(std::move(ev), e); });
  return *this;
}

template <class F>
EntityCommands& EntityCommands::observe(F observer) {
  const Entity e = entity_;
  commands_->queue([e, o = std::move(observer)](World& w) mutable { w.observe_entity(e, std::move(o)); });
  return *this;
}

template <class F>
EntityCommands& EntityCommands::with_children(F&& f) {
  ChildSpawner spawner(*commands_, entity_);
  f(spawner);
  return *this;
}

template <class... Cs>
EntityCommands ChildSpawner::spawn(Cs... components) {
  EntityCommands child = commands_->spawn(std::move(components)...);
  const Entity parent = parent_;
  const Entity c = child.id();
  commands_->queue([parent, c](World& w) { w.add_child(parent, c); });
  return child;
}

}  // namespace kx::engine
