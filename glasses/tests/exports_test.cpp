// The shipped libraries export their C interface and nothing else: the
// dynamic symbol table of libglasses.so holds exactly the functions that
// glasses.h declares, that of libvessa_vio.so exactly those of vessa_vio.h.
// A test hook, a leaked C++ symbol or a missing export fails here.
#include <elf.h>
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <iterator>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace {

std::string read_file(const char* path) {
  std::ifstream in(path, std::ios::binary);
  EXPECT_TRUE(in) << path;
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Names of the defined, globally visible symbols of a 64-bit ELF object's
// dynamic symbol table.
std::set<std::string> exported_symbols(const char* path) {
  const std::string file = read_file(path);
  std::set<std::string> out;
  Elf64_Ehdr header{};
  if (file.size() < sizeof header) {
    ADD_FAILURE() << path << ": too short for an ELF header";
    return out;
  }
  std::memcpy(&header, file.data(), sizeof header);
  if (std::memcmp(header.e_ident, ELFMAG, SELFMAG) != 0 || header.e_ident[EI_CLASS] != ELFCLASS64 ||
      header.e_shentsize != sizeof(Elf64_Shdr) ||
      header.e_shoff + std::uint64_t{header.e_shnum} * sizeof(Elf64_Shdr) > file.size()) {
    ADD_FAILURE() << path << ": not a 64-bit ELF object with section headers";
    return out;
  }
  std::vector<Elf64_Shdr> sections(header.e_shnum);
  std::memcpy(sections.data(), file.data() + header.e_shoff, sections.size() * sizeof(Elf64_Shdr));
  for (const Elf64_Shdr& section : sections) {
    if (section.sh_type != SHT_DYNSYM) continue;
    const Elf64_Shdr& strings = sections.at(section.sh_link);
    const bool in_file = section.sh_offset + section.sh_size <= file.size() &&
                         strings.sh_offset + strings.sh_size <= file.size() && section.sh_entsize == sizeof(Elf64_Sym);
    if (!in_file) {
      ADD_FAILURE() << path << ": dynamic symbol table outside the file";
      return out;
    }
    for (std::uint64_t i = 1; i < section.sh_size / sizeof(Elf64_Sym); ++i) {
      Elf64_Sym symbol{};
      std::memcpy(&symbol, file.data() + section.sh_offset + i * sizeof(Elf64_Sym), sizeof symbol);
      const unsigned bind = ELF64_ST_BIND(symbol.st_info);
      if (symbol.st_shndx == SHN_UNDEF || (bind != STB_GLOBAL && bind != STB_WEAK)) continue;
      if (ELF64_ST_VISIBILITY(symbol.st_other) != STV_DEFAULT || symbol.st_name >= strings.sh_size) continue;
      out.insert(std::string(file.c_str() + strings.sh_offset + symbol.st_name));
    }
  }
  return out;
}

// The functions a header declares with its export macro (preprocessor lines,
// where the macro is defined, left out).
std::set<std::string> declared_functions(const char* path, const std::string& macro) {
  std::istringstream lines(read_file(path));
  std::string code;
  for (std::string line; std::getline(lines, line);)
    if (line.find_first_not_of(" \t") == std::string::npos || line[line.find_first_not_of(" \t")] != '#')
      code += line + "\n";
  std::set<std::string> out;
  const std::regex declaration(macro + R"(\s[^;(]*?\b(\w+)\s*\()");
  for (auto it = std::sregex_iterator(code.begin(), code.end(), declaration); it != std::sregex_iterator(); ++it)
    out.insert((*it)[1]);
  return out;
}

TEST(ShippedExports, GlassesLibraryExportsExactlyItsCInterface) {
  const auto declared = declared_functions(GLASSES_HEADER, "GLASSES_API");
  EXPECT_EQ(declared.size(), 62u) << "the exported C interface";
  EXPECT_EQ(exported_symbols(GLASSES_LIBRARY), declared);
}

TEST(ShippedExports, VessaVioExportsExactlyItsCInterface) {
  const auto declared = declared_functions(VESSA_VIO_HEADER, "VESSA_VIO_API");
  EXPECT_EQ(declared.size(), 14u) << "the VIO library's functions";
  const auto exported = exported_symbols(VESSA_VIO_LIBRARY);
  EXPECT_EQ(exported, declared);
  for (const auto& name : exported) EXPECT_EQ(name.find("test"), std::string::npos) << name;
}

}  // namespace
