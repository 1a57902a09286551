#pragma once
// GLFW's global state, shared by the window back end and the OpenGL render
// back end: initialised on first use, terminated when the last user goes.
// Thread: main thread only (GLFW's rule).

#include <memory>
#include <string>

#include <tl/expected.hpp>

namespace kx::engine {

class GlfwLibrary {
 public:
  /// Initialises GLFW (X11) unless it already is; an error text when no
  /// display can be opened.
  static tl::expected<std::shared_ptr<GlfwLibrary>, std::string> acquire();
  ~GlfwLibrary();
  GlfwLibrary(const GlfwLibrary&) = delete;
  GlfwLibrary& operator=(const GlfwLibrary&) = delete;

 private:
  GlfwLibrary() = default;
};

}  // namespace kx::engine
