#pragma once
// Asset stores: values of one type (meshes, images, materials, scenes)
// named by handles.
//
// A handle is a plain id with a generation; it does not own its asset. An
// asset stays until it is removed. Replacing an asset in place (`insert`
// under the same handle) or taking it for change (`get_mut`,
// `mark_changed`) raises its version; consumers such as the render world
// compare versions to see what changed since they last looked.

#include <cstdint>
#include <functional>
#include <optional>
#include <utility>
#include <vector>

namespace kx::engine {

/// An untyped asset id: a slot index and the slot's generation.
struct AssetId {
  std::uint32_t index = UINT32_MAX;
  std::uint32_t generation = 0;
  friend constexpr bool operator==(AssetId, AssetId) = default;
  friend constexpr auto operator<=>(AssetId, AssetId) = default;
  constexpr bool is_valid() const { return index != UINT32_MAX; }
  constexpr std::uint64_t to_bits() const { return (std::uint64_t{generation} << 32) | index; }
};

/// A typed handle to an asset of type `T`.
template <class T>
struct Handle {
  AssetId id;
  constexpr bool is_valid() const { return id.is_valid(); }
  friend constexpr bool operator==(Handle, Handle) = default;
  friend constexpr auto operator<=>(Handle, Handle) = default;
};

/// The assets of one type (a world resource).
template <class T>
class Assets {
 public:
  /// Adds an asset under a new handle.
  Handle<T> add(T asset) {
    Handle<T> h = reserve_handle();
    insert(h, std::move(asset));
    return h;
  }
  /// A new handle with no asset yet (`get` gives null until `insert`).
  Handle<T> reserve_handle() {
    std::uint32_t index;
    if (!free_.empty()) {
      index = free_.back();
      free_.pop_back();
    } else {
      index = static_cast<std::uint32_t>(slots_.size());
      slots_.emplace_back();
    }
    Slot& s = slots_[index];
    s.reserved = true;
    return Handle<T>{AssetId{index, s.generation}};
  }
  /// Puts `asset` under the handle, replacing what was there (the handle
  /// stays valid). Returns false for a handle of a removed asset.
  bool insert(Handle<T> h, T asset) {
    Slot* s = slot(h.id);
    if (s == nullptr) return false;
    s->value = std::move(asset);
    ++s->version;
    return true;
  }
  const T* get(Handle<T> h) const { return get(h.id); }
  const T* get(AssetId id) const {
    const Slot* s = slot(id);
    return s != nullptr && s->value ? &*s->value : nullptr;
  }
  /// The asset for change: counts as modified.
  T* get_mut(Handle<T> h) {
    Slot* s = slot(h.id);
    if (s == nullptr || !s->value) return nullptr;
    ++s->version;
    return &*s->value;
  }
  /// Counts the asset as modified without touching it.
  void mark_changed(Handle<T> h) {
    if (Slot* s = slot(h.id); s != nullptr && s->value) ++s->version;
  }
  bool contains(Handle<T> h) const { return get(h) != nullptr; }
  /// Removes the asset and frees its handle; returns the asset.
  std::optional<T> remove(Handle<T> h) {
    Slot* s = slot(h.id);
    if (s == nullptr) return std::nullopt;
    std::optional<T> out = std::move(s->value);
    s->value.reset();
    s->reserved = false;
    ++s->generation;
    s->version = 0;
    free_.push_back(h.id.index);
    return out;
  }
  /// The version of the asset (raised on every change); 0 when absent.
  std::uint64_t version(AssetId id) const {
    const Slot* s = slot(id);
    return s != nullptr && s->value ? s->version : 0;
  }
  std::size_t size() const {
    std::size_t n = 0;
    for (const auto& s : slots_) n += s.value ? 1 : 0;
    return n;
  }
  /// Calls `f(AssetId, const T&, version)` for every present asset.
  template <class F>
  void each(F&& f) const {
    for (std::uint32_t i = 0; i < slots_.size(); ++i) {
      const Slot& s = slots_[i];
      if (s.value) f(AssetId{i, s.generation}, *s.value, s.version);
    }
  }

 private:
  struct Slot {
    std::optional<T> value;
    std::uint32_t generation = 0;
    std::uint64_t version = 0;
    bool reserved = false;
  };
  Slot* slot(AssetId id) {
    if (id.index >= slots_.size()) return nullptr;
    Slot& s = slots_[id.index];
    return s.reserved && s.generation == id.generation ? &s : nullptr;
  }
  const Slot* slot(AssetId id) const { return const_cast<Assets*>(this)->slot(id); }

  std::vector<Slot> slots_;
  std::vector<std::uint32_t> free_;
};

}  // namespace kx::engine

template <>
struct std::hash<kx::engine::AssetId> {
  std::size_t operator()(kx::engine::AssetId id) const noexcept { return std::hash<std::uint64_t>{}(id.to_bits()); }
};
