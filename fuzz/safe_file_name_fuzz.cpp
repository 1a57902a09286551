// Any bytes, as a device name, give one valid file name inside the folder.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "base/text.hpp"
#include "persistent/file_name.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view input(reinterpret_cast<const char*>(data), size);
  std::string name = kx::persistent::safe_file_name(input);
  if (name.empty() || name == "." || name == ".." || name.size() > kx::persistent::kMaxFileNameBytes) std::abort();
  if (name.find('/') != std::string::npos || name.find('\0') != std::string::npos) std::abort();
  if (!kx::is_valid_utf8(name)) std::abort();
  std::filesystem::path p = kx::persistent::file_in_folder("/storage", input);
  if (p.parent_path() != "/storage") std::abort();
  (void)kx::persistent::to_lower_unicode(input);
  return 0;
}
