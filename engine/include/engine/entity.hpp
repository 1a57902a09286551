#pragma once
// Entity ids and the parent/children relationship components.

#include <cstdint>
#include <functional>
#include <vector>

namespace kx::engine {

/// An entity: an index into the world's tables plus a generation, so that a
/// stale id never names the entity that later reuses its index.
struct Entity {
  std::uint32_t index = UINT32_MAX;
  std::uint32_t generation = 0;

  friend constexpr bool operator==(Entity, Entity) = default;
  friend constexpr auto operator<=>(Entity, Entity) = default;
  constexpr std::uint64_t to_bits() const { return (std::uint64_t{generation} << 32) | index; }
};

/// An id that names no entity.
inline constexpr Entity kPlaceholderEntity{};

/// The parent of a child entity (kept in step with the parent's `Children`).
struct Parent {
  Entity entity;
};

/// The children of an entity, in the order they were added.
struct Children {
  std::vector<Entity> entities;
};

}  // namespace kx::engine

template <>
struct std::hash<kx::engine::Entity> {
  std::size_t operator()(kx::engine::Entity e) const noexcept { return std::hash<std::uint64_t>{}(e.to_bits()); }
};
