#include "engine/world.hpp"

#include <algorithm>

#include "base/log.hpp"
#include "fmt/format.h"

namespace kx::engine {

World::World() = default;
World::~World() {
  // Resources go in the reverse order of their types' first use, so a
  // resource set up later (a GUI context) goes before what it was built on
  // (the windows).
  while (!resources_.empty()) resources_.pop_back();
}

Entity World::spawn_empty() {
  std::uint32_t index;
  if (!free_.empty()) {
    index = free_.back();
    free_.pop_back();
  } else {
    index = static_cast<std::uint32_t>(generations_.size());
    generations_.push_back(0);
    alive_.push_back(false);
  }
  alive_[index] = true;
  ++live_count_;
  return Entity{index, generations_[index]};
}

std::vector<Entity> World::entities() const {
  std::vector<Entity> out;
  out.reserve(live_count_);
  for (std::uint32_t i = 0; i < generations_.size(); ++i) {
    if (alive_[i]) out.push_back(Entity{i, generations_[i]});
  }
  return out;
}

void World::detach_from_parent(Entity child) {
  auto* parent = get<Parent>(child);
  if (parent == nullptr) return;
  if (auto* siblings = get<Children>(parent->entity)) {
    auto& v = siblings->entities;
    v.erase(std::remove(v.begin(), v.end(), child), v.end());
    if (v.empty()) storage<Children>()->remove(parent->entity);
  }
  storage<Parent>()->remove(child);
}

void World::add_child(Entity parent, Entity child) {
  if (!is_alive(parent) || !is_alive(child) || parent == child) return;
  // Refuse a cycle: the child must not be an ancestor of the parent.
  for (Entity up = parent;;) {
    const auto* p = get<Parent>(up);
    if (p == nullptr) break;
    if (p->entity == child) {
      KX_WARN("engine::hierarchy", "add_child would make a cycle; ignored");
      return;
    }
    up = p->entity;
  }
  if (const auto* old = get<Parent>(child); old != nullptr && old->entity == parent) return;
  detach_from_parent(child);
  storage_or_create<Parent>().insert(child, change_tick_, Parent{parent});
  auto& children = storage_or_create<Children>();
  if (auto* c = children.get(parent)) {
    c->entities.push_back(child);
  } else {
    children.insert(parent, change_tick_, Children{{child}});
  }
}

bool World::despawn(Entity e) {
  if (!is_alive(e)) return false;
  detach_from_parent(e);
  std::vector<Entity> pending{e};
  while (!pending.empty()) {
    const Entity current = pending.back();
    pending.pop_back();
    if (!is_alive(current)) continue;
    if (auto* children = get<Children>(current)) {
      pending.insert(pending.end(), children->entities.begin(), children->entities.end());
    }
    // Announce first, while every component is still there. Index loops:
    // observers may create storages.
    if (!observers_.empty()) {
      for (std::size_t i = 0; i < storages_.size(); ++i) {
        auto* s = storages_[i].get();
        if (s != nullptr && s->contains_entity(current) && has_observers(s->remove_event)) {
          s->fire_remove(*this, current);
        }
      }
      if (!is_alive(current)) continue;
      // Children added by an observer meanwhile go too.
      if (auto* children = get<Children>(current)) {
        for (Entity c : children->entities) {
          if (std::find(pending.begin(), pending.end(), c) == pending.end()) pending.push_back(c);
        }
      }
    }
    for (std::size_t i = 0; i < storages_.size(); ++i) {
      if (storages_[i]) storages_[i]->remove(current);
    }
    if (entity_observer_count_ > 0) remove_entity_observers(current);
    alive_[current.index] = false;
    ++generations_[current.index];
    free_.push_back(current.index);
    --live_count_;
  }
  return true;
}

void World::update_messages() {
  for (auto update : message_updaters_) update(*this);
}

void World::add_observer_system(std::size_t event_type, std::unique_ptr<SystemBase> system, Entity watched) {
  if (watched != kPlaceholderEntity && !is_alive(watched)) return;
  system->initialize(*this);
  if (watched != kPlaceholderEntity) ++entity_observer_count_;
  observers_[event_type].push_back(ObserverEntry{std::shared_ptr<SystemBase>(std::move(system)), watched});
}

void World::remove_entity_observers(Entity e) {
  for (auto it = observers_.begin(); it != observers_.end();) {
    auto& list = it->second;
    const auto old = list.size();
    list.erase(std::remove_if(list.begin(), list.end(), [e](const ObserverEntry& o) { return o.watched == e; }),
               list.end());
    entity_observer_count_ -= old - list.size();
    it = list.empty() ? observers_.erase(it) : std::next(it);
  }
}

const World::Delivery& World::current_delivery(std::size_t type) const {
  for (auto it = event_stack_.rbegin(); it != event_stack_.rend(); ++it) {
    if (it->type == type) return *it;
  }
  kx::fatal("an observer ran outside a trigger of its event");
}

void World::missing_resource(std::string_view type, kx::SourceLoc where) {
  kx::fatal(fmt::format("requested resource does not exist: {}", type), where);
}

}  // namespace kx::engine
