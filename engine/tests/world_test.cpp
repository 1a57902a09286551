#include "engine/world.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "engine/observer.hpp"

namespace kx::engine {
namespace {

struct Position {
  int x = 0;
};
struct Velocity {
  int dx = 0;
};
struct Hidden {};
struct Name {
  std::string text;
};

TEST(World, QueryItemsAndFilters) {
  World w;
  const Entity a = w.spawn(Position{1}, Velocity{10});
  const Entity b = w.spawn(Position{2}, Velocity{20}, Hidden{});
  const Entity c = w.spawn(Position{3});
  w.spawn(Velocity{40});

  w.run_system_once([&](Query<Entity, Position, const Velocity, Without<Hidden>> q) {
    std::vector<Entity> seen;
    for (auto [e, p, v] : q) {
      p.x += v.dx;
      seen.push_back(e);
    }
    EXPECT_EQ(seen, std::vector<Entity>{a});
  });
  EXPECT_EQ(w.get<Position>(a)->x, 11);
  EXPECT_EQ(w.get<Position>(b)->x, 2);

  w.run_system_once([&](Query<const Position, Option<const Velocity>> q, Query<Entity, With<Hidden>> hidden,
                        Query<Entity> all) {
    int with_velocity = 0;
    q.each([&](const Position&, const Velocity* v) { with_velocity += v ? 1 : 0; });
    EXPECT_EQ(with_velocity, 2);
    EXPECT_EQ(q.count(), 3u);
    EXPECT_EQ(hidden.single(), std::optional<Entity>(b));
    EXPECT_EQ(all.count(), 4u);
    ASSERT_NE(q.get(c), std::nullopt);
    EXPECT_EQ(std::get<0>(*q.get(c)).x, 3);
  });

  w.run_system_once([&](Query<Position> q) {
    Position* p = q.get(c);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p->x, 3);
    EXPECT_EQ(q.single(), nullptr);  // several matches
  });
}

TEST(World, StaleIdsNameNothing) {
  World w;
  const Entity a = w.spawn(Position{1});
  w.despawn(a);
  const Entity reused = w.spawn(Position{2});
  EXPECT_EQ(reused.index, a.index);
  EXPECT_FALSE(w.is_alive(a));
  EXPECT_EQ(w.get<Position>(a), nullptr);
  EXPECT_FALSE(w.insert(a, Velocity{}));
  EXPECT_FALSE(w.despawn(a));
  EXPECT_EQ(w.get<Position>(reused)->x, 2);
}

TEST(World, SpawnWithChildrenAndDespawnRecursively) {
  World w;
  Entity root{}, child{}, grandchild{}, sibling{};
  w.run_system_once([&](Commands cmd) {
    root = cmd.spawn(Name{"root"})
               .with_children([&](ChildSpawner& c) {
                 child = c.spawn(Name{"child"})
                             .with_children([&](ChildSpawner& g) { grandchild = g.spawn(Name{"grandchild"}).id(); })
                             .id();
                 sibling = c.spawn(Name{"sibling"}).id();
               })
               .id();
  });
  ASSERT_NE(w.get<Children>(root), nullptr);
  EXPECT_EQ(w.get<Children>(root)->entities, (std::vector<Entity>{child, sibling}));
  EXPECT_EQ(w.get<Parent>(grandchild)->entity, child);
  EXPECT_EQ(w.get<Name>(grandchild)->text, "grandchild");

  w.run_system_once([&](Commands cmd) { cmd.entity(child).despawn(); });
  EXPECT_FALSE(w.is_alive(child));
  EXPECT_FALSE(w.is_alive(grandchild));
  EXPECT_TRUE(w.is_alive(sibling));
  EXPECT_EQ(w.get<Children>(root)->entities, std::vector<Entity>{sibling});

  // Reparenting moves the child; a cycle is refused.
  const Entity other = w.spawn(Name{"other"});
  w.add_child(other, sibling);
  EXPECT_EQ(w.get<Children>(root), nullptr);
  EXPECT_EQ(w.get<Parent>(sibling)->entity, other);
  w.add_child(sibling, other);
  EXPECT_EQ(w.get<Parent>(other), nullptr);

  w.despawn(root);
  w.despawn(other);
  EXPECT_EQ(w.entity_count(), 0u);
}

TEST(World, RemoveComponentsAndResourcesThroughCommands) {
  World w;
  const Entity e = w.spawn(Position{1}, Velocity{2});
  w.insert_resource(Name{"r"});
  w.run_system_once([&](Commands cmd) {
    cmd.entity(e).remove<Velocity>().insert(Hidden{});
    cmd.remove_resource<Name>();
    cmd.init_resource<Position>();
  });
  EXPECT_FALSE(w.has<Velocity>(e));
  EXPECT_TRUE(w.has<Hidden>(e));
  EXPECT_FALSE(w.contains_resource<Name>());
  EXPECT_TRUE(w.contains_resource<Position>());
}

struct Outer {
  int id = 0;
};
struct Inner {
  int id = 0;
};
struct Unobserved {};

TEST(World, ObserversRunInOrderAndNestedTriggersDepthFirst) {
  World w;
  std::vector<std::string> log;
  w.add_observer([&](On<Outer> e, Commands cmd) {
    log.push_back("outer1:" + std::to_string(e->id));
    cmd.trigger(Inner{e->id * 10});
    cmd.trigger(Inner{e->id * 10 + 1});
  });
  w.add_observer([&](On<Outer> e) { log.push_back("outer2:" + std::to_string(e->id)); });
  w.add_observer([&](On<Inner> e, World& world) {
    log.push_back("inner:" + std::to_string(e->id));
    if (e->id == 10) world.trigger(Outer{2});
  });

  w.run_system_once([&](Commands cmd) {
    cmd.trigger(Outer{1});
    cmd.trigger(Unobserved{});  // nobody listens: nothing happens
    cmd.queue([&](World&) { log.push_back("after"); });
  });
  EXPECT_EQ(log, (std::vector<std::string>{"outer1:1", "inner:10", "outer1:2", "inner:20", "inner:21", "outer2:2",
                                           "inner:11", "outer2:1", "after"}));
}

TEST(World, ObserverParametersAndMessages) {
  World w;
  w.insert_resource(Position{0});
  std::vector<int> seen;
  w.add_observer([&](On<Outer> e, ResMut<Position> p, MessageReader<Inner> r, Local<int> calls) {
    p->x += e->id;
    ++*calls;
    for (const Inner& i : r.read()) seen.push_back(i.id * 100 + *calls);
  });
  w.write_message(Inner{1});
  w.trigger(Outer{5});
  w.write_message(Inner{2});
  w.trigger(Outer{6});
  EXPECT_EQ(w.resource<Position>().x, 11);
  EXPECT_EQ(seen, (std::vector<int>{101, 202}));
  // An observer's reader does not hold messages back.
  w.update_messages();
  EXPECT_TRUE(w.resource<Messages<Inner>>().empty());
}

}  // namespace
}  // namespace kx::engine

