#pragma once
// The environment for a child process started with posix_spawn: this
// process's own less the names in `drop_inherited`, with each layer of `set`
// added or replacing in turn, and at last the names in `remove` taken out.

#include <unistd.h>

#include <map>
#include <string>
#include <vector>

namespace kx {

/// Strings that stay alive beside their null-terminated pointer array, as
/// argv and envp need them.
class CStringArray {
 public:
  explicit CStringArray(std::vector<std::string> strings) : strings_(std::move(strings)) {
    for (auto& s : strings_) pointers_.push_back(s.data());
    pointers_.push_back(nullptr);
  }
  CStringArray(const CStringArray&) = delete;
  CStringArray& operator=(const CStringArray&) = delete;
  char** data() { return pointers_.data(); }

 private:
  std::vector<std::string> strings_;
  std::vector<char*> pointers_;
};

inline std::vector<std::string> child_environment(const std::vector<std::map<std::string, std::string>>& set,
                                                  const std::vector<std::string>& drop_inherited,
                                                  const std::vector<std::string>& remove = {}) {
  std::map<std::string, std::string> merged;
  for (char** e = environ; *e; ++e) {
    std::string kv(*e);
    auto eq = kv.find('=');
    if (eq != std::string::npos) merged[kv.substr(0, eq)] = kv.substr(eq + 1);
  }
  for (const auto& name : drop_inherited) merged.erase(name);
  for (const auto& layer : set)
    for (const auto& [k, v] : layer) merged[k] = v;
  for (const auto& name : remove) merged.erase(name);
  std::vector<std::string> out;
  for (const auto& [k, v] : merged) out.push_back(k + "=" + v);
  return out;
}

}  // namespace kx
