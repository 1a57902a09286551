#include "glasses_library.hpp"

#include <dlfcn.h>

#include <mutex>

namespace kx::ar_drivers::zembra {
namespace {

// dlerror() is per thread, but keep load and bind from interleaving their
// error texts with another loader user on the same thread.
std::mutex g_loader_mutex;

std::string loader_error(const char* fallback) {
  const char* e = dlerror();
  return e ? std::string(e) : std::string(fallback);
}

template <class F>
void bind_one(void* loaded, const char* name, LibraryExport<F>& slot) {
  dlerror();
  void* symbol = dlsym(loaded, name);
  if (!symbol) {
    slot.missing_reason = loader_error("symbol not found");
    return;
  }
  slot.fn = reinterpret_cast<F>(symbol);
}

}  // namespace

GlassesError missing_export_error(const std::string& reason) {
  return GlassesError::other_string("Expected function, got error. " + reason);
}

tl::expected<void*, std::string> GlassesLibrary::load(const std::string& path) {
  std::lock_guard lock(g_loader_mutex);
  dlerror();
  void* loaded = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!loaded) return tl::unexpected(loader_error("cannot load the library"));
  return loaded;
}

std::shared_ptr<GlassesLibrary> GlassesLibrary::bind(void* loaded) {
  std::shared_ptr<GlassesLibrary> library(new GlassesLibrary(loaded));
  std::lock_guard lock(g_loader_mutex);
#define KX_GLASSES_BIND(name) bind_one(loaded, #name, library->name);
  KX_GLASSES_LIBRARY_EXPORTS(KX_GLASSES_BIND)
#undef KX_GLASSES_BIND
  return library;
}

GlassesLibrary::~GlassesLibrary() {
  if (loaded_) dlclose(loaded_);
}

std::size_t GlassesLibrary::bound_count() const {
  std::size_t n = 0;
#define KX_GLASSES_COUNT(name) n += name.fn ? 1 : 0;
  KX_GLASSES_LIBRARY_EXPORTS(KX_GLASSES_COUNT)
#undef KX_GLASSES_COUNT
  return n;
}

static_assert([] {
  std::size_t n = 0;
#define KX_GLASSES_ONE(name) ++n;
  KX_GLASSES_LIBRARY_EXPORTS(KX_GLASSES_ONE)
#undef KX_GLASSES_ONE
  return n;
}() == kGlassesLibraryExportCount);

}  // namespace kx::ar_drivers::zembra
