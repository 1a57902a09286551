#pragma once
// Pieces of the OpenGL back end: debug output, shader programs, the std140
// blocks the shaders read, and the upload ring.
#include <epoxy/gl.h>

#include <cstdint>
#include <deque>
#include <optional>
#include <string>

#include <glm/mat4x4.hpp>
#include <glm/vec4.hpp>
#include <tl/expected.hpp>

#include "engine/color.hpp"
#include "render/shader_blocks.hpp"

namespace kx::engine::gl {

using Mat4 = glm::mat4;

/// Routes the context's GL errors to the log (call with the context current).
void enable_debug_output();

/// Compiles and links a vertex and a fragment stage (GLSL 450 sources
/// without the version line).
tl::expected<GLuint, std::string> link_program(const char* vertex, const char* fragment);

// The shaders' blocks and vertex layouts (shared with the Vulkan back end).
using shader_blocks::DrawBlock;
using shader_blocks::GridBlock;
using shader_blocks::LineInstance;
using shader_blocks::ResolveBlock;
using shader_blocks::ScreenBlock;
using shader_blocks::to_vec4;
using shader_blocks::UiVertex;
using shader_blocks::ViewBlock;

inline constexpr GLuint64 kFenceWaitNs = 5'000'000'000;

// A persistently mapped buffer that image pixels are copied into before
// the GPU copies them into textures. Regions in use by the GPU are
// guarded by fences.
class UploadRing {
 public:
  explicit UploadRing(std::size_t capacity) : capacity_(capacity) {
    glCreateBuffers(1, &buffer_);
    const GLbitfield flags = GL_MAP_WRITE_BIT | GL_MAP_PERSISTENT_BIT | GL_MAP_COHERENT_BIT;
    glNamedBufferStorage(buffer_, static_cast<GLsizeiptr>(capacity_), nullptr, flags);
    mapped_ = static_cast<std::uint8_t*>(glMapNamedBufferRange(buffer_, 0, static_cast<GLsizeiptr>(capacity_), flags));
  }
  ~UploadRing() {
    for (auto& f : in_flight_) glDeleteSync(f.fence);
    if (mapped_ != nullptr) glUnmapNamedBuffer(buffer_);
    glDeleteBuffers(1, &buffer_);
  }
  bool usable() const { return mapped_ != nullptr; }
  GLuint buffer() const { return buffer_; }
  std::uint8_t* data() const { return mapped_; }

  /// A free region of `size` bytes (waiting for the GPU where needed);
  /// empty when it can never fit.
  std::optional<std::size_t> reserve(std::size_t size) {
    if (size > capacity_ || mapped_ == nullptr) return std::nullopt;
    if (head_ + size > capacity_) head_ = 0;
    const std::size_t begin = head_, end = head_ + size;
    for (auto it = in_flight_.begin(); it != in_flight_.end();) {
      if (it->begin < end && begin < it->end) {
        glClientWaitSync(it->fence, GL_SYNC_FLUSH_COMMANDS_BIT, kFenceWaitNs);
        glDeleteSync(it->fence);
        it = in_flight_.erase(it);
      } else {
        ++it;
      }
    }
    head_ = (end + 255) & ~std::size_t{255};
    return begin;
  }
  /// Marks a region as used by the commands issued so far.
  void fence(std::size_t begin, std::size_t size) {
    in_flight_.push_back({begin, begin + size, glFenceSync(GL_SYNC_GPU_COMMANDS_COMPLETE, 0)});
  }

 private:
  struct InFlight {
    std::size_t begin, end;
    GLsync fence;
  };
  std::size_t capacity_;
  GLuint buffer_ = 0;
  std::uint8_t* mapped_ = nullptr;
  std::size_t head_ = 0;
  std::deque<InFlight> in_flight_;
};

}  // namespace kx::engine::gl
