#include "persistent/error.hpp"

#include <cerrno>
#include <system_error>

#include "base/debug.hpp"

namespace kx::persistent {
namespace {

std::string_view errno_kind(int code) {
  switch (code) {
    case ENOENT: return "NotFound";
    case EACCES:
    case EPERM: return "PermissionDenied";
    case EEXIST: return "AlreadyExists";
    case EISDIR: return "IsADirectory";
    case ENOTDIR: return "NotADirectory";
    case ENOTEMPTY: return "DirectoryNotEmpty";
    case ENOSPC: return "StorageFull";
    case EDQUOT: return "FilesystemQuotaExceeded";
    case EROFS: return "ReadOnlyFilesystem";
    case EINTR: return "Interrupted";
    case EFBIG: return "FileTooLarge";
    case ENAMETOOLONG: return "InvalidFilename";
    case EBUSY: return "ResourceBusy";
    case EXDEV: return "CrossesDevices";
    case EINVAL: return "InvalidInput";
    default: return "Uncategorized";
  }
}

std::string quoted(std::string_view s) {
  DebugWriter w;
  w.string(s);
  return w.take();
}

}  // namespace

IoError IoError::from_errno(int code) { return IoError{code, {}, {}}; }

IoError IoError::custom(std::string_view kind, std::string_view message) {
  return IoError{0, std::string(kind), std::string(message)};
}

std::string IoError::to_string() const {
  if (code == 0) return message;
  return fmt::format("{} (os error {})", std::system_category().message(code), code);
}

std::string IoError::debug() const {
  if (code == 0) return fmt::format("Custom {{ kind: {}, error: {} }}", kind, quoted(message));
  return fmt::format("Os {{ code: {}, kind: {}, message: {} }}", code, errno_kind(code),
                     quoted(std::system_category().message(code)));
}

std::string Utf8Error::to_string() const {
  if (error_len) return fmt::format("invalid utf-8 sequence of {} bytes from index {}", *error_len, valid_up_to);
  return fmt::format("incomplete utf-8 byte sequence from index {}", valid_up_to);
}

std::string Utf8Error::debug() const {
  if (error_len) return fmt::format("Utf8Error {{ valid_up_to: {}, error_len: Some({}) }}", valid_up_to, *error_len);
  return fmt::format("Utf8Error {{ valid_up_to: {}, error_len: None }}", valid_up_to);
}

std::string JsonError::to_string() const {
  if (line == 0) return message;
  return fmt::format("{} at line {} column {}", message, line, column);
}

std::string JsonError::debug() const {
  return fmt::format("Error({}, line: {}, column: {})", quoted(message), line, column);
}

std::string_view kind_name(PersistenceError::Kind kind) {
  switch (kind) {
    case PersistenceError::Kind::Filesystem: return "Filesystem";
    case PersistenceError::Kind::Encoding: return "Encoding";
    case PersistenceError::Kind::JsonDeserialization: return "JsonDeserialization";
    case PersistenceError::Kind::JsonSerialization: return "JsonSerialization";
  }
  return "Filesystem";
}

std::string PersistenceError::to_string() const {
  return std::visit([](const auto& e) { return e.to_string(); }, detail_);
}

std::string PersistenceError::debug() const {
  return fmt::format("{}({})", kind_name(kind_), std::visit([](const auto& e) { return e.debug(); }, detail_));
}

void kx_debug(kx::Tag<PersistenceError>, kx::DebugWriter& w, const PersistenceError& e) { w.raw(e.debug()); }

}  // namespace kx::persistent