namespace kx::engine {
namespace {

struct Clicked {
  int button = 0;
};

TEST(World, LifecycleAndTargetedTriggers) {
  World w;
  std::vector<std::string> log;
  w.add_observer([&](On<OnAdd<Position>> e, Query<const Position, const Velocity> q) {
    // The whole insert is done when the observer runs.
    log.push_back("add pos+vel=" + std::to_string(q.get(e.target()) ? 1 : 0));
  });
  w.add_observer([&](On<OnRemove<Velocity>> e, Query<const Velocity> q) {
    log.push_back("remove vel=" + std::to_string(q.get(e->entity)->dx));
  });
  w.add_observer([&](On<Clicked> e, Query<const Position> q) {
    log.push_back("click x=" + std::to_string(q.get(e.target())->x) + " b=" + std::to_string(e->button));
  });
  const Entity a = w.spawn(Position{1}, Velocity{5});
  w.insert(a, Position{2});  // replaced, not added
  w.run_system_once([&](Commands c) { c.entity(a).trigger(Clicked{3}); });
  w.remove<Velocity>(a);
  w.remove<Velocity>(a);  // gone already: no event
  const Entity b = w.spawn(Velocity{7});
  w.despawn(b);
  EXPECT_EQ(log, (std::vector<std::string>{"add pos+vel=1", "click x=2 b=3", "remove vel=5", "remove vel=7"}));
}

struct Poke {
  int n = 0;
};

TEST(World, EntityObserversRunOnlyForTheirEntityAndGoWithIt) {
  World w;
  std::vector<std::string> log;
  const Entity a = w.spawn(Name{"a"});
  const Entity b = w.spawn(Name{"b"});
  w.observe_entity(a, [&log](On<Poke> p) { log.push_back("a" + std::to_string(p->n)); });
  w.run_system_once([&log, b](Commands c) {
    c.entity(b).observe([&log](On<Poke> p) { log.push_back("b" + std::to_string(p->n)); });
  });
  w.add_observer([&log](On<Poke> p) { log.push_back("any" + std::to_string(p->n)); });
  w.trigger_targets(Poke{1}, a);
  w.trigger_targets(Poke{2}, b);
  w.trigger(Poke{3});
  w.despawn(a);
  w.trigger_targets(Poke{4}, a);
  // A new entity in a's slot is not watched.
  const Entity again = w.spawn(Name{"c"});
  EXPECT_EQ(again.index, a.index);
  w.trigger_targets(Poke{5}, again);
  // An observer for a dead entity is never added.
  w.observe_entity(a, [&log](On<Poke>) { log.push_back("dead"); });
  w.trigger_targets(Poke{6}, again);
  EXPECT_EQ(log, (std::vector<std::string>{"a1", "any1", "b2", "any2", "any3", "any4", "any5", "any6"}));
}

}  // namespace
}  // namespace kx::engine
