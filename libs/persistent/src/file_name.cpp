#include "persistent/file_name.hpp"

#include <locale.h>
#include <wctype.h>

#include <cstdint>
#include <vector>

#include "base/text.hpp"

namespace kx::persistent {
namespace {

// Decodes valid UTF-8 (callers pass utf8_lossy output) into code points.
std::vector<char32_t> decode(std::string_view s) {
  std::vector<char32_t> out;
  out.reserve(s.size());
  for (std::size_t i = 0; i < s.size();) {
    auto b = static_cast<std::uint8_t>(s[i]);
    std::size_t width = b < 0x80 ? 1 : b < 0xE0 ? 2 : b < 0xF0 ? 3 : 4;
    char32_t cp = width == 1 ? b : width == 2 ? (b & 0x1F) : width == 3 ? (b & 0x0F) : (b & 0x07);
    for (std::size_t k = 1; k < width && i + k < s.size(); ++k)
      cp = (cp << 6) | (static_cast<std::uint8_t>(s[i + k]) & 0x3F);
    out.push_back(cp);
    i += width;
  }
  return out;
}

// Index just past the last whole UTF-8 character that fits in `limit` bytes.
std::size_t cut_on_boundary(std::string_view s, std::size_t limit) {
  if (s.size() <= limit) return s.size();
  std::size_t cut = limit;
  while (cut > 0 && (static_cast<std::uint8_t>(s[cut]) & 0xC0) == 0x80) --cut;
  return cut;
}

locale_t utf8_locale() {
  static locale_t loc = [] {
    locale_t l = newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(0));
    if (l == static_cast<locale_t>(0)) l = newlocale(LC_CTYPE_MASK, "C.utf8", static_cast<locale_t>(0));
    return l;
  }();
  return loc;
}

char32_t simple_lower(char32_t cp) {
  if (cp < 0x80) return (cp >= 'A' && cp <= 'Z') ? cp + 32 : cp;
  locale_t loc = utf8_locale();
  if (loc == static_cast<locale_t>(0)) return cp;
  return static_cast<char32_t>(towlower_l(static_cast<wint_t>(cp), loc));
}

bool is_cased(char32_t cp) {
  if (cp < 0x80) return (cp >= 'A' && cp <= 'Z') || (cp >= 'a' && cp <= 'z');
  locale_t loc = utf8_locale();
  if (loc == static_cast<locale_t>(0)) return false;
  auto w = static_cast<wint_t>(cp);
  return iswupper_l(w, loc) || iswlower_l(w, loc);
}

}  // namespace

std::string safe_file_name(std::string_view file_name) {
  std::string name = utf8_lossy(file_name);
  for (char& c : name) {
    auto b = static_cast<unsigned char>(c);
    if (c == '/' || (b < 0x20 && c != '\t') || b == 0x7F) c = '_';
  }
  if (name.empty()) return "_";
  if (name == "." || name == "..") return std::string(name.size(), '_');
  if (name.size() > kMaxFileNameBytes) {
    std::string ext;
    auto dot = name.rfind('.');
    if (dot != std::string::npos && name.size() - dot <= 16) ext = name.substr(dot);
    std::string stem = name.substr(0, name.size() - ext.size());
    stem.resize(cut_on_boundary(stem, kMaxFileNameBytes - ext.size()));
    name = stem + ext;
  }
  return name;
}

std::filesystem::path file_in_folder(const std::filesystem::path& folder, std::string_view file_name) {
  return folder / safe_file_name(file_name);
}

std::string to_lower_unicode(std::string_view text) {
  std::vector<char32_t> cps = decode(utf8_lossy(text));
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < cps.size(); ++i) {
    char32_t cp = cps[i];
    if (cp == 0x0130) {  // LATIN CAPITAL LETTER I WITH DOT ABOVE
      out += "i\u0307";
      continue;
    }
    if (cp == 0x03A3) {  // GREEK CAPITAL LETTER SIGMA: final form at a word's end
      bool before = i > 0 && is_cased(cps[i - 1]);
      bool after = i + 1 < cps.size() && is_cased(cps[i + 1]);
      append_utf8(out, before && !after ? char32_t{0x03C2} : char32_t{0x03C3});
      continue;
    }
    append_utf8(out, simple_lower(cp));
  }
  return out;
}

}  // namespace kx::persistent
