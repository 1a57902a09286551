#include "hid_runtime.hpp"

#include <hidapi/hidapi.h>

#include <mutex>

namespace zembra::xr {
namespace {

std::mutex g_mutex;
int g_users = 0;  // guarded by g_mutex

}  // namespace

bool acquire_hid_runtime() {
  std::lock_guard lock(g_mutex);
  if (g_users == 0 && hid_init() != 0) return false;
  ++g_users;
  return true;
}

void release_hid_runtime() {
  std::lock_guard lock(g_mutex);
  if (g_users == 0) return;
  if (--g_users == 0) hid_exit();
}

}  // namespace zembra::xr
