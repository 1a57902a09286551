// The back ends this build has.
#include "engine/render/render_backend.hpp"

namespace kx::engine {

std::unique_ptr<RenderBackend> make_gl_backend_or_null(std::string& error);
std::unique_ptr<RenderBackend> make_vulkan_backend_or_null(std::string& error);

tl::expected<std::unique_ptr<RenderBackend>, std::string> create_render_backend(RenderBackendKind kind) {
  std::string error;
  switch (kind) {
    case RenderBackendKind::OpenGl:
      if (auto b = make_gl_backend_or_null(error)) return b;
      return tl::unexpected(error);
    case RenderBackendKind::Vulkan:
      if (auto b = make_vulkan_backend_or_null(error)) return b;
      return tl::unexpected(error);
  }
  return tl::unexpected(std::string("unknown render back end"));
}

}  // namespace kx::engine
