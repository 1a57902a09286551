#pragma once
// A settings value bound to one file.
//
// A `Persistent<R>` holds the current value of a record R (when loaded) and,
// when revertible, its default. It reads its file when it is built, or writes
// the default when the file does not exist yet; afterwards it writes the
// whole value back on request (`persist`, `update`), replaces it by the
// default on disk and in memory (`revert`), and reads the file again
// (`reload`). Nothing is written when a value is dropped.
//
// Every operation logs one line with target "persistent" (info on success,
// error on failure) and returns the error to its caller. Misuse (reading an
// unloaded value, reverting without a default, a builder with a missing
// setting) stops the program with a message naming the value.
//
// Thread: no locks; a value is used from one thread at a time (the engine's
// resource access, or the one thread that owns it).

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include <tl/expected.hpp>

#include "base/fatal.hpp"
#include "base/log.hpp"
#include "persistent/error.hpp"
#include "persistent/format.hpp"
#include "persistent/storage.hpp"

namespace kx::persistent {

template <JsonStorable R>
class PersistentBuilder;

template <JsonStorable R>
class Persistent {
 public:
  using Result = tl::expected<void, PersistenceError>;

  /// A builder with nothing set, loading on build, not revertible.
  static PersistentBuilder<R> builder() { return PersistentBuilder<R>(); }

  /// Makes the value: reads the file, or writes the default to a new file.
  /// Only `PersistentBuilder::build` calls it.
  static tl::expected<Persistent, PersistenceError> create(std::string name, StorageFormat format, Storage storage,
                                                           bool loaded, R default_value, bool revertible,
                                                           bool revert_to_default_on_deserialization_errors);

  Persistent(Persistent&&) noexcept = default;
  Persistent& operator=(Persistent&&) noexcept = default;

  const std::string& name() const { return name_; }
  StorageFormat format() const { return format_; }
  const Storage& storage() const { return storage_; }
  bool is_loaded() const { return resource_.has_value(); }
  bool is_revertible() const { return default_ != nullptr; }
  bool revert_to_default_on_deserialization_errors() const { return revert_on_errors_; }

  /// The current value. Stops the program when unloaded.
  const R& get() const {
    if (!resource_) kx::fatal(fmt::format("tried to get unloaded {}", name_));
    return *resource_;
  }
  /// The current value for changing; the change stays in memory until `persist`.
  R& get_mut() {
    if (!resource_) kx::fatal(fmt::format("tried to get unloaded {} mutably", name_));
    return *resource_;
  }

  /// Applies `change` to the current value, then saves it. The change stays
  /// in memory when the save fails.
  template <class F>
  Result update(F&& change) {
    if (!resource_) kx::fatal(fmt::format("tried to update unloaded {}", name_));
    std::forward<F>(change)(*resource_);
    return persist();
  }

  /// Writes the current value to the file; the value never changes.
  Result persist() const {
    if (!resource_) kx::fatal(fmt::format("tried to save unloaded {}", name_));
    auto written = storage_.write(name_, format_, *resource_);
    if (!written) {
      if (written.error().is_filesystem())
        KX_ERROR(kTarget, "failed to save new {} to {}: {}", name_, storage_, written.error());
      else
        KX_ERROR(kTarget, "failed to save new {} to {} due to a serialization error", name_, storage_);
      return written;
    }
    KX_INFO(kTarget, "saved new {} to {}", name_, storage_);
    return {};
  }

  /// Writes the default to the file and, when loaded, makes a copy of it the
  /// current value. An unloaded value stays unloaded.
  Result revert() {
    if (!default_) kx::fatal(fmt::format("tried to revert non-revertible {}", name_));
    auto written = storage_.write(name_, format_, *default_);
    if (!written) {
      if (written.error().is_filesystem())
        KX_ERROR(kTarget, "failed to revert {} to default in {}: {}", name_, storage_, written.error());
      else
        KX_ERROR(kTarget, "failed to revert {} to default in {} due to a serialization error", name_, storage_);
      return written;
    }
    KX_INFO(kTarget, "reverted {} to default in {}", name_, storage_);
    if (resource_) return revert_to_default_in_memory();
    return {};
  }

