#pragma once
// Builds ZIP archives for tests with libzip: plain files, folder entries,
// symbolic-link entries (Unix attributes) and arbitrary entry names.

#include <sys/stat.h>
#include <zip.h>

#include <string>
#include <vector>

#include <QByteArray>
#include <QFile>
#include <QTemporaryDir>

namespace kx::game_mode::testing {

struct ZipEntry {
  std::string name;
  std::string content;
  enum Kind { File, Folder, Link } kind = File;
};

inline QByteArray makeZip(const std::vector<ZipEntry>& entries) {
  QTemporaryDir dir;
  const std::string path = dir.filePath("archive.zip").toStdString();
  int error = 0;
  zip_t* z = zip_open(path.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &error);
  if (!z) return {};
  for (const auto& e : entries) {
    if (e.kind == ZipEntry::Folder) {
      zip_dir_add(z, e.name.c_str(), ZIP_FL_ENC_UTF_8);
      continue;
    }
    // libzip keeps the buffer until zip_close, so each content gets its own copy.
    char* copy = static_cast<char*>(malloc(e.content.size() + 1));
    memcpy(copy, e.content.data(), e.content.size());
    zip_source_t* src = zip_source_buffer(z, copy, e.content.size(), 1);
    zip_int64_t index = zip_file_add(z, e.name.c_str(), src, ZIP_FL_ENC_UTF_8 | ZIP_FL_OVERWRITE);
    if (e.kind == ZipEntry::Link)
      zip_file_set_external_attributes(z, static_cast<zip_uint64_t>(index), 0, ZIP_OPSYS_UNIX,
                                       static_cast<zip_uint32_t>(S_IFLNK | 0777) << 16);
  }
  if (zip_close(z) != 0) return {};
  QFile f(QString::fromStdString(path));
  f.open(QIODevice::ReadOnly);
  return f.readAll();
}

}  // namespace kx::game_mode::testing
