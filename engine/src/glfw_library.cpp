#include "glfw_library.hpp"

#include <GLFW/glfw3.h>

#include "base/log.hpp"

namespace kx::engine {

namespace {

std::weak_ptr<GlfwLibrary>& instance() {
  static std::weak_ptr<GlfwLibrary> weak;
  return weak;
}

std::string& last_error() {
  static std::string text;
  return text;
}

void on_glfw_error(int code, const char* description) {
  last_error() = description != nullptr ? description : "unknown GLFW error";
  KX_ERROR("engine::window", "GLFW error {:#x}: {}", code, last_error());
}

}  // namespace

tl::expected<std::shared_ptr<GlfwLibrary>, std::string> GlfwLibrary::acquire() {
  if (auto existing = instance().lock()) return existing;
  glfwSetErrorCallback(on_glfw_error);
  if (glfwInit() != GLFW_TRUE) return tl::unexpected("GLFW cannot start: " + last_error());
  std::shared_ptr<GlfwLibrary> lib(new GlfwLibrary());
  instance() = lib;
  return lib;
}

GlfwLibrary::~GlfwLibrary() { glfwTerminate(); }

}  // namespace kx::engine
