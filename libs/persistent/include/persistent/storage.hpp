#pragma once
// Where a persisted value lives: a file on the local file system.

#include <filesystem>
#include <string>
#include <string_view>

#include <tl/expected.hpp>

#include "persistent/error.hpp"
#include "persistent/format.hpp"

namespace kx::persistent {

/// The storage of a persisted value. There is one kind, `Filesystem`, which
/// holds the path of the file itself (not of its folder).
class Storage {
 public:
  enum class Kind { Filesystem };

  static Storage filesystem(std::filesystem::path path) { return Storage(std::move(path)); }

  Kind kind() const { return Kind::Filesystem; }
  const std::filesystem::path& path() const { return path_; }

  /// True when the path's metadata can be read (a folder counts too); false
  /// on any error.
  bool exists() const;
  /// Creates the folder of the file and every missing folder above it.
  /// Errors: Filesystem.
  tl::expected<void, PersistenceError> create_parent_directories() const;
  /// The whole file. Errors: Filesystem.
  tl::expected<std::string, PersistenceError> read_bytes() const;
  /// Replaces the file's content atomically (see atomic_file.hpp); the
  /// folder must exist. Errors: Filesystem; the old content then stays.
  tl::expected<void, PersistenceError> write_bytes(std::string_view bytes) const;

  /// Reads the whole file and decodes it with `format`.
  /// Errors: Filesystem, Encoding, JsonDeserialization.
  template <JsonStorable T>
  tl::expected<T, PersistenceError> read(std::string_view name, StorageFormat format) const {
    auto bytes = read_bytes();
    if (!bytes) return tl::unexpected(std::move(bytes.error()));
    return deserialize<T>(format, name, *bytes);
  }

  /// Serializes first (a failure leaves the file untouched), then replaces
  /// the file's content. Errors: JsonSerialization, Filesystem.
  template <JsonStorable T>
  tl::expected<void, PersistenceError> write(std::string_view name, StorageFormat format, const T& value) const {
    auto bytes = serialize(format, name, value);
    if (!bytes) return tl::unexpected(std::move(bytes.error()));
    return write_bytes(*bytes);
  }

  /// The path as text; parts that are not valid UTF-8 show as U+FFFD.
  std::string display() const;

  bool operator==(const Storage&) const = default;

 private:
  explicit Storage(std::filesystem::path path) : path_(std::move(path)) {}
  std::filesystem::path path_;
};

}  // namespace kx::persistent

template <>
struct fmt::formatter<kx::persistent::Storage> : fmt::formatter<std::string_view> {
  auto format(const kx::persistent::Storage& s, fmt::format_context& ctx) const {
    return fmt::formatter<std::string_view>::format(s.display(), ctx);
  }
};