  /// Reads the file again; the value is unchanged by a failed reload (unless
  /// the automatic revert to the default is on).
  Result reload() {
    auto read = storage_.template read<R>(name_, format_);
    if (read) {
      resource_.emplace(std::move(*read));
      KX_INFO(kTarget, "reloaded {} from {}", name_, storage_);
      return {};
    }
    if (read.error().is_filesystem()) {
      KX_ERROR(kTarget, "failed to reload {} from {}: {}", name_, storage_, read.error());
      return tl::unexpected(std::move(read.error()));
    }
    KX_ERROR(kTarget, "failed to reload {} from {} due to a deserialization error", name_, storage_);
    if (!revert_on_errors_) return tl::unexpected(std::move(read.error()));
    KX_INFO(kTarget, "attempting to revert {} to default in {} automatically", name_, storage_);
    if (!revert()) return tl::unexpected(std::move(read.error()));
    return {};
  }

  /// Makes a copy of the default the current value (loaded afterwards).
  Result revert_to_default_in_memory() {
    if (!default_) kx::fatal(fmt::format("tried to revert non-revertible {}", name_));
    auto copy = clone(*default_);
    if (!copy) {
      KX_ERROR(kTarget, "failed to revert {} to default in memory due to a {} error", name_,
               copy.error().kind() == PersistenceError::Kind::JsonSerialization ? "serialization" : "deserialization");
      return tl::unexpected(std::move(copy.error()));
    }
    resource_.emplace(std::move(*copy));
    KX_INFO(kTarget, "reverted {} to default in memory", name_);
    return {};
  }

 private:
  static constexpr const char* kTarget = "persistent";

  Persistent(std::string name, StorageFormat format, Storage storage, bool revert_on_errors)
      : name_(std::move(name)), format_(format), storage_(std::move(storage)), revert_on_errors_(revert_on_errors) {}

  // Copies through the format, so R needs no copy of its own and the copy
  // equals what reading a file written from the original gives.
  tl::expected<R, PersistenceError> clone(const R& value) const {
    auto bytes = serialize(format_, name_, value);
    if (!bytes) return tl::unexpected(std::move(bytes.error()));
    return deserialize<R>(format_, name_, *bytes);
  }

