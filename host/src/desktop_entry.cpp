#include "desktop_entry.hpp"

#include <QSaveFile>
#include <QString>

#include <fmt/format.h>

namespace kx::host {
namespace {

/// The escapes of a string value: backslash and the control characters.
std::string escapeStringValue(std::string_view text) {
  std::string out;
  for (char c : text) {
    switch (c) {
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\t': out += "\\t"; break;
      case '\r': out += "\\r"; break;
      default: out.push_back(c);
    }
  }
  return out;
}

}  // namespace

std::string desktopExecValue(const std::string& program) {
  // An argument in double quotes, with ", `, $ and \ escaped by a backslash
  // and % doubled; then the whole value takes the string escapes.
  std::string quoted = "\"";
  for (char c : program) {
    if (c == '"' || c == '`' || c == '$' || c == '\\') quoted.push_back('\\');
    if (c == '%') quoted.push_back('%');
    quoted.push_back(c);
  }
  quoted += "\" %u";
  return escapeStringValue(quoted);
}

std::string desktopEntryText(const std::string& program) {
  return fmt::format(
      "[Desktop Entry]\n"
      "Type=Application\n"
      "Name=KelmoXR\n"
      "Exec={}\n"
      "MimeType={};\n"
      "NoDisplay=true\n"
      "Terminal=false\n"
      "StartupWMClass=kelmoxr\n",
      desktopExecValue(program), kUrlSchemeMimeType);
}

tl::expected<void, std::string> writeDesktopEntry(const std::filesystem::path& dir, const std::string& program) {
  std::error_code ec;
  std::filesystem::create_directories(dir, ec);
  if (ec) return tl::unexpected(fmt::format("cannot create {}: {}", dir.string(), ec.message()));
  const auto path = dir / kDesktopFileName;
  QSaveFile file(QString::fromStdString(path.string()));
  const std::string text = desktopEntryText(program);
  if (!file.open(QIODevice::WriteOnly) || file.write(text.data(), static_cast<qint64>(text.size())) < 0 ||
      !file.commit())
    return tl::unexpected(fmt::format("cannot write {}: {}", path.string(), file.errorString().toStdString()));
  return {};
}

}  // namespace kx::host
