#pragma once

#include <sys/syscall.h>
#include <unistd.h>

namespace zembra::xr {

// The kernel's id of the calling thread (what `ps -L` shows).
inline int current_thread_id() { return static_cast<int>(::syscall(SYS_gettid)); }

}  // namespace zembra::xr