  std::string name_;
  StorageFormat format_;
  Storage storage_;
  std::optional<R> resource_;
  std::unique_ptr<R> default_;
  bool revert_on_errors_;
};

template <JsonStorable R>
tl::expected<Persistent<R>, PersistenceError> Persistent<R>::create(std::string name, StorageFormat format,
                                                                    Storage storage, bool loaded, R default_value,
                                                                    bool revertible,
                                                                    bool revert_to_default_on_deserialization_errors) {
  if (revert_to_default_on_deserialization_errors && !revertible)
    kx::fatal("revert to default on deserialization errors is set for a non-revertible persistent resource");

  Persistent value(std::move(name), format, std::move(storage), revert_to_default_on_deserialization_errors);
  auto default_box = std::make_unique<R>(std::move(default_value));
  const std::string& n = value.name_;
  const Storage& s = value.storage_;

  if (!s.exists()) {
    if (auto made = s.create_parent_directories(); !made) {
      KX_ERROR(kTarget, "failed to create the parent directory for {} at {}: {}", n, s, made.error());
      return tl::unexpected(std::move(made.error()));
    }
    if (auto written = s.write(n, format, *default_box); !written) {
      if (written.error().is_filesystem())
        KX_ERROR(kTarget, "failed to save default {} to {}: {}", n, s, written.error());
      else
        KX_ERROR(kTarget, "failed to save default {} to {} due to a serialization error", n, s);
      return tl::unexpected(std::move(written.error()));
    }
    KX_INFO(kTarget, "saved default {} to {}", n, s);
    if (loaded) {
      auto copy = value.clone(*default_box);
      if (!copy) {
        KX_ERROR(kTarget, "failed to clone default {} due to a {} error", n,
                 copy.error().kind() == PersistenceError::Kind::JsonSerialization ? "serialization"
                                                                                 : "deserialization");
        return tl::unexpected(std::move(copy.error()));
      }
      value.resource_.emplace(std::move(*copy));
    }
    if (revertible) value.default_ = std::move(default_box);
    return value;
  }

  if (revertible) value.default_ = std::move(default_box);
  if (!loaded) return value;

  auto read = s.template read<R>(n, format);
  if (read) {
    KX_INFO(kTarget, "loaded {} from {}", n, s);
    value.resource_.emplace(std::move(*read));
    return value;
  }
  if (read.error().is_filesystem()) {
    KX_ERROR(kTarget, "failed to load {} from {}: {}", n, s, read.error());
    return tl::unexpected(std::move(read.error()));
  }
  KX_ERROR(kTarget, "failed to load {} from {} due to a deserialization error", n, s);
  if (!value.revert_on_errors_) return tl::unexpected(std::move(read.error()));
  KX_INFO(kTarget, "attempting to revert {} to default in {} automatically", n, s);
  if (!value.revert() || !value.revert_to_default_in_memory()) return tl::unexpected(std::move(read.error()));
  return value;
}

/// Collects the settings of one `Persistent`. Each setter replaces its
/// setting and returns the builder: `Persistent<R>::builder().name(..)...build()`.
template <JsonStorable R>
class PersistentBuilder {
 public:
  PersistentBuilder name(std::string_view name) && {
    name_ = std::string(name);
    return std::move(*this);
  }
  PersistentBuilder format(StorageFormat format) && {
    format_ = format;
    return std::move(*this);
  }
  PersistentBuilder path(std::filesystem::path path) && {
    path_ = std::move(path);
    return std::move(*this);
  }
  PersistentBuilder default_value(R value) && {
    default_.emplace(std::move(value));
    return std::move(*this);
  }
  PersistentBuilder revertible(bool revertible) && {
    revertible_ = revertible;
    return std::move(*this);
  }
  /// Whether the file is read at build (default yes).
  PersistentBuilder loaded(bool loaded) && {
    loaded_ = loaded;
    return std::move(*this);
  }
  /// Whether a file that exists but does not decode is replaced by the
  /// default instead of failing (default no; needs `revertible`).
  PersistentBuilder revert_to_default_on_deserialization_errors(bool on) && {
    revert_on_errors_ = on;
    return std::move(*this);
  }

  /// Builds the value. The path is replaced by its canonical absolute form
  /// when the file exists. Stops the program when a setting is missing.
  tl::expected<Persistent<R>, PersistenceError> build() && {
    if (!name_) kx::fatal("persistent resource name is not set");
    if (!format_) kx::fatal("persistent resource format is not set");
    if (!path_) kx::fatal("persistent resource path is not set");
    if (!default_) kx::fatal("persistent resource default is not set");
    std::error_code ec;
    std::filesystem::path canonical = std::filesystem::canonical(*path_, ec);
    std::filesystem::path path = ec ? std::move(*path_) : std::move(canonical);
    return Persistent<R>::create(std::move(*name_), *format_, Storage::filesystem(std::move(path)), loaded_,
                                 std::move(*default_), revertible_, revert_on_errors_);
  }

 private:
  friend class Persistent<R>;
  PersistentBuilder() = default;

  std::optional<std::string> name_;
  std::optional<StorageFormat> format_;
  std::optional<std::filesystem::path> path_;
  std::optional<R> default_;
  bool loaded_ = true;
  bool revertible_ = false;
  bool revert_on_errors_ = false;
};

}  // namespace kx::persistent
